// The real shell on GTK 3 and WebKitGTK 4.1: windows by label, the page and
// bridge schemes, events, dialogs, single instance and the task runtime.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/events.h"
#include "shell/shell.h"

namespace nubo::shell {

// Ordered, so that a reply keeps the key order its command gave it.
using CommandReply = std::expected<nlohmann::ordered_json, std::string>;
using CommandResponder = std::function<void(CommandReply)>;

// What the program hands the shell.
struct Hooks {
  // A bridge call from the page of window `label`; false when the name is
  // not a command (the shell then rejects it).
  std::function<bool(const std::string& label, std::string name, nlohmann::json args,
                     CommandResponder respond)>
      command;
  std::function<void(const std::string& label, const WindowEvent&)> window_event;
  std::function<void(const std::string& label, const std::string& item_id)> menu_event;
  // Runs once the main loop is ready and the first window exists.
  std::function<std::expected<void, std::string>()> setup;
  // A later launch's full argument list and working folder.
  std::function<void(std::vector<std::string> args, std::string cwd)> second_launch;
};

struct RunConfig {
  std::string app_id;
  std::string product_name;
  std::string version;             // shown by the About item
  WindowSpec first_window;
  std::string page_scheme;         // serves the page
  std::string page_url;            // the one URL a window may load
  std::string page_origin;         // the only origin allowed to call the bridge
  std::function<std::expected<std::string, std::string>()> page_html;
  // A second document the page may fetch (its library texts), served the same way.
  std::string libraries_url;
  std::function<std::expected<std::string, std::string>()> libraries_html;
  std::string csp;
  // The page's font stacks (custom property, CSS list), cut down to this
  // machine's families before the page loads.
  std::vector<std::pair<std::string, std::string>> font_stacks;
  std::string_view icon_png;
  bool automation = false;
};

// Fills `shell` with the real services, runs the main loop and returns the
// exit status. A later launch hands its arguments over and returns 0.
int run(Shell& shell, const RunConfig& cfg, const Hooks& hooks, int argc, char** argv);

// Runs `task` on the asynchronous runtime's worker threads.
void spawn_task(std::function<void()> task);

}  // namespace nubo::shell
