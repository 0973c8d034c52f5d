// The commands through which the page reads, writes, copies, moves and
// removes files by path. Every path is taken against the program's working
// folder; the guarded ones pass the sensitive-path guard first.
#include <array>
#include <cerrno>
#include <sys/stat.h>

#include "app/paths.h"
#include "app/utf8.h"
#include "files/atomic_write.h"
#include "files/base64.h"
#include "files/guard.h"
#include "files/image_data_url.h"
#include "files/os_error.h"
#include "files/path_util.h"
#include "files/rows.h"
#include "files/text_file.h"
#include "files/tree.h"

namespace nubo {

namespace {

constexpr const char* kDraftImagesFolder = "nubo_draft_images";

// The result converts to Reply or to any other std::expected whose error is a string, so handlers
// can return it directly.
std::unexpected<std::string> failed(std::string_view prefix, const std::string& error) {
  return std::unexpected(std::string(prefix) + error);
}

// Runs the guard on each path argument in order and returns, for each, the
// absolute form of exactly the string the guard passed; the first refusal.
template <size_t N>
std::expected<std::array<std::string, N>, std::string> guarded_paths(
    const App& app, const json& args, const std::array<std::string_view, N>& keys, GuardScope scope) {
  // Nothing is handed out unless all N paths pass: with "from" and "to", a refused "to" also stops
  // the work on "from".
  std::array<std::string, N> out;
  for (size_t i = 0; i < N; ++i) {
    const std::string raw = arg_str(args, keys[i]);
    // The guard gets the raw string and makes it absolute against app.cwd itself. The line below
    // uses the same base, so the path checked and the path used start from the same text.
    if (auto ok = guard_sensitive_path(raw, scope, app.cwd); !ok) return std::unexpected(ok.error());
    out[i] = absolute_path(raw, app.cwd);
  }
  return out;
}

// The one-path case of guarded_paths, giving back a plain string instead of an array.
std::expected<std::string, std::string> guarded_path(const App& app, const json& args, std::string_view key,
                                                     GuardScope scope) {
  auto p = guarded_paths<1>(app, args, {key}, scope);
  if (!p) return std::unexpected(p.error());
  return (*p)[0];
}

// Makes the path absolute without asking the guard. path_exists and file_mtime use it, and they
// reply only existence or a time, not content.
std::string path_arg(const App& app, const json& args, std::string_view key) {
  return absolute_path(arg_str(args, key), app.cwd);
}

// Exists by its metadata, links resolved; any failure counts as missing.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The result is dropped on purpose: if a folder could not be made, the write or copy that follows
// fails and reports its own error. A path without a parent is left alone.
void make_parent_dirs(const std::string& path) {
  if (auto parent = lexical_parent(path); parent && !parent->empty()) (void)make_dirs(*parent);
}

Reply read_file_at(App& app, const Caller&, const json& args) {
  auto path = guarded_path(app, args, "path", GuardScope::File);
  if (!path) return std::unexpected(path.error());
  auto text = read_text_file(*path);
  if (!text) return failed("读取失败: ", text.error());
  return json(std::move(*text));
}

// Unlike write_bytes_at, this does not call make_parent_dirs first.
Reply write_file_at(App& app, const Caller&, const json& args) {
  auto path = guarded_path(app, args, "path", GuardScope::File);
  if (!path) return std::unexpected(path.error());
  if (auto w = atomic_write(*path, arg_str(args, "content")); !w)
    return failed("写入失败: ", w.error());
  return json(nullptr);
}

Reply write_bytes_at(App& app, const Caller&, const json& args) {
  auto path = guarded_path(app, args, "path", GuardScope::File);
  if (!path) return std::unexpected(path.error());
  // Decoding comes before make_parent_dirs, so malformed base64 leaves no new folders behind.
  auto bytes = base64_decode_strict(arg_str(args, "data"));
  if (!bytes) return failed("解码失败: ", bytes.error());
  make_parent_dirs(*path);
  if (auto w = atomic_write(*path, *bytes); !w) return failed("写入失败: ", w.error());
  return json(nullptr);
}

Reply copy_file(App& app, const Caller&, const json& args) {
  auto paths = guarded_paths<2>(app, args, {"from", "to"}, GuardScope::File);
  if (!paths) return std::unexpected(paths.error());
  const auto& [from, to] = *paths;
  // A missing source replies null, the same as a finished copy, so the page cannot tell the two
  // apart. It is tested before the target's folders are made, so nothing is created in that case.
  if (!exists(from)) return json(nullptr);
  make_parent_dirs(to);
  if (auto c = copy_file_to(from, to); !c) return failed("复制失败: ", c.error());
  return json(nullptr);
}

Reply copy_dir(App& app, const Caller&, const json& args) {
  // Tree scope also refuses a folder that contains a restricted entry, such as the home folder
  // with .ssh in it, since the whole subtree would be read or written.
  auto paths = guarded_paths<2>(app, args, {"from", "to"}, GuardScope::Tree);
  if (!paths) return std::unexpected(paths.error());
  const auto& [from, to] = *paths;
  if (!exists(from)) return json(nullptr);
  if (auto c = copy_dir_recursive(from, to); !c) return failed("复制失败: ", c.error());
  return json(nullptr);
}

// Tries a plain rename first and falls back to copying the tree and removing the source. The
// fallback copies into a target folder that may already hold files.
Reply move_dir(App& app, const Caller&, const json& args) {
  auto paths = guarded_paths<2>(app, args, {"from", "to"}, GuardScope::Tree);
  if (!paths) return std::unexpected(paths.error());
  const auto& [from, to] = *paths;
  if (!exists(from)) return json(nullptr);
  // rename moves the folder in one step, but only within one file system, and an existing target
  // folder must be empty.
  if (rename(from.c_str(), to.c_str()) == 0) return json(nullptr);
  // Another file system or a folder already there: copy, then remove.
  if (lies_within(to, from)) return failed("复制失败: ", kTargetInsideSource);
  if (auto made = make_dirs(to); !made) return failed("创建目录失败: ", os_error(made.error()));
  // The source is removed only after this has succeeded, so returning early on an error keeps the
  // original in place.
  if (auto c = copy_dir_recursive(from, to); !c) return failed("复制失败: ", c.error());
  (void)remove_tree(from);
  return json(nullptr);
}

Reply remove_dir(App& app, const Caller&, const json& args) {
  auto path = guarded_path(app, args, "path", GuardScope::Tree);
  if (!path) return std::unexpected(path.error());
  // A folder that is already gone counts as removed, so repeating the command does no harm.
  if (!exists(*path)) return json(nullptr);
  if (auto r = remove_tree(*path); !r) return failed("删除失败: ", r.error());
  return json(nullptr);
}

Reply path_exists(App& app, const Caller&, const json& args) {
  return json(exists(path_arg(app, args, "path")));
}

Reply file_mtime(App& app, const Caller&, const json& args) {
  struct stat st;
  // Replies null for a path that cannot be looked up and for times before 1970, which would turn
  // into huge numbers in the unsigned cast below. The reply is in whole seconds.
  if (stat(path_arg(app, args, "path").c_str(), &st) != 0 || st.st_mtim.tv_sec < 0)
    return json(nullptr);
  return json(static_cast<std::uint64_t>(st.st_mtim.tv_sec));
}

// Not guarded: any readable file may be asked for, but only an image is answered.
Reply read_image(App& app, const Caller&, const json& args) {
  // The path goes on as the page gave it, together with the working folder, instead of being made
  // absolute here.
  auto url = read_image_data_url(arg_str(args, "path"), app.cwd);
  if (!url) return std::unexpected(url.error());
  return json(std::move(*url));
}

Reply draft_images_base(App&, const Caller&, const json&) {
  auto cache = app_cache_dir();
  if (!cache) return failed("创建目录失败: ", cache.error());
  std::string dir = join_path(*cache, kDraftImagesFolder);
  // Runs on every call, so the folder has been made or found before its path is replied.
  if (auto made = make_dirs(dir); !made) return failed("创建目录失败: ", os_error(made.error()));
  return json(utf8_lossy(dir));
}

}  // namespace

std::vector<CommandRow> path_command_rows() {
  using enum ArgType;
  const auto main = Runs::MainThread;
  // Each row ties a command name to its handler, and the argument names must match the keys that
  // handler reads. These rows all run on the main thread, so a long copy holds it up.
  return {
      {"read_file_at", {{"path", Path}}, main, read_file_at, "读取失败: "},
      {"write_file_at", {{"path", Path}, {"content", String}}, main, write_file_at, "写入失败: "},
      {"write_bytes_at", {{"path", Path}, {"data", String}}, main, write_bytes_at, "写入失败: "},
      {"copy_file", {{"from", Path}, {"to", Path}}, main, copy_file, "复制失败: "},
      {"copy_dir", {{"from", Path}, {"to", Path}}, main, copy_dir, "复制失败: "},
      {"move_dir", {{"from", Path}, {"to", Path}}, main, move_dir, "复制失败: "},
      {"remove_dir", {{"path", Path}}, main, remove_dir, "删除失败: "},
      {"path_exists", {{"path", Path}}, main, path_exists},
      {"file_mtime", {{"path", Path}}, main, file_mtime},
      {"draft_images_base", {}, main, draft_images_base},
      {"read_image_data_url", {{"path", Path}}, main, read_image, "读取失败: "},
  };
}

}  // namespace nubo
