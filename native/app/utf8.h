// UTF-8 checks and lossy decoding, by the WHATWG Encoding Standard: each
// maximal invalid subpart becomes one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace nubo {

bool is_valid_utf8(std::string_view bytes);
// Length of the valid sequence starting at `i` (< bytes.size()), or 0 when
// invalid; for an invalid one, `*bad` (when given) receives the length of the
// maximal subpart (>= 1).
size_t utf8_sequence_at(std::string_view bytes, size_t i, size_t* bad = nullptr);
// `bytes` with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Appends code point `cp` (assumed a scalar value) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

}  // namespace nubo
