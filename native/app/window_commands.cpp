// Bridge commands of file ownership: a window takes its queued file and
// claims, registers and releases the files it opens.
#include "app/bridge.h"
#include "app/windows.h"

namespace nubo {

std::vector<CommandRow> window_commands() {
  return {
      {"take_window_file", {}, Runs::MainThread,
       [](App& app, const Caller& c, const json&) -> Reply {
         return reply_optional_string(take_window_file(app, c.label));
       }},
      {"claim_file", {{"path", ArgType::Path}}, Runs::MainThread,
       [](App& app, const Caller& c, const json& a) -> Reply {
         return json(claim_file(app, c.label, arg_str(a, "path")));
       }},
      {"register_file", {{"path", ArgType::Path}}, Runs::MainThread,
       [](App& app, const Caller& c, const json& a) -> Reply {
         register_file(app, c.label, arg_str(a, "path"));
         return json(nullptr);
       }},
      {"unregister_file", {{"path", ArgType::Path}}, Runs::MainThread,
       [](App& app, const Caller& c, const json& a) -> Reply {
         unregister_file(app, c.label, arg_str(a, "path"));
         return json(nullptr);
       }},
  };
}

}  // namespace nubo
