/*
 * Joins the modules' command rows into one table and runs calls against it. A call is looked up by
 * name, its arguments are checked, and the row's body runs on the calling thread or in a spawned
 * task. Either way the outcome goes back through the call's responder.
 */
#include "app/bridge.h"

#include <algorithm>
#include <utility>

namespace nubo {

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = [] {
    std::vector<CommandRow> all;
    for (auto part : {app_commands, window_commands, file_commands, workspace_commands,
                      ai_commands, menu_commands}) {
      auto rows = part();
      std::move(rows.begin(), rows.end(), std::back_inserter(all));
    }
    return all;
  }();
  return table;
}

const CommandRow* find_command(std::string_view name) {
  // A linear search in table order, so the first of two rows with the same name would win.
  for (const CommandRow& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

namespace {

void run_row(App& app, const CommandRow& row, const Call& call) {
  if (auto err = decode_args(row.name, row.args, call.args, row.fail_prefix)) {
    call.respond(std::unexpected(*err));
    return;
  }
  Reply reply;
  try {
    reply = row.body(app, call.caller, call.args);
  } catch (const std::exception& e) {
    // A body is not meant to throw; a stray exception still gets one answer.
    reply = std::unexpected(std::string(e.what()));
  }
  call.respond(std::move(reply));
}

}  // namespace

bool dispatch_command(App& app, Call call, const TaskSpawner& spawn) {
  const CommandRow* row = find_command(call.name);
  if (!row) return false;
  if (row->runs == Runs::MainThread) {
    run_row(app, *row, call);
  } else {
    // The task may outlive this function, so it owns the call. The row pointer stays valid because
    // the table is static and const; `app` is held by reference and must outlive the task.
    spawn([&app, row, call = std::move(call)] { run_row(app, *row, call); });
  }
  return true;
}

Reply reply_optional_string(std::expected<std::optional<std::string>, std::string> r) {
  if (!r) return std::unexpected(r.error());
  if (!*r) return json(nullptr);
  return json(**r);
}

}  // namespace nubo
