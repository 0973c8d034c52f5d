/*
 * Wires the application together and runs it. One App object is shared by all the hooks: page
 * commands go to dispatch_command, window and menu events to their handlers, and a second launch
 * to single_instance_callback. The hooks and the configuration must be complete before shell::run,
 * whose result becomes the exit code.
 */
#include "lib.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "app/args.h"
#include "app/assets.h"
#include "app/bridge.h"
#include "app/config.h"
#include "app/windows.h"
#include "menu/menu.h"
#include "shell/gtk_shell.h"

namespace nubo {

// The menu comes first, in Chinese; if either installation fails, no file is opened and the error
// text goes back to the shell.
std::expected<void, std::string> setup_app(App& app) {
  const shell::MenuDesc menu = build_menu("zh");
  if (!app.shell.set_app_menu(menu) || !app.shell.set_menu(kMainLabel, menu))
    return std::unexpected(std::string("the menu could not be installed"));
  for (const std::string& f : file_args(app.argv)) open_file_in_window(app, f);
  return {};
}

void run_app(int argc, char** argv) {
  // Lives until the process ends: every window, command and handler shares it.
  static App app;
  bool automation = false;
  for (int i = 0; i < argc; ++i) {
    // The switch is kept out of app.argv, so setup_app doesn't see it among the file arguments;
    // the shell still gets the untouched argv.
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    else app.argv.emplace_back(argv[i]);
  }
  // With a null buffer glibc allocates the string, which is why it is freed here. On failure
  // app.cwd keeps its initial value.
  if (char* cwd = getcwd(nullptr, 0)) {
    app.cwd = cwd;
    std::free(cwd);
  }

  shell::Hooks hooks;
  // The lambdas capture nothing: app is static, so they can name it directly.
  hooks.command = [](const std::string& label, std::string name, json args,
                     shell::CommandResponder respond) {
    return dispatch_command(app, Call{std::move(name), std::move(args), Caller{label}, std::move(respond)},
                            shell::spawn_task);
  };
  hooks.window_event = [](const std::string& label, const shell::WindowEvent& ev) {
    on_window_event(app, label, ev);
  };
  hooks.menu_event = [](const std::string& label, const std::string& id) {
    on_menu_event(app, label, id);
  };
  hooks.setup = [] { return setup_app(app); };
  hooks.second_launch = [](std::vector<std::string> args, std::string cwd) {
    single_instance_callback(app, args, cwd);
  };

  shell::RunConfig cfg;
  cfg.app_id = kAppId;
  cfg.product_name = kProductName;
  cfg.version = kVersion;
  cfg.first_window = main_window_spec();
  cfg.page_scheme = kPageScheme;
  cfg.page_url = kPageUrl;
  cfg.page_origin = kPageOrigin;
  cfg.page_html = page_html;
  cfg.libraries_url = kLibrariesUrl;
  cfg.libraries_html = page_libraries_html;
  cfg.csp = content_security_policy(page_script_hashes());
  for (auto [name, stack] : page_font_stacks()) cfg.font_stacks.emplace_back(name, stack);
  cfg.icon_png = app_icon_png();
  cfg.automation = automation;

  std::exit(shell::run(app.shell, cfg, hooks, argc, argv));
}

}  // namespace nubo
