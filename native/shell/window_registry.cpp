// Windows by label: creation, the close protocol, navigation lock-down,
// events to pages.
#include <cstring>

#include "shell/gobj.h"
#include "shell/shell_internal.h"

namespace nubo::shell {

namespace {

constexpr guint kCloseAnswerTimeoutMs = 3000;

std::string fill_label(const std::string& script, const std::string& label) {
  std::string out = script;
  const std::string marker = "@LABEL@";
  for (size_t p; (p = out.find(marker)) != std::string::npos;) out.replace(p, marker.size(), label);
  return out;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->closing) return FALSE;  // let GTK destroy it
  request_close_on_main(w);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  std::string label = w->label;
  if (w->close_timeout) g_source_remove(w->close_timeout);
  if (w->accel) g_object_unref(w->accel);
  rt().windows.erase(label);
  delete w;
  if (rt().hooks.window_event) rt().hooks.window_event(label, WindowEvent{WindowEventKind::Destroyed, {}});
}

void on_active_changed(GObject* obj, GParamSpec*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  bool active = gtk_window_is_active(GTK_WINDOW(obj));
  if (rt().hooks.window_event)
    rt().hooks.window_event(w->label, WindowEvent{active ? WindowEventKind::FocusIn : WindowEventKind::FocusOut, {}});
}

// Only our page may be loaded; links for the URL opener go there; nothing
// else may replace the page (and with it the user's tabs).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav_decision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav_decision);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string u = uri ? uri : "";
  // The page itself loads (or reloads); a link or form that points at it
  // would only reload it and lose the open tabs.
  WebKitNavigationType nav = webkit_navigation_action_get_navigation_type(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && u == rt().cfg.page_url &&
      nav != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && nav != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED &&
      nav != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (webkit_navigation_action_is_user_gesture(action) && nav == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      is_openable_url(u)) {
    open_url_on_main(u);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// alert/confirm/prompt of the page never open a native dialog.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  return TRUE;
}

// An editor window's taskbar entry and switcher name the document the page
// shows ("notes.md — Nubo"); viewer and AI panel windows keep their own titles.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->label != "main" && !w->label.starts_with("file-")) return;
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(w->window, title);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<Win*>(data)->page_crashed = true;
}

void send_drop(Win* w) {
  std::vector<std::string> paths = std::move(w->drag_paths);
  w->drag_paths.clear();
  w->drop_wanted = false;
  if (!paths.empty() && rt().hooks.window_event)
    rt().hooks.window_event(w->label, WindowEvent{WindowEventKind::Drop, std::move(paths)});
}

// A new drag forgets what an earlier one left behind.
void track_drag(Win* w, GdkDragContext* ctx) {
  if (w->drag_ctx == ctx) return;
  w->drag_ctx = ctx;
  w->drag_paths.clear();
  w->drop_wanted = false;
}

// The view asks for a drag's data as soon as it enters, so the data alone
// is no drop: it is kept until the files are released over the window.
void on_drag_data_received(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint,
                           guint, gpointer data) {
  auto* w = static_cast<Win*>(data);
  track_drag(w, ctx);
  // The view may fetch other forms of the data too; only the file list counts.
  gchar** uris = gtk_selection_data_get_uris(sel);
  if (!uris) return;
  std::vector<std::string> paths;
  for (gchar** u = uris; *u; ++u) {
    GStr path(g_filename_from_uri(*u, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  w->drag_paths = std::move(paths);
  if (w->drop_wanted) send_drop(w);
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* ctx, gint, gint, guint, gpointer data) {
  track_drag(static_cast<Win*>(data), ctx);
  return FALSE;  // the view goes on with its own handling
}

// Runs before the view's own handler, which ends the signal.
gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint, gint, guint, gpointer data) {
  auto* w = static_cast<Win*>(data);
  track_drag(w, ctx);
  if (!w->drag_paths.empty()) send_drop(w);
  else w->drop_wanted = true;
  return FALSE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // New-window requests: web links go to the URL opener; nothing else opens.
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (uri && is_openable_url(uri) && webkit_navigation_action_is_user_gesture(action)) open_url_on_main(uri);
  return nullptr;
}

// The installed theme icon when there is one, else the embedded picture.
void set_icon(GtkWindow* window) {
  const std::string& name = rt().cfg.app_id;
  if (!name.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
    gtk_window_set_icon_name(window, name.c_str());
    return;
  }
  if (rt().cfg.icon_png.empty()) return;
  GObj<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(rt().cfg.icon_png.data()),
                          rt().cfg.icon_png.size(), nullptr);
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, pb);
}

}  // namespace

Win* find_window(const std::string& label) {
  auto it = rt().windows.find(label);
  return it == rt().windows.end() ? nullptr : it->second;
}

Win* find_window_by_view(WebKitWebView* view) {
  for (auto& [label, w] : rt().windows)
    if (w->view == view) return w;
  return nullptr;
}

namespace {

// The pages' background colours (their --bg): dark and light.
constexpr GdkRGBA kDarkBackground{0x0d / 255.0, 0x11 / 255.0, 0x17 / 255.0, 1.0};
constexpr GdkRGBA kLightBackground{1.0, 1.0, 1.0, 1.0};

std::string theme_file() {
  return std::string(g_get_user_data_dir()) + "/" + rt().cfg.app_id + "/theme";
}

}  // namespace

void set_view_background(Win* w, bool dark) {
  webkit_web_view_set_background_color(w->view, dark ? &kDarkBackground : &kLightBackground);
}

bool expected_dark() {
  g_autofree gchar* text = nullptr;
  if (g_file_get_contents(theme_file().c_str(), &text, nullptr, nullptr)) {
    if (std::string_view(text) == "dark") return true;
    if (std::string_view(text) == "light") return false;
  }
  return rt().desktop_dark;
}

void remember_theme(bool dark) {
  const std::string path = theme_file();
  const std::string want = dark ? "dark" : "light";
  g_autofree gchar* old = nullptr;
  if (g_file_get_contents(path.c_str(), &old, nullptr, nullptr) && want == old) return;
  g_mkdir_with_parents((std::string(g_get_user_data_dir()) + "/" + rt().cfg.app_id).c_str(), 0700);
  g_file_set_contents(path.c_str(), want.c_str(), -1, nullptr);
}

WebKitWebView* new_page_view(const WindowSpec& spec) {
  GObj<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  const char* allow[] = {"nubo://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      fill_label(rt().bridge_script, spec.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm.get(), script);
  webkit_user_script_unref(script);
  connect_fallback_channel(ucm.get(), spec.label);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", rt().context,
                                            "user-content-manager", ucm.get(),
                                            "is-controlled-by-automation", rt().automation ? TRUE : FALSE,
                                            nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Painted without the compositor: an editor's text needs no GPU layers, and
  // setting them up (a software GL on many machines) cost the first frame
  // about a fifth of a second.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // No white window while the page loads in the dark theme.
  const bool dark = spec.dark.value_or(expected_dark());
  webkit_web_view_set_background_color(view, dark ? &kDarkBackground : &kLightBackground);
  return view;
}

bool create_window_on_main(const WindowSpec& spec) {
  if (spec.label.empty() || find_window(spec.label)) return false;
  auto* w = new Win;
  w->label = spec.label;
  // The first window takes the view that start-up set loading.
  const bool preloaded = rt().first_view && spec.label == rt().cfg.first_window.label;
  if (preloaded) {
    w->view = rt().first_view;
    w->handed_to_automation = rt().first_view_handed;
    rt().first_view = nullptr;
  } else {
    w->view = new_page_view(spec);
  }

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, spec.title.c_str());
  // Both halves of WM_CLASS are the application identifier (GDK would make
  // the class "Org.…"), as the desktop entry's StartupWMClass.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(w->window, rt().cfg.app_id.c_str(), rt().cfg.app_id.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  const Area work = work_area_of(nullptr);
  int width, height;
  fit_size(spec.width, spec.height, work, 1, &width, &height);
  gtk_window_set_default_size(w->window, width, height);
  GdkGeometry geo{};
  fit_size(spec.min_width, spec.min_height, work, 0, &geo.min_width, &geo.min_height);
  gtk_window_set_geometry_hints(w->window, nullptr, &geo, GDK_HINT_MIN_SIZE);
  if (spec.centered) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  else if (spec.position) gtk_window_move(w->window, spec.position->first, spec.position->second);
  if (spec.background) {
    // What shows before the page paints: GTK 3 has no dark title bar per window.
    GdkRGBA bg;
    if (gdk_rgba_parse(&bg, spec.background->c_str())) webkit_web_view_set_background_color(w->view, &bg);
  }
  gtk_window_set_keep_above(w->window, spec.always_on_top);
  set_icon(w->window);

  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w->window), w->box);
  gtk_box_pack_end(GTK_BOX(w->box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
  rt().windows[w->label] = w;
  if (spec.menu) install_menu(w, *spec.menu);

  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(w->window, "notify::is-active", G_CALLBACK(on_active_changed), w);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(on_script_dialog), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "notify::title", G_CALLBACK(on_title_changed), w);
  g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
  g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
  g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create_web_view), w);

  gtk_application_add_window(rt().app, w->window);
  if (!preloaded) webkit_web_view_load_uri(w->view, rt().cfg.page_url.c_str());
  gtk_widget_show_all(GTK_WIDGET(w->window));
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  return true;
}

void destroy_window(Win* w) {
  w->closing = true;
  gtk_widget_destroy(GTK_WIDGET(w->window));
}

namespace {

gboolean close_timed_out(gpointer data) {
  auto* label = static_cast<std::string*>(data);
  Win* w = find_window(*label);
  if (!w) return G_SOURCE_REMOVE;
  // A page that is only slow (a busy machine) still gets to ask its
  // questions; only a hung or crashed one is closed without them.
  if (!w->page_crashed && webkit_web_view_get_is_web_process_responsive(w->view)) return G_SOURCE_CONTINUE;
  w->close_timeout = 0;
  destroy_window(w);
  return G_SOURCE_REMOVE;
}

void close_answered(GObject* view, GAsyncResult* res, gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  GErr e(err);
  Win* w = find_window(*label);
  if (!w) {
    if (v) g_object_unref(v);
    return;
  }
  bool page_decides = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  if (w->close_timeout) {
    g_source_remove(w->close_timeout);
    w->close_timeout = 0;
  }
  // The page answered: it destroys the window or keeps it open (it may ask
  // the user first, for as long as that takes).
  if (page_decides) return;
  destroy_window(w);
}

}  // namespace

// Asks the page first; closes when it has no say (no listener, crashed, or
// silent for a few seconds).
void request_close_on_main(Win* w) {
  if (w->page_crashed) {
    destroy_window(w);
    return;
  }
  if (w->close_timeout) return;  // already asking
  w->close_timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, kCloseAnswerTimeoutMs, close_timed_out,
                                        new std::string(w->label),
                                        [](gpointer p) { delete static_cast<std::string*>(p); });
  std::string js = "return !!(window.__NUBO__ && window.__NUBO__.__closeRequested(key));";
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "key", g_variant_new_string(rt().key.c_str()));
  webkit_web_view_call_async_javascript_function(w->view, js.c_str(), -1, g_variant_builder_end(&b),
                                                 nullptr, nullptr, nullptr, close_answered,
                                                 new std::string(w->label));
}

bool emit_on_main(Win* w, const std::string& event, const std::string& payload_json) {
  if (!w || w->page_crashed) return false;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "key", g_variant_new_string(rt().key.c_str()));
  g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(
      w->view, "window.__NUBO__ && window.__NUBO__.__dispatch(key, name, payload);", -1,
      g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace nubo::shell
