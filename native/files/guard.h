// The sensitive-path guard: the file commands refuse paths in the user's
// credential folders and in system folders.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

enum class GuardScope {
  // A command that reads or writes one file, or copies one file.
  File,
  // A command that copies, moves or removes a whole tree: a folder holding a
  // protected entry ("/", the home folder, ~/.config) is refused as well.
  Tree,
};

// Nothing when `path` may be used; otherwise "拒绝访问受限路径: " and the path
// exactly as passed. A relative path is taken against `base_dir` (the
// process's working folder when empty).
std::expected<void, std::string> guard_sensitive_path(const std::string& path,
                                                      GuardScope scope = GuardScope::File,
                                                      std::string_view base_dir = {});

// The protected entries, built from HOME and APPDATA on every call.
std::vector<std::string> sensitive_entries();

// The absolute path `abs` with symbolic links (dangling ones included), "."
// and ".." resolved as far as the path exists, the rest appended lexically.
struct ResolvedPath {
  std::vector<std::string> parts;  // "/" first
  bool dotdot_after_missing = false;  // a ".." below a component that does not exist
};
ResolvedPath resolve_path(std::string_view abs);

// True when `path` equals `prefix` or lies below it, component by component.
bool has_prefix(const std::vector<std::string>& path, const std::vector<std::string>& prefix);

}  // namespace nubo
