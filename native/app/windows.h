// Window routing, file ownership and window events.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "shell/events.h"

namespace nubo {

// The registry key of a path: canonical where it exists, else unchanged.
std::string normalize_path(const std::string& path);
// Routes a file from outside (command line, second launch) to a window.
void open_file_in_window(App& app, const std::string& path);
// A later launch's arguments (program path first) and working folder.
void single_instance_callback(App& app, const std::vector<std::string>& args,
                              const std::string& cwd);
// The one handler for the events of every window.
void on_window_event(App& app, const std::string& label, const shell::WindowEvent& ev);

}  // namespace nubo
