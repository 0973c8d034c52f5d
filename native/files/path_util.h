// Lexical path handling shared by the file routines: component splits, the
// parent and name of a path, making a path absolute, and mkdir -p.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

// The components of `path`: "/" first for an absolute path, then each name;
// repeated separators collapse and inner "." components disappear (a
// leading "." of a relative path stays), as the usual component split does.
std::vector<std::string> path_components(std::string_view path);

// `components` joined back into a path.
std::string join_components(const std::vector<std::string>& components);

// The path without its last component; none for "/" and "".
std::optional<std::string> lexical_parent(std::string_view path);

// The last component when it is a normal name; none for "/", "" and a path
// ending in "." or "..".
std::optional<std::string> file_name(std::string_view path);

// `path` joined to `base` when relative; `base` defaults to the process's
// working folder.
std::string absolute_path(std::string_view path, std::string_view base = {});

// `a` joined with `b` by one separator.
std::string join_path(std::string_view a, std::string_view b);

// Creates `path` and every missing ancestor (mode 0777 before the umask);
// an existing folder is fine. The error is an errno value.
std::expected<void, int> make_dirs(const std::string& path);

}  // namespace nubo
