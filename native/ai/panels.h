// AI panel windows: keeping them above the editor while the program has focus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"

namespace nubo {

// Sets always-on-top on every live AI panel window that has reported loaded.
void apply_ai_panels_on_top(App& app, bool on);
// The watcher's decision: when no focus change came after `generation` and no
// window of the program has focus, takes the loaded panels off top.
void focus_loss_check(App& app, std::uint64_t generation);
// After a window loses focus: a main-loop timer (one at most) gives a focus
// gain elsewhere in the program time to arrive, then decides.
void arm_focus_loss_timer(App& app);

// Where a new panel opens, in logical pixels: beside "main", cascading.
std::pair<int, int> ai_panel_position(App& app);
// The window that asked for `panel` last, while it exists.
std::optional<std::string> ai_panel_opener(App& app, const std::string& panel);
// The bridge rows of the panel commands.
std::vector<CommandRow> ai_panel_commands();

}  // namespace nubo
