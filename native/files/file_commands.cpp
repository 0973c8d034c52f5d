// The commands through which the page reads, writes, copies, moves and
// removes files by path. Every path is taken against the program's working
// folder; the guarded ones pass the sensitive-path guard first.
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

std::unexpected<std::string> failed(std::string_view prefix, const std::string& error) {
  return std::unexpected(std::string(prefix) + error);
}

// Runs the guard on each path argument in order; the first refusal.
std::expected<void, std::string> guard_all(const App& app, const json& args,
                                           std::initializer_list<std::string_view> keys,
                                           GuardScope scope) {
  for (std::string_view key : keys) {
    if (auto ok = guard_sensitive_path(arg_str(args, key), scope, app.cwd); !ok) return ok;
  }
  return {};
}

std::string path_arg(const App& app, const json& args, std::string_view key) {
  return absolute_path(arg_str(args, key), app.cwd);
}

// Exists by its metadata, links resolved; any failure counts as missing.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void make_parent_dirs(const std::string& path) {
  if (auto parent = lexical_parent(path); parent && !parent->empty()) (void)make_dirs(*parent);
}

Reply read_file_at(App& app, const Caller&, const json& args) {
  if (auto ok = guard_all(app, args, {"path"}, GuardScope::File); !ok) return std::unexpected(ok.error());
  auto text = read_text_file(path_arg(app, args, "path"));
  if (!text) return failed("读取失败: ", text.error());
  return json(std::move(*text));
}

Reply write_file_at(App& app, const Caller&, const json& args) {
  if (auto ok = guard_all(app, args, {"path"}, GuardScope::File); !ok) return std::unexpected(ok.error());
  if (auto w = atomic_write(path_arg(app, args, "path"), arg_str(args, "content")); !w)
    return failed("写入失败: ", w.error());
  return json(nullptr);
}

Reply write_bytes_at(App& app, const Caller&, const json& args) {
  if (auto ok = guard_all(app, args, {"path"}, GuardScope::File); !ok) return std::unexpected(ok.error());
  auto bytes = base64_decode_strict(arg_str(args, "data"));
  if (!bytes) return failed("解码失败: ", bytes.error());
  std::string path = path_arg(app, args, "path");
  make_parent_dirs(path);
  if (auto w = atomic_write(path, *bytes); !w) return failed("写入失败: ", w.error());
  return json(nullptr);
}

Reply copy_file(App& app, const Caller&, const json& args) {
  if (auto ok = guard_all(app, args, {"from", "to"}, GuardScope::File); !ok)
    return std::unexpected(ok.error());
  std::string from = path_arg(app, args, "from"), to = path_arg(app, args, "to");
  if (!exists(from)) return json(nullptr);
  make_parent_dirs(to);
  if (auto c = copy_file_to(from, to); !c) return failed("复制失败: ", c.error());
  return json(nullptr);
}

Reply copy_dir(App& app, const Caller&, const json& args) {
  if (auto ok = guard_all(app, args, {"from", "to"}, GuardScope::Tree); !ok)
    return std::unexpected(ok.error());
  std::string from = path_arg(app, args, "from"), to = path_arg(app, args, "to");
  if (!exists(from)) return json(nullptr);
  if (auto c = copy_dir_recursive(from, to); !c) return failed("复制失败: ", c.error());
  return json(nullptr);
}

Reply move_dir(App& app, const Caller&, const json& args) {
  if (auto ok = guard_all(app, args, {"from", "to"}, GuardScope::Tree); !ok)
    return std::unexpected(ok.error());
  std::string from = path_arg(app, args, "from"), to = path_arg(app, args, "to");
  if (!exists(from)) return json(nullptr);
  if (rename(from.c_str(), to.c_str()) == 0) return json(nullptr);
  // Another file system or a folder already there: copy, then remove.
  if (lies_within(to, from)) return failed("复制失败: ", kTargetInsideSource);
  if (auto made = make_dirs(to); !made) return failed("创建目录失败: ", os_error(made.error()));
  if (auto c = copy_dir_recursive(from, to); !c) return failed("复制失败: ", c.error());
  (void)remove_tree(from);
  return json(nullptr);
}

Reply remove_dir(App& app, const Caller&, const json& args) {
  if (auto ok = guard_all(app, args, {"path"}, GuardScope::Tree); !ok) return std::unexpected(ok.error());
  std::string path = path_arg(app, args, "path");
  if (!exists(path)) return json(nullptr);
  if (auto r = remove_tree(path); !r) return failed("删除失败: ", r.error());
  return json(nullptr);
}

Reply path_exists(App& app, const Caller&, const json& args) {
  return json(exists(path_arg(app, args, "path")));
}

Reply file_mtime(App& app, const Caller&, const json& args) {
  struct stat st;
  if (stat(path_arg(app, args, "path").c_str(), &st) != 0 || st.st_mtim.tv_sec < 0)
    return json(nullptr);
  return json(static_cast<std::uint64_t>(st.st_mtim.tv_sec));
}

// Not guarded: any readable file may be asked for, but only an image is answered.
Reply read_image(App& app, const Caller&, const json& args) {
  auto url = read_image_data_url(arg_str(args, "path"), app.cwd);
  if (!url) return std::unexpected(url.error());
  return json(std::move(*url));
}

Reply draft_images_base(App&, const Caller&, const json&) {
  auto cache = app_cache_dir();
  if (!cache) return failed("创建目录失败: ", cache.error());
  std::string dir = join_path(*cache, kDraftImagesFolder);
  if (auto made = make_dirs(dir); !made) return failed("创建目录失败: ", os_error(made.error()));
  return json(utf8_lossy(dir));
}

}  // namespace

std::vector<CommandRow> path_command_rows() {
  using enum ArgType;
  const auto main = Runs::MainThread;
  return {
      {"read_file_at", {{"path", String}}, main, read_file_at},
      {"write_file_at", {{"path", String}, {"content", String}}, main, write_file_at},
      {"write_bytes_at", {{"path", String}, {"data", String}}, main, write_bytes_at},
      {"copy_file", {{"from", String}, {"to", String}}, main, copy_file},
      {"copy_dir", {{"from", String}, {"to", String}}, main, copy_dir},
      {"move_dir", {{"from", String}, {"to", String}}, main, move_dir},
      {"remove_dir", {{"path", String}}, main, remove_dir},
      {"path_exists", {{"path", String}}, main, path_exists},
      {"file_mtime", {{"path", String}}, main, file_mtime},
      {"draft_images_base", {}, main, draft_images_base},
      {"read_image_data_url", {{"path", String}}, main, read_image},
  };
}

}  // namespace nubo
