// Viewer windows: one diagram or image in a window of its own.
#pragma once

#include <vector>

#include "app/bridge.h"

namespace nubo {

inline constexpr std::string_view kViewerPrefix = "mermaid-";

// open_viewer_window, take_viewer_content, emit_viewer_update.
std::vector<CommandRow> viewer_command_rows();

}  // namespace nubo
