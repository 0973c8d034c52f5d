// Bridge commands of this module: the language switch.
#include "app/bridge.h"
#include "app/windows.h"
#include "menu/menu.h"

namespace nubo {

namespace {

// Rebuilds every menu in `lang`, remembers it for windows opened later and
// tells every page. Nothing is stored or sent when the application menu
// cannot be installed.
Reply change_language(App& app, const Caller&, const json& args) {
  const std::string lang = arg_str(args, "lang");
  const shell::MenuDesc menu = build_menu(lang);
  if (!app.shell.set_app_menu || !app.shell.set_app_menu(menu))
    return std::unexpected(std::string("the application menu could not be installed"));
  for (const std::string& label : app.shell.window_labels()) {
    // A window's failure leaves the others to be done.
    if (has_menu_bar(label)) app.shell.set_menu(label, menu);
  }
  app.windows.menu_lang.set(lang);
  app.shell.emit_all("lang-changed", json(lang));
  return json(nullptr);
}

}  // namespace

std::vector<CommandRow> menu_commands() {
  using enum ArgType;
  return {{"change_language", {{"lang", String}}, Runs::MainThread, change_language}};
}

}  // namespace nubo
