// The native menu bar and its events.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "shell/menu_desc.h"

namespace nubo {

// The menu in a language; none while there is no menu to show.
std::optional<shell::MenuDesc> build_menu(std::string_view lang);
// A click on a menu item of window `label`.
void on_menu_event(App& app, const std::string& label, const std::string& item_id);

}  // namespace nubo
