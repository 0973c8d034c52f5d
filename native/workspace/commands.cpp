// Bridge commands of this module: the folder listing, the link index, the
// document a link points to, the folder dialog, the bibliography dialog and
// the example vault.
#include <future>

#include "app/bridge.h"
#include "files/dialogs.h"
#include "workspace/example_vault.h"
#include "workspace/scan.h"
#include "workspace/viewer.h"

namespace nubo {

namespace {

using Generations = std::map<std::string, std::uint64_t>;

Reply list_dir_cmd(App&, const Caller&, const json& args) {
  auto entries = list_dir(arg_str(args, "dir"));
  if (!entries) return std::unexpected(entries.error());
  return dir_listing_json(*entries);
}

// A window's newer scan or its destruction ends the older scan early.
Reply scan_wiki_index_cmd(App& app, const Caller& caller, const json& args) {
  std::uint64_t mine = app.windows.scan_generation.with([&](Generations& g) { return ++g[caller.label]; });
  StillWanted wanted = [&app, label = caller.label, mine] {
    return app.windows.scan_generation.with([&](Generations& g) {
      auto it = g.find(label);
      return it != g.end() && it->second == mine;
    });
  };
  // The walk blocks on the file system: it runs apart from the task.
  WalkRunner on_pool = [](const std::function<WalkResult()>& walk) {
    return std::async(std::launch::async, walk).get();
  };
  return scan_wiki_index(arg_str(args, "root"), ScanLimits{}, wanted, on_pool);
}

Reply resolve_doc_link_cmd(App&, const Caller&, const json& args) {
  auto path = resolve_doc_link(arg_str(args, "baseDir"), arg_str(args, "href"));
  return path ? json(*path) : json(nullptr);
}

Reply pick_and_read_bib(App& app, const Caller& caller, const json&) {
  shell::DialogRequest req{.kind = shell::DialogKind::OpenFile,
                           .parent_label = caller.label,
                           .filters = {{"BibTeX", {"bib"}}, {"所有文件", {"*"}}}};
  return pick_and_read_with(app, req, "references.bib");
}

Reply pick_folder(App& app, const Caller& caller, const json&) {
  shell::DialogRequest req{.kind = shell::DialogKind::OpenFolder, .parent_label = caller.label};
  return reply_optional_string(ask_dialog(app, req));
}

Reply create_wiki_example_cmd(App&, const Caller&, const json&) {
  auto path = create_wiki_example(example_temp_root());
  if (!path) return std::unexpected(path.error());
  return json(*path);
}

}  // namespace

std::vector<CommandRow> workspace_commands() {
  using enum ArgType;
  std::vector<CommandRow> rows = {
      {"list_dir", {{"dir", Path}}, Runs::MainThread, list_dir_cmd, "读取目录失败: "},
      {"scan_wiki_index", {{"root", Path}}, Runs::Task, scan_wiki_index_cmd, "读取目录失败: "},
      {"resolve_doc_link", {{"baseDir", Path}, {"href", Path}}, Runs::MainThread,
       resolve_doc_link_cmd},
      {"pick_folder", {}, Runs::Task, pick_folder},
      {"pick_and_read_bib", {}, Runs::Task, pick_and_read_bib},
      {"create_wiki_example", {}, Runs::MainThread, create_wiki_example_cmd},
  };
  for (CommandRow& row : viewer_command_rows()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace nubo
