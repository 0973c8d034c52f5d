// What the shell's own files share; nothing outside native/shell sees it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk_shell.h"
#include "shell/work_area.h"

namespace nubo::shell {

struct Win {
  std::string label;
  GtkWindow* window = nullptr;   // owned by GTK (toplevel)
  WebKitWebView* view = nullptr; // child of window
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  GtkAccelGroup* accel = nullptr;
  bool page_crashed = false;
  bool closing = false;          // destroy was decided
  guint close_timeout = 0;       // waiting for the page's answer to a close request
  bool handed_to_automation = false;
  // The files of the drag over this window: fetched by the view as the drag
  // enters, sent to the page only when they are released here.
  const GdkDragContext* drag_ctx = nullptr;  // compared, never used
  std::vector<std::string> drag_paths;
  bool drop_wanted = false;  // released before the view had the data
};

// Main-thread-only state of the running shell.
struct ShellRuntime {
  RunConfig cfg;
  Hooks hooks;
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  std::string key;               // per-run bridge key, 64 hex digits
  std::string bridge_script;     // with @KEY@ filled, @LABEL@ open
  std::string page_html;         // uncompressed once, on first request
  std::string libraries_html;    // likewise
  // The page being uncompressed on a thread from start-up on, so that the
  // first request finds it ready.
  std::future<std::expected<std::string, std::string>> page_pending;
  // The library texts, uncompressed on a thread once the page is served: the
  // main thread is then drawing the first frame when the page asks for them.
  std::future<std::expected<std::string, std::string>> libraries_pending;
  // The first window's view, loading before the single-instance check ends.
  WebKitWebView* first_view = nullptr;
  bool first_view_handed = false;  // given to an automation session before its window
  // Page requests wait until this launch is known to be the first instance:
  // a later launch hands its files over and never runs a page.
  bool serving = false;
  std::vector<WebKitURISchemeRequest*> held_requests;
  std::map<std::string, Win*> windows;
  std::optional<MenuDesc> app_menu;
  bool automation = false;
  bool desktop_dark = false;     // the desktop's colour scheme, read at start
};

// The web view's background for a dark or light page, until the page paints.
void set_view_background(Win* w, bool dark);
// The theme the pages last chose (remembered across runs), else the desktop's.
bool expected_dark();
// Remembers the pages' theme for the windows of later runs.
void remember_theme(bool dark);

ShellRuntime& rt();

Win* find_window(const std::string& label);
Win* find_window_by_view(WebKitWebView* view);
bool create_window_on_main(const WindowSpec& spec);
// A web view for the window `spec`, with the bridge for its label; not loading yet.
WebKitWebView* new_page_view(const WindowSpec& spec);
// Answers the page requests held until this launch began serving.
void serve_held_requests();
void destroy_window(Win* w);
void request_close_on_main(Win* w);
void install_menu(Win* w, const MenuDesc& menu);
bool emit_on_main(Win* w, const std::string& event, const std::string& payload_json);

void register_schemes(WebKitWebContext* ctx);
void connect_fallback_channel(WebKitUserContentManager* ucm, const std::string& label);
bool is_openable_url(const std::string& url);
void open_url_on_main(const std::string& url);
std::optional<std::string> run_dialog_blocking(const DialogRequest& req);
// The work area of the monitor showing `w`; the primary monitor's for null.
Area work_area_of(Win* w);

}  // namespace nubo::shell
