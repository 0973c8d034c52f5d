// Pieces of the dialog commands that are plain functions of their inputs.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/bridge.h"

namespace nubo {

// The user's answer to a dialog; none on cancel. A dialog that ends without
// any answer fails the way a dropped reply channel does ("channel closed").
std::expected<std::optional<std::string>, std::string> ask_dialog(App& app,
                                                                  const shell::DialogRequest& req);

// Shows an open dialog and replies the chosen file as {name, path, content}
// (read as text), or null on cancel; `fallback_name` when the path has none.
Reply pick_and_read_with(App& app, const shell::DialogRequest& req, const char* fallback_name);

// The preset name of the export save dialog: `default_name` (or "未命名")
// with a known document extension replaced by the one of `format`.
std::string export_preset_name(const std::optional<std::string>& default_name,
                               const std::optional<std::string>& format);

}  // namespace nubo
