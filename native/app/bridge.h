// The command bridge's native side: one table from command name to argument
// decoding, thread and body. Each module contributes its rows.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "shell/arg_decode.h"

namespace nubo {

// Insertion-ordered: some replies have a fixed key order (a picked file is
// name, path, content).
using json = nlohmann::ordered_json;
// A command's result: the JSON reply, or the rejection's plain text.
using Reply = std::expected<json, std::string>;

enum class Runs { MainThread, Task };

// Who is calling: always taken from the web view of the request.
struct Caller {
  std::string label;
};

// The body receives the arguments object already checked against the row's
// specs, so it may read them without further checks.
using Body = std::function<Reply(App&, const Caller&, const json& args)>;

struct CommandRow {
  std::string_view name;
  std::vector<ArgSpec> args;
  Runs runs;
  Body body;
  // The command's own failure prefix ("读取失败: "), used for a path argument
  // that holds a NUL byte; empty: the bridge's rejection naming the key.
  std::string_view fail_prefix = {};
};

// Answers a call exactly once; may be called from any thread.
using Responder = std::function<void(Reply)>;

struct Call {
  std::string name;
  json args;  // the parsed request body; anything but an object is rejected
  Caller caller;
  Responder respond;
};

// The rows of each module (defined in that module's commands file).
std::vector<CommandRow> app_commands();        // native/app
std::vector<CommandRow> window_commands();     // native/app (file ownership)
std::vector<CommandRow> file_commands();       // native/files
std::vector<CommandRow> workspace_commands();  // native/workspace
std::vector<CommandRow> ai_commands();         // native/ai
std::vector<CommandRow> menu_commands();       // native/menu

// The whole table, built once.
const std::vector<CommandRow>& command_table();
const CommandRow* find_command(std::string_view name);

// Runs a task off the main thread (the asynchronous runtime).
using TaskSpawner = std::function<void(std::function<void()>)>;

// Handles one call: false for a name not in the table (the caller then
// rejects it). Replies to handled calls itself, once.
bool dispatch_command(App& app, Call call, const TaskSpawner& spawn);

// Convenience for bodies whose result is a string or nothing.
Reply reply_optional_string(std::expected<std::optional<std::string>, std::string> r);

// Argument readers for bodies (the specs have been checked already).
inline std::string arg_str(const json& a, std::string_view k) {
  return a.at(std::string(k)).get<std::string>();
}
inline std::optional<std::string> arg_opt_str(const json& a, std::string_view k) {
  auto it = a.find(std::string(k));
  if (it == a.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}
inline bool arg_bool(const json& a, std::string_view k) { return a.at(std::string(k)).get<bool>(); }
inline double arg_num(const json& a, std::string_view k) { return a.at(std::string(k)).get<double>(); }

}  // namespace nubo
