/*
 * Splits, joins and absolutizes paths as plain text, and creates folder chains on disk. Parent and
 * name are both taken from the component split, so they agree on repeated slashes and "."; ".." is
 * kept as a component and links are never looked at. Only absolute_path (for the working folder)
 * and make_dirs make system calls.
 */
#include "files/path_util.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace nubo {

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.emplace_back("/");
    i = 1;
  }
  bool first = true;
  // The bound includes path.size() so that substr at the very end yields one empty part and the
  // loop stops. "a//./b/" gives "a", "b"; "./a" keeps its "."; "" gives nothing.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && !(part == "." && !(first && out.empty()))) out.emplace_back(part);
    if (!part.empty()) first = false;
    i = j + 1;
  }
  return out;
}

std::string join_components(const std::vector<std::string>& components) {
  std::string out;
  for (const std::string& c : components) {
    if (c == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += c;
  }
  return out;
}

std::optional<std::string> lexical_parent(std::string_view path) {
  auto parts = path_components(path);
  // A single relative name does have a parent, the empty string: "a" gives "", "/a" gives "/".
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  parts.pop_back();
  return join_components(parts);
}

std::optional<std::string> file_name(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  const std::string& last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

std::string join_path(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += b;
  return out;
}

std::string absolute_path(std::string_view path, std::string_view base) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  std::string dir(base);
  if (dir.empty()) {
    std::string buf(4096, '\0');
    while (!getcwd(buf.data(), buf.size())) {
      // ERANGE means the buffer was too small and is doubled; on another failure the relative path
      // is returned unchanged.
      if (errno != ERANGE) return std::string(path);
      buf.resize(buf.size() * 2);
    }
    dir = buf.c_str();
  }
  if (path.empty()) return dir;
  return join_path(dir, path);
}

std::expected<void, int> make_dirs(const std::string& path) {
  auto is_dir = [&] {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  if (path.empty()) return {};
  if (mkdir(path.c_str(), 0777) == 0) return {};
  int err = errno;
  // Any error but a missing ancestor is final, unless a folder, or a link to one, already stands
  // there.
  if (err != ENOENT) {
    if (is_dir()) return {};
    return std::unexpected(err);
  }
  // Make the parent first, then try again.
  auto parent = lexical_parent(path);
  if (!parent) return std::unexpected(err);
  if (auto made = make_dirs(*parent); !made) return made;
  if (mkdir(path.c_str(), 0777) == 0) return {};
  err = errno;
  // Something else may have created the folder between the two attempts, which counts as success.
  if (is_dir()) return {};
  return std::unexpected(err);
}

}  // namespace nubo
