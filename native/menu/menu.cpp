#include "menu/menu.h"

namespace nubo {

std::optional<shell::MenuDesc> build_menu(std::string_view) { return std::nullopt; }

void on_menu_event(App& app, const std::string& label, const std::string& item_id) {
  app.shell.emit_to(label, "menu-action", item_id);
}

}  // namespace nubo
