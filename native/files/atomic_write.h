// Replacing a file's content so that a reader never sees half of it: the new
// content goes to a temporary sibling, is flushed to disk, and is renamed
// over the target.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace nubo {

// Writes `bytes` as the new content of `path`. The file keeps its
// permission bits; when `path` is a symbolic link, the file it points to is
// written and the link stays. The error is a system error's text or
// "路径无父目录" / "路径无文件名"; on failure the target is unchanged and no
// temporary file remains.
std::expected<void, std::string> atomic_write(const std::string& path, std::string_view bytes);

struct ReplaceOptions {
  // Write the file a symbolic link at the target points to (else the link
  // itself is replaced by the new file).
  bool follow_link = true;
  // Permission bits for the new file; none keeps those of the file replaced
  // (0666 before the umask for a new one).
  std::optional<mode_t> mode;
};

// Fills the open temporary file; the error is its text.
using FillFile = std::function<std::expected<void, std::string>(int fd)>;

// atomic_write with the content produced by `fill`.
std::expected<void, std::string> atomic_replace(const std::string& path, const FillFile& fill,
                                                const ReplaceOptions& options = {});

// Writes all of `bytes` to `fd`, retrying interrupted writes.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

}  // namespace nubo
