// Checks on bridge requests and the encoding of replies; plain functions so
// they are tested without a display.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/gtk_shell.h"

namespace nubo::shell {

struct RequestFacts {
  std::string method;
  std::string origin;   // the Origin header, empty when absent
  std::string key;      // the per-run key header, empty when absent
  bool from_our_view;   // the request's web view is one of our windows
};

// The refusal text, or none when the request may be served.
std::optional<std::string> check_request(const RequestFacts& f, const std::string& run_key,
                                         const std::string& page_origin);

// JSON text of a reply; invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const nlohmann::json& j);
std::string dump_json(const nlohmann::ordered_json& j);

// What a message of the fallback channel asks: a command and its JSON text.
struct FallbackCall {
  std::string name;
  std::string body;
};

// The call that a fallback message (JSON text {key, cmd, body}) carries, or
// the rejection: "refused" unless it holds the run key as a string, checked
// before anything else of it is read.
std::expected<FallbackCall, std::string> read_fallback_message(const std::string& raw,
                                                               const std::string& run_key);

// Compares two strings in time independent of where they differ.
bool same_secret(const std::string& a, const std::string& b);

// A call from the page: shell-internal window operations, or the program's
// commands through Hooks::command.
void handle_call(const std::string& label, const std::string& name, const std::string& body,
                 CommandResponder respond);

}  // namespace nubo::shell
