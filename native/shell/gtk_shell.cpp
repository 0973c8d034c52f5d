// The running shell: GtkApplication (single instance over the session bus),
// the web context, the services record, the task runtime.
#include "shell/gtk_shell.h"

#include <gio/gio.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "shell/font_stacks.h"
#include "shell/gobj.h"
#include "shell/main_thread.h"
#include "shell/request_check.h"
#include "shell/shell_internal.h"
#include "shell/arg_decode.h"
#include "shell/work_area.h"

namespace nubo::shell {

namespace {

// run() sets this before anything else, because run_on_main() relies on it through
// on_main_thread(). Until then it equals no running thread's id, so every caller would post its
// work and wait for a main loop.
std::thread::id g_main_id;

// The included text is the array's initialiser. It stays constant; run() fills the key and font
// markers in a copy held by the runtime record.
const char kBridgeScript[] =
#include "bridge_script.inc"
    ;

// Returns 32 bytes from the kernel's random source as 64 lowercase hex characters.
std::string random_key() {
  unsigned char buf[32];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop counts
  // what has arrived and asks again for the rest. Only positive results advance the count, which
  // keeps a -1 out of the unsigned sum.
  while (got < sizeof buf) {
    ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
    if (n <= 0) continue;
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : buf) {
    // High half first, then low: the byte 0xA7 becomes "a7".
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

// Replaces every occurrence of the marker and returns the changed copy; without an occurrence the
// script comes back as it was. Each search starts from the beginning again, so the value must not
// contain the marker, or the loop would never end.
std::string with_marker(std::string script, const std::string& marker, const std::string& value) {
  for (size_t p; (p = script.find(marker)) != std::string::npos;) script.replace(p, marker.size(), value);
  return script;
}

}  // namespace

// Built on the first call and shared by the whole shell. The window map in it is read on the main
// thread, which is why the services go through run_on_main().
ShellRuntime& rt() {
  static ShellRuntime r;
  return r;
}

bool on_main_thread() { return std::this_thread::get_id() == g_main_id; }

// The function moves to the heap because it must outlive this call. GLib runs it once and then
// calls the destroy notifier, which deletes it. A caller that already owns the default main
// context has it run before this returns; from another thread it is queued.
void post_to_main(std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// One detached thread for each task: nobody joins it or collects a result, and an exception that
// leaves the task ends the process.
void spawn_task(std::function<void()> task) { std::thread(std::move(task)).detach(); }

bool is_openable_url(const std::string& url) {
  GStr scheme(g_uri_parse_scheme(url.c_str()));
  if (!scheme) return false;
  std::string s = scheme.get();
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

// Repeats the check so that no caller can launch another scheme by skipping it. A refused URL is
// dropped silently here; callers that must report a refusal test the URL first.
void open_url_on_main(const std::string& url) {
  if (!is_openable_url(url)) return;
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// The work area of the monitor that shows `w` (the primary or first one
// before the window is mapped).
Area work_area_of(Win* w) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {0, 0, kDefaultWidth, kDefaultHeight};
  // A window has no GdkWindow until it is realized, and `w` itself may be null; both cases go on
  // to the primary monitor.
  GdkWindow* gw = w ? gtk_widget_get_window(GTK_WIDGET(w->window)) : nullptr;
  GdkMonitor* mon = gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
  // A display may name no primary monitor, hence the further step to monitor 0 and at last to the
  // default size at the origin.
  if (!mon) mon = gdk_display_get_primary_monitor(display);
  if (!mon && gdk_display_get_n_monitors(display) > 0) mon = gdk_display_get_monitor(display, 0);
  if (!mon) return {0, 0, kDefaultWidth, kDefaultHeight};
  GdkRectangle r;
  gdk_monitor_get_workarea(mon, &r);
  return {r.x, r.y, r.width, r.height};
}

namespace {

using nlohmann::json;

// The bridge object's operations on its own window, decoded like commands.
struct WindowOp {
  // A view into a string literal of the table below, so it needs no storage of its own.
  std::string_view name;
  std::vector<ArgSpec> args;
  std::function<CommandReply(Win*, const json&)> run;
};

// Throws when the key is missing or not a number. run_window_op() decodes the arguments against
// the operation's specs before it runs the operation.
double num_arg(const json& a, const char* k) { return a.at(k).get<double>(); }

// The table is built once, on the first call, and outlives it. The lambdas therefore capture
// `done` by copy; a reference would dangle as soon as this function returned.
const std::vector<WindowOp>& window_ops() {
  using enum ArgType;
  auto done = [] { return CommandReply(nullptr); };
  static const std::vector<WindowOp> ops = {
      {"__window_close", {}, [=](Win* w, const json&) { request_close_on_main(w); return done(); }},
      {"__window_destroy", {}, [=](Win* w, const json&) { destroy_window(w); return done(); }},
      // The page kept the window.
      {"__window_close_cancelled", {}, [=](Win*, const json&) { return done(); }},
      {"__window_set_size", {{"width", Number}, {"height", Number}},
       [=](Win* w, const json& a) {
         int width, height;
         fit_size(num_arg(a, "width"), num_arg(a, "height"), work_area_of(w), 1, &width, &height);
         gtk_window_resize(w->window, width, height);
         return done();
       }},
      {"__window_set_min_size", {{"width", Number}, {"height", Number}},
       [=](Win* w, const json& a) {
         // Zeroed, since only the two minimum fields are filled; the GDK_HINT_MIN_SIZE mask tells
         // GTK to read just those.
         GdkGeometry geo{};
         fit_size(num_arg(a, "width"), num_arg(a, "height"), work_area_of(w), 0, &geo.min_width, &geo.min_height);
         gtk_window_set_geometry_hints(w->window, nullptr, &geo, GDK_HINT_MIN_SIZE);
         return done();
       }},
      {"__window_set_fullscreen", {{"on", Bool}},
       [=](Win* w, const json& a) {
         if (a.at("on").get<bool>()) gtk_window_fullscreen(w->window);
         else gtk_window_unfullscreen(w->window);
         return done();
       }},
      // The page's theme: the view's background until it paints, here and
      // in the windows of later runs.
      {"__window_set_theme", {{"dark", Bool}},
       [=](Win* w, const json& a) {
         const bool dark = a.at("dark").get<bool>();
         set_view_background(w, dark);
         remember_theme(dark);
         return done();
       }},
      {"__window_is_fullscreen", {},
       [](Win* w, const json&) {
         GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
         // A window that is not realized yet has no state to ask for and counts as not fullscreen.
         bool fs = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN);
         return CommandReply(fs);
       }},
      {"__window_start_dragging", {},
       [=](Win* w, const json&) {
         // The call comes from the page's script with no GDK event attached, so the pointer
         // position is asked of the seat. The drag is begun as if with button 1, at the current
         // time.
         GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
         gint x = 0, y = 0;
         if (seat) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
         gtk_window_begin_move_drag(w->window, 1, x, y, GDK_CURRENT_TIME);
         return done();
       }},
      {"__open_url", {{"url", String}},
       [=](Win*, const json& a) {
         const std::string& url = a.at("url").get_ref<const std::string&>();
         // Tested here as well, so that the page gets a rejection; open_url_on_main() alone would
         // ignore the URL and the call would look successful.
         if (!is_openable_url(url)) return CommandReply(std::unexpected(std::string("refused: not a web or mail link")));
         open_url_on_main(url);
         return done();
       }},
  };
  return ops;
}

// The checks run in order: name, arguments, window. A wrong name or argument is thus reported even
// when the window is gone.
CommandReply run_window_op(const std::string& label, const std::string& name, const json& args) {
  auto op = std::find_if(window_ops().begin(), window_ops().end(), [&](const WindowOp& o) { return o.name == name; });
  if (op == window_ops().end()) return std::unexpected("unknown command " + name);
  if (auto err = decode_args(name, op->args, args)) return std::unexpected(*err);
  Win* w = find_window(label);
  // The window may have closed while the call was on its way. That counts as success with a null
  // reply, not as an error.
  if (!w) return nlohmann::ordered_json(nullptr);
  return op->run(w, args);
}

void dispatch_call(const std::string& label, const std::string& name, const std::string& body,
                   CommandResponder respond) {
  // An empty body means no arguments and becomes {}. The false turns exceptions off, so that
  // malformed text yields a discarded value, which is answered just below.
  json args = body.empty() ? json::object() : json::parse(body, nullptr, false);
  if (args.is_discarded()) {
    respond(std::unexpected("invalid args for command " + name + ": malformed JSON"));
    return;
  }
  // The "__" prefix is reserved for the shell: such a name never reaches the program's hook, so a
  // program command must not begin with it.
  if (name.rfind("__", 0) == 0) {
    respond(run_window_op(label, name, args));
    return;
  }
  // The hook takes a copy of the responder and may answer later. By returning true it takes on the
  // duty to answer; false, or no hook at all, means that the shell rejects the call here.
  if (!rt().hooks.command || !rt().hooks.command(label, name, std::move(args), respond))
    respond(std::unexpected("unknown command " + name));
}

}  // namespace

// Shell-internal calls from the bridge object (its own-window operations),
// then the program's commands. Nothing a call holds can end the process:
// whatever a handler throws becomes the call's rejection.
void handle_call(const std::string& label, const std::string& name, const std::string& body,
                 CommandResponder respond) {
  try {
    // The responder is passed as a copy, so one is left for the handler below. This covers what is
    // thrown before dispatch_call() returns, not work that a command carries on with afterwards.
    dispatch_call(label, name, body, respond);
  } catch (const std::exception& e) {
    respond(std::unexpected("invalid call " + name + ": " + e.what()));
  }
}

namespace {

// Most services look the window up and use it inside one run_on_main() call, so it cannot go away
// between the two steps. They can be called from any thread, but a worker waits for the main loop:
// the main thread must not itself be waiting for that worker.
void fill_services(Shell& s) {
  // Capturing by reference is enough here and below, because run_on_main() returns only after the
  // lambda has run.
  s.create_window = [](const WindowSpec& spec) { return run_on_main([&] { return create_window_on_main(spec); }); };
  s.window_exists = [](const std::string& l) { return run_on_main([&] { return find_window(l) != nullptr; }); };
  s.window_labels = [] {
    return run_on_main([] {
      std::vector<std::string> out;
      for (auto& [l, w] : rt().windows) out.push_back(l);
      return out;
    });
  };
  // Wraps a window action as a service: it gives false for an unknown label, otherwise runs the
  // action and gives true. The action is captured by copy, as the service outlives this function.
  auto with_win = [](std::function<void(Win*)> f) {
    return [f](const std::string& l) {
      return run_on_main([&] {
        Win* w = find_window(l);
        if (!w) return false;
        f(w);
        return true;
      });
    };
  };
  s.show = with_win([](Win* w) { gtk_widget_show(GTK_WIDGET(w->window)); });
  s.unminimize = with_win([](Win* w) { gtk_window_deiconify(w->window); });
  s.focus = with_win([](Win* w) { gtk_window_present(w->window); });
  s.request_close = with_win([](Win* w) { request_close_on_main(w); });
  s.destroy = with_win([](Win* w) { destroy_window(w); });
  s.has_focus = [](const std::string& l) {
    return run_on_main([&] {
      Win* w = find_window(l);
      return w && gtk_window_is_active(w->window);
    });
  };
  s.outer_position = [](const std::string& l) {
    return run_on_main([&]() -> std::optional<std::pair<int, int>> {
      Win* w = find_window(l);
      if (!w) return std::nullopt;
      int x = 0, y = 0;
      gtk_window_get_position(w->window, &x, &y);
      // GTK works in logical pixels; the callers expect physical ones.
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
      // At scale 2 a logical position of (100, 50) is returned as (200, 100).
      return std::pair{x * scale, y * scale};
    });
  };
  s.scale_factor = [](const std::string& l) {
    return run_on_main([&]() -> std::optional<double> {
      Win* w = find_window(l);
      if (!w) return std::nullopt;
      return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w->window)));
    });
  };
  s.set_always_on_top = [](const std::string& l, bool on) {
    return run_on_main([&] {
      Win* w = find_window(l);
      if (!w) return false;
      gtk_window_set_keep_above(w->window, on);
      return true;
    });
  };
  s.set_menu = [](const std::string& l, const MenuDesc& m) {
    return run_on_main([&] {
      Win* w = find_window(l);
      if (!w) return false;
      install_menu(w, m);
      return true;
    });
  };
  // Returns at once. The timeout belongs to the default main context, so `fn` runs on the main
  // thread whichever thread asked, once, and is then deleted by the destroy notifier.
  s.run_after = [](unsigned ms, std::function<void()> fn) {
    auto* task = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer p) {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  };
  s.set_app_menu = [](const MenuDesc& m) {
    // Windows get their bars one by one (set_menu, or their spec): viewer
    // and AI panel windows have none.
    return run_on_main([&] {
      rt().app_menu = m;
      return true;
    });
  };
  s.emit_to = [](const std::string& l, const std::string& ev, const nlohmann::json& payload) {
    // Serialised on the calling thread, so the main thread is handed finished text.
    std::string text = dump_json(payload);
    return run_on_main([&] { return emit_on_main(find_window(l), ev, text); });
  };
  s.emit_all = [](const std::string& ev, const nlohmann::json& payload) {
    // One serialisation serves all the windows.
    std::string text = dump_json(payload);
    run_on_main([&] {
      for (auto& [l, w] : rt().windows) emit_on_main(w, ev, text);
    });
  };
  s.run_dialog = [](const DialogRequest& req) { return run_dialog_blocking(req); };
  s.print_window = [](const std::string& l) {
    std::string label = l;
    return run_on_main([label] {
      if (!find_window(label)) return false;
      // The print dialog blocks until it is closed, so it is started from an idle callback and the
      // caller is not held up meanwhile. True means that the window existed and the dialog was
      // queued, not that anything was printed.
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer p) -> gboolean {
            // Looked up again by label: the window may have closed before the idle callback ran,
            // and a kept pointer would then dangle.
            Win* w = find_window(*static_cast<std::string*>(p));
            if (w) {
              GObj<WebKitPrintOperation> op(webkit_print_operation_new(w->view));
              webkit_print_operation_run_dialog(op.get(), w->window);
            }
            return G_SOURCE_REMOVE;
          },
          new std::string(label), [](gpointer p) { delete static_cast<std::string*>(p); });
      return true;
    });
  };
  s.open_url = [](const std::string& url) {
    // Checked on the calling thread, so a refusal is known at once. True says only that the launch
    // was handed on.
    if (!is_openable_url(url)) return false;
    std::string u = url;
    post_to_main([u] { open_url_on_main(u); });
    return true;
  };
}

// The desktop's colour-scheme preference (Settings portal), so that the
// page's prefers-color-scheme follows it.
void apply_desktop_color_scheme() {
  GErr err;
  GError* e = nullptr;
  GObj<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e));
  err.reset(e);
  if (!bus) return;
  // GLib expects an empty error pointer before each call, and the earlier error now belongs to
  // `err`.
  e = nullptr;
  // This call blocks start-up, so it waits at most 500 milliseconds and does not ask the bus to
  // start the portal.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &e);
  err.reset(e);
  if (!reply) return;
  GVariant* v = nullptr;
  g_variant_get(reply, "(v)", &v);
  // The value can arrive wrapped in more than one variant. Each round takes the inner value before
  // it releases the outer one, so that exactly one reference is held at the end.
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(v);
    // Only 1 counts as dark; with 0, 2 or any other number the light theme is set.
    rt().desktop_dark = scheme == 1;
    if (GtkSettings* gs = gtk_settings_get_default())
      g_object_set(gs, "gtk-application-prefer-dark-theme", scheme == 1 ? TRUE : FALSE, nullptr);
  }
  if (v) g_variant_unref(v);
  g_variant_unref(reply);
}

// Each window and the start-up view carry a flag, so none is handed out twice. With nothing left
// the session gets null.
GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
  // Hand the automation session the first window it has not had yet.
  for (auto& [l, w] : rt().windows) {
    if (!w->handed_to_automation) {
      w->handed_to_automation = true;
      return GTK_WIDGET(w->view);
    }
  }
  // The session can ask before the first window is made around the view
  // that start-up set loading: that view is the one it gets.
  if (rt().first_view && !rt().first_view_handed) {
    rt().first_view_handed = true;
    return GTK_WIDGET(rt().first_view);
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, rt().cfg.product_name.c_str());
  webkit_application_info_set_version(info, 2, 4, 0);
  webkit_automation_session_set_application_info(session, info);
  // The session holds its own reference to the info.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

std::string user_data_dir(const std::string& app_id) {
  return std::string(g_get_user_data_dir()) + "/" + app_id;
}

// The web context and the first window's view, loading its page: its web
// process starts while the single-instance check runs.
void prepare_first_view() {
  std::string data = user_data_dir(rt().cfg.app_id);
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + rt().cfg.app_id + "/webkit";
  GObj<WebKitWebsiteDataManager> dm(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
      cache.c_str(), nullptr)));
  // The context keeps its own reference to the data manager, so the local one may go at the end of
  // this function.
  rt().context = webkit_web_context_new_with_website_data_manager(dm.get());
  // This model turns WebKit's cache off, which lowers memory use.
  webkit_web_context_set_cache_model(rt().context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(rt().context);
  if (rt().automation) {
    webkit_web_context_set_automation_allowed(rt().context, TRUE);
    g_signal_connect(rt().context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  apply_desktop_color_scheme();
  rt().first_view = new_page_view(rt().cfg.first_window);
  webkit_web_view_load_uri(rt().first_view, rt().cfg.page_url.c_str());
}

bool started = false;

void start_first_instance() {
  // Another local command-line signal must not make a second main window or run setup again.
  if (started) return;
  started = true;
  if (!create_window_on_main(rt().cfg.first_window)) {
    std::fprintf(stderr, "nubo: the main window could not be created\n");
    g_application_quit(G_APPLICATION(rt().app));
    return;
  }
  // Order matters: the first window exists before held requests are served, and setup comes last,
  // so the program finds both in place.
  rt().serving = true;
  serve_held_requests();
  if (rt().hooks.setup) {
    auto ok = rt().hooks.setup();
    if (!ok) {
      std::fprintf(stderr, "nubo: setup failed: %s\n", ok.error().c_str());
      // Ends the process at once with status 1, without going back to the main loop.
      std::exit(1);
    }
  }
}

// Runs in the first instance, both for its own launch and for those that later processes forward.
// The return value becomes the exit status of the launch concerned.
int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer) {
  if (!g_application_command_line_get_is_remote(cl)) {
    start_first_instance();
    return 0;
  }
  // A later launch: its arguments and working folder, routed off the main
  // thread like any hand-over.
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cl, &argc);
  // Copied, because the array is freed on the next line and the thread outlives this handler. The
  // folder's text belongs to `cl` and is copied for the same reason.
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cl);
  std::string dir = cwd ? cwd : "";
  if (rt().hooks.second_launch) {
    // The thread gets its own copy of the hook and so does not read the runtime record.
    auto hook = rt().hooks.second_launch;
    std::thread([hook, args = std::move(args), dir] { hook(args, dir); }).detach();
  }
  return 0;
}

// GLib shares one session connection within the process; only the reference taken here is
// released.
bool session_bus_available() {
  GError* e = nullptr;
  GObj<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e));
  GErr err(e);
  return bus != nullptr;
}

}  // namespace

int run(Shell& shell, const RunConfig& cfg, const Hooks& hooks, int argc, char** argv) {
  g_main_id = std::this_thread::get_id();
  rt().cfg = cfg;
  rt().hooks = hooks;
  rt().automation = cfg.automation;
  rt().key = random_key();
  // First of two fillings: the key goes in now, the font stacks once their lookup has finished.
  rt().bridge_script = with_marker(kBridgeScript, "@KEY@", rt().key);
  // Asked of fontconfig while GTK starts; the first view's script needs it.
  auto fonts = std::async(std::launch::async, font_stacks_json, cfg.font_stacks);
  fill_services(shell);
  // Produced on another thread while GTK and WebKit start. The future stays in the runtime record
  // for later use.
  if (cfg.page_html) rt().page_pending = std::async(std::launch::async, cfg.page_html);

  // The program name is the application identifier, as the desktop entry's
  // StartupWMClass says: the taskbar then finds the entry's icon and groups
  // the windows under it (each window's class is set where it is made).
  g_set_prgname(cfg.app_id.c_str());
  g_set_application_name(cfg.product_name.c_str());
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "构建 Nubo 应用失败: cannot open the display\n");
    // The font lookup's future comes from std::async, so its destructor waits for the lookup even
    // on this early return.
    return 1;
  }
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Without a session bus each launch runs alone.
  if (!session_bus_available()) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  GObj<GtkApplication> app(gtk_application_new(cfg.app_id.c_str(), flags));
  // A borrowed pointer: the local `app` owns the application until run() returns.
  rt().app = app.get();
  g_signal_connect(app.get(), "command-line", G_CALLBACK(on_command_line), nullptr);
  g_application_set_inactivity_timeout(G_APPLICATION(app.get()), 0);
  // Waits for the font lookup. The marker takes in the word null behind the comment, so the whole
  // expression is replaced by the JSON.
  rt().bridge_script = with_marker(rt().bridge_script, "/*@FONTS@*/null", fonts.get());
  prepare_first_view();
  // The single-instance check happens in here. In a later launch the command line goes to the
  // first instance, and on_command_line() runs there instead of in this process.
  int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
  return status;
}

}  // namespace nubo::shell
