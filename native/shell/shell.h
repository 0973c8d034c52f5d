// The platform services that the program's own code uses: windows by label,
// events, dialogs, printing, the URL opener. Command bodies and handlers see
// only this record of plain functions, so they run without a display: the
// real shell (gtk_shell.cpp) fills it from GTK/WebKit, tests fill it with
// recorders.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/menu_desc.h"

namespace nubo::shell {

inline constexpr int kDefaultWidth = 1200;
inline constexpr int kDefaultHeight = 750;
inline constexpr int kMinWidth = 720;
inline constexpr int kMinHeight = 450;

// Settings of a window to create.
struct WindowSpec {
  std::string label;
  std::string title;
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  int min_width = kMinWidth;
  int min_height = kMinHeight;
  bool centered = true;
  std::optional<std::pair<int, int>> position;  // logical pixels; used when not centred
  bool always_on_top = false;
  std::optional<bool> dark;             // none: follow the desktop
  std::optional<std::string> background;  // "#rrggbb" behind the page
  std::optional<MenuDesc> menu;         // the window's own native menu
};

// A named filter of a file dialog: "Markdown" -> {"md", "markdown"}.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for all files
};

enum class DialogKind { OpenFile, OpenFolder, SaveFile };

struct DialogRequest {
  DialogKind kind = DialogKind::OpenFile;
  std::string parent_label;             // the window the dialog belongs to
  std::string title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_name;
  std::optional<std::string> start_folder;  // the folder the dialog opens in
};

// Every function may be called from any thread; the real shell carries the
// work over to the GTK main thread. A missing window makes an operation a
// no-op that returns false.
struct Shell {
  std::function<bool(const WindowSpec&)> create_window;
  std::function<bool(const std::string& label)> window_exists;
  std::function<std::vector<std::string>()> window_labels;
  std::function<bool(const std::string& label)> show;
  std::function<bool(const std::string& label)> unminimize;
  std::function<bool(const std::string& label)> focus;
  std::function<bool(const std::string& label)> has_focus;
  // The window's outer position in physical pixels, and its scale factor.
  std::function<std::optional<std::pair<int, int>>(const std::string& label)> outer_position;
  std::function<std::optional<double>(const std::string& label)> scale_factor;
  std::function<bool(const std::string& label, bool on_top)> set_always_on_top;
  // The same as the window's close button: the page may hold it up.
  std::function<bool(const std::string& label)> request_close;
  std::function<bool(const std::string& label)> destroy;
  std::function<bool(const std::string& label, const MenuDesc&)> set_menu;
  // The application's menu: the one the editor windows' bars are copies of.
  std::function<bool(const MenuDesc&)> set_app_menu;
  // Events: to the page of one window, or to every window's page.
  std::function<bool(const std::string& label, const std::string& event,
                     const nlohmann::json& payload)>
      emit_to;
  std::function<void(const std::string& event, const nlohmann::json& payload)>
      emit_all;
  // Blocks the calling (worker) thread until the user answers; none on
  // cancel. Never call from the main thread.
  std::function<std::optional<std::string>(const DialogRequest&)> run_dialog;
  // Opens the print dialog of the window's web view (from an idle callback).
  std::function<bool(const std::string& label)> print_window;
  std::function<bool(const std::string& url)> open_url;
  // Runs `fn` on the main loop after `ms` milliseconds (a main-loop timer).
  std::function<void(unsigned ms, std::function<void()> fn)> run_after;
};

}  // namespace nubo::shell
