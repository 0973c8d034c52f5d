// The native menu bar and its events.
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"
#include "shell/menu_desc.h"

namespace nubo {

// The whole menu bar for a language code; any code but the 16 others gives Chinese.
shell::MenuDesc build_menu(std::string_view lang);
// The "ai-settings" item's text for a language code.
std::string ai_settings_label(std::string_view lang);
// A Language item: id "lang-" + code, its text, no accelerator.
shell::MenuItem lang_item(std::string_view code, std::string_view text);
// Whether a window of this label carries a menu bar (the editor windows).
bool has_menu_bar(std::string_view label);
// The window a click in the bar of window `clicked` acts in.
std::string menu_target(App& app, const std::string& clicked);
// A click on a menu item of window `label`: "menu-action" to its target.
void on_menu_event(App& app, const std::string& label, const std::string& item_id);

}  // namespace nubo
