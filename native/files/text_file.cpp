/*
 * Reads a regular file whole into memory and converts its bytes to UTF-8 text. read_text_file
 * joins the two halves: read_regular_file enforces the size limit on the raw bytes, then
 * decode_text tries the encodings from the most to the least certain. Failures come only from
 * reading, since decoding has a last resort that accepts what the others refused.
 */
#include "files/text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/utf8.h"
#include "files/big_buffer.h"
#include "files/decode.h"
#include "files/os_error.h"

namespace nubo {

namespace {

bool starts_with_bytes(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::string decode_text(std::string bytes) {
  std::string_view v = bytes;
  // Tested before plain UTF-8, because the mark is itself valid UTF-8 and would otherwise stay at
  // the start of the text.
  if (starts_with_bytes(v, "\xEF\xBB\xBF")) return utf8_lossy(v.substr(3));
  if (starts_with_bytes(v, "\xFF\xFE")) return decode_utf16(v.substr(2), false);
  if (starts_with_bytes(v, "\xFE\xFF")) return decode_utf16(v.substr(2), true);
  if (is_valid_utf8(v)) return bytes;
  if (auto gbk = decode_gbk(v)) return std::move(*gbk);
  return decode_windows1252(v);
}

std::expected<std::string, std::string> read_regular_file(const std::string& path,
                                                          std::size_t max_bytes) {
  // Non-blocking, so that opening a FIFO named like a document cannot hang.
  Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) return std::unexpected(os_error(errno));
  struct stat st;
  if (fstat(f.fd, &st) != 0) return std::unexpected(os_error(errno));
  // Opening a folder read-only succeeds, so it must be turned away here.
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("不是普通文件"));
  const std::string too_large = "文件过大（上限 " + std::to_string(max_bytes >> 20) + " MiB）";
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return std::unexpected(too_large);

  std::string bytes;
  size_t have = 0;
  int err = 0;
  // Read to the end even if the file grew since fstat, but never past the limit.
  size_t want = static_cast<size_t>(st.st_size) + 1;
  for (;;) {
    // Growing keeps the bytes already read, and the returned count becomes the string's size, so
    // reading resumes at have.
    bytes.resize_and_overwrite(want, [&](char* buf, size_t cap) {
      if (!have) prefer_huge_pages(buf, cap);
      while (have < cap) {
        ssize_t r = read(f.fd, buf + have, cap - have);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          err = errno;
          break;
        }
        if (r == 0) break;
        have += static_cast<size_t>(r);
      }
      return have;
    });
    if (err) return std::unexpected(os_error(err));
    if (have < want) break;
    if (have > max_bytes) return std::unexpected(too_large);
    // Capped at one byte over the limit: filling that buffer is what shows the file is too large.
    want = std::min(want * 2, max_bytes + 1);
  }
  return bytes;
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto bytes = read_regular_file(path, kMaxTextFileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_text(std::move(*bytes));
}

}  // namespace nubo
