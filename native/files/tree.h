// Copying and removing files and folder trees for the file commands.
#pragma once

#include <expected>
#include <string>

namespace nubo {

// Copies the content and permission bits of the regular file `from` (or the
// file a link at `from` points to) over `to`, atomically. When both name the
// same file, nothing happens. `follow_target_link` as in ReplaceOptions.
std::expected<void, std::string> copy_file_to(const std::string& from, const std::string& to,
                                              bool follow_target_link = true);

// Copies the folder `from` into `to` (created with its ancestors, merged
// into when it exists). Symbolic links are copied as links; a target inside
// the source is refused. Stops at the first error, keeping what was copied.
std::expected<void, std::string> copy_dir_recursive(const std::string& from,
                                                    const std::string& to);

// The refusal of copy_dir_recursive for a target inside its source.
inline constexpr const char* kTargetInsideSource = "目标位于源文件夹之内";

// True when `inner` is `outer` or lies below it, links resolved.
bool lies_within(const std::string& inner, const std::string& outer);

// Removes `path` without following links: a link itself, or a folder with
// everything below it. A regular file fails with "not a directory".
std::expected<void, std::string> remove_tree(const std::string& path);

}  // namespace nubo
