// Reading a document whole and turning its bytes into text. The encoding is
// chosen by a fixed order: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE),
// else UTF-8 when the bytes are valid UTF-8, else GBK, else windows-1252.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace nubo {

// Larger files are refused: the page cannot hold them in an editor anyway.
inline constexpr std::size_t kMaxTextFileBytes = std::size_t{256} << 20;

// The text of `bytes` by the order above; always succeeds.
std::string decode_text(std::string bytes);

// The bytes of the regular file `path`, at most `max_bytes` of them. Opened
// without blocking, so a FIFO or a device never hangs or floods the caller.
// The error is the description of what failed, without a prefix.
std::expected<std::string, std::string> read_regular_file(const std::string& path,
                                                          std::size_t max_bytes);

// Reads the regular file `path` (at most kMaxTextFileBytes) and decodes it.
// The error is the description of what failed, without a prefix.
std::expected<std::string, std::string> read_text_file(const std::string& path);

}  // namespace nubo
