// The single-encoding decoders behind decode_text, each to the WHATWG
// Encoding Standard's results.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nubo {

// UTF-16 without byte-order-mark handling: an unpaired surrogate, and a lone
// last byte, each become U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian);

// The gbk (= gb18030) decoder; none when any sequence is malformed or the
// text would hold U+FFFD, which is when the caller falls back.
std::optional<std::string> decode_gbk(std::string_view bytes);

// windows-1252 by the single-byte table; never fails.
std::string decode_windows1252(std::string_view bytes);

}  // namespace nubo
