// Checked decoding of a call's arguments, shared by the program's commands
// and the shell's own window operations: nothing is read from the arguments
// before its key and type have been checked, so no decoding can throw.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

enum class ArgType {
  String,
  Path,      // a string that names a file: no NUL byte (the system would see only the part before it)
  Bool,
  Number,
  OptString,
  OptPath,   // a Path, missing or null
  ChatList,
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// The description of a path that holds a NUL byte.
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

namespace arg_decode_detail {

inline std::string_view type_name(ArgType t) {
  switch (t) {
    case ArgType::String: return "a string";
    case ArgType::Path: return "a path";
    case ArgType::Bool: return "a boolean";
    case ArgType::Number: return "a number";
    case ArgType::OptString: return "a string or null";
    case ArgType::OptPath: return "a path or null";
    case ArgType::ChatList: return "a list of {role, content}";
  }
  return "?";
}

template <class Json>
std::string_view json_kind(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "value";
}

template <class Json>
bool is_chat_msg(const Json& m) {
  if (!m.is_object()) return false;
  auto role = m.find("role");
  auto content = m.find("content");
  return role != m.end() && role->is_string() && content != m.end() && content->is_string();
}

template <class Json>
bool fits(ArgType t, const Json& v) {
  switch (t) {
    case ArgType::String:
    case ArgType::Path: return v.is_string();
    case ArgType::Bool: return v.is_boolean();
    case ArgType::Number: return v.is_number();
    case ArgType::OptString:
    case ArgType::OptPath: return v.is_null() || v.is_string();
    case ArgType::ChatList:
      return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& m) { return is_chat_msg(m); });
  }
  return false;
}

inline bool is_path(ArgType t) { return t == ArgType::Path || t == ArgType::OptPath; }
inline bool is_optional(ArgType t) { return t == ArgType::OptString || t == ArgType::OptPath; }

}  // namespace arg_decode_detail

// Checks `args` against the specs in order; the first failure's text, none
// when every argument fits. A path that holds a NUL byte is rejected with
// `fail_prefix` and the description when the command has a failure prefix of
// its own, else like any mistyped argument.
template <class Json>
std::optional<std::string> decode_args(std::string_view command, const std::vector<ArgSpec>& specs,
                                       const Json& args, std::string_view fail_prefix = {}) {
  using namespace arg_decode_detail;
  if (!args.is_object()) {
    return "invalid args for command " + std::string(command) + ": the arguments must be a JSON object";
  }
  for (const ArgSpec& spec : specs) {
    auto it = args.find(std::string(spec.key));
    if (it == args.end()) {
      if (is_optional(spec.type)) continue;
      return "command " + std::string(command) + " missing required key " + std::string(spec.key);
    }
    if (!fits(spec.type, *it)) {
      return "invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) +
             "`: invalid type: " + std::string(json_kind(*it)) + ", expected " + std::string(type_name(spec.type));
    }
    if (is_path(spec.type) && it->is_string() &&
        it->template get_ref<const std::string&>().find('\0') != std::string::npos) {
      if (!fail_prefix.empty()) return std::string(fail_prefix) + std::string(kNulInPath);
      return "invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) + "`: " +
             std::string(kNulInPath);
    }
  }
  return std::nullopt;
}

}  // namespace nubo
