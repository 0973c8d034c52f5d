// Window routing, file ownership and window events.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "shell/events.h"

namespace nubo {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kFileWindowPrefix = "file-";

// The registry key of a path: canonical where it exists, else unchanged.
std::string normalize_path(const std::string& path);
// The label of the next document, viewer or AI panel window: `prefix` and the
// shared counter's next value. A number once taken is never given again.
std::string next_window_label(WindowState& ws, std::string_view prefix);
// Routes a file from outside (command line, second launch) to a window.
void open_file_in_window(App& app, const std::string& path);
// A later launch's arguments (program path first) and working folder.
void single_instance_callback(App& app, const std::vector<std::string>& args,
                              const std::string& cwd);
// The one handler for the events of every window.
void on_window_event(App& app, const std::string& label, const shell::WindowEvent& ev);

// Bodies of the bridge commands, for window `caller`.
std::optional<std::string> take_window_file(App& app, const std::string& caller);
// True when another live window holds the file (that window has been raised).
bool claim_file(App& app, const std::string& caller, const std::string& path);
void register_file(App& app, const std::string& caller, const std::string& path);
void unregister_file(App& app, const std::string& caller, const std::string& path);

}  // namespace nubo
