#include "app/bridge.h"

#include <algorithm>
#include <utility>

namespace nubo {

namespace {

std::string_view type_name(ArgType t) {
  switch (t) {
    case ArgType::String: return "a string";
    case ArgType::Bool: return "a boolean";
    case ArgType::Number: return "a number";
    case ArgType::OptString: return "a string or null";
    case ArgType::ChatList: return "a list of {role, content}";
  }
  return "?";
}

std::string_view json_kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "value";
  }
}

bool is_chat_msg(const json& m) {
  if (!m.is_object()) return false;
  auto role = m.find("role");
  auto content = m.find("content");
  return role != m.end() && role->is_string() && content != m.end() && content->is_string();
}

bool fits(ArgType t, const json& v) {
  switch (t) {
    case ArgType::String: return v.is_string();
    case ArgType::Bool: return v.is_boolean();
    case ArgType::Number: return v.is_number();
    case ArgType::OptString: return v.is_null() || v.is_string();
    case ArgType::ChatList:
      return v.is_array() && std::all_of(v.begin(), v.end(), is_chat_msg);
  }
  return false;
}

}  // namespace

std::optional<std::string> decode_args(std::string_view command,
                                       const std::vector<ArgSpec>& specs,
                                       const json& args) {
  if (!args.is_object()) {
    return "invalid args for command " + std::string(command) +
           ": the arguments must be a JSON object";
  }
  for (const ArgSpec& spec : specs) {
    auto it = args.find(std::string(spec.key));
    if (it == args.end()) {
      if (spec.type == ArgType::OptString) continue;
      return "command " + std::string(command) + " missing required key " +
             std::string(spec.key);
    }
    if (!fits(spec.type, *it)) {
      return "invalid args `" + std::string(spec.key) + "` for command `" +
             std::string(command) + "`: invalid type: " + std::string(json_kind(*it)) +
             ", expected " + std::string(type_name(spec.type));
    }
  }
  return std::nullopt;
}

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
  for (const CommandRow& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

namespace {

void run_row(App& app, const CommandRow& row, const Call& call) {
  if (auto err = decode_args(row.name, row.args, call.args)) {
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
