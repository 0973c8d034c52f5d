/*
 * Opens viewer windows and passes content to them. Opening stores the content under a fresh label
 * before the window exists; a take_viewer_content call from that window then finds it by the
 * caller's own label and removes it. Later changes skip this pending map and go as an event
 * straight to a viewer window named by its label.
 */
#include "workspace/viewer.h"

#include "app/windows.h"

namespace nubo {

namespace {

using Queue = std::map<std::string, std::string>;

constexpr int kViewerWidth = 960;
constexpr int kViewerHeight = 720;
constexpr int kViewerMinWidth = 360;
constexpr int kViewerMinHeight = 280;

Reply open_viewer_window(App& app, const Caller&, const json& args) {
  WindowState& ws = app.windows;
  const std::string label = next_window_label(ws, kViewerPrefix);
  // Stored before create_window, so the content is already there however early the new page asks
  // for it.
  ws.pending_viewer_content.with([&](Queue& m) { m[label] = arg_str(args, "content"); });
  shell::WindowSpec spec;
  spec.label = label;
  spec.title = "Nubo Viewer";
  spec.width = kViewerWidth;
  spec.height = kViewerHeight;
  spec.min_width = kViewerMinWidth;
  spec.min_height = kViewerMinHeight;
  spec.centered = true;  // no menu: a viewer has no menu bar
  if (!app.shell.create_window(spec)) {
    // No window will ever take it.
    ws.pending_viewer_content.with([&](Queue& m) { m.erase(label); });
    return std::unexpected(std::string("无法创建窗口: ") + label);
  }
  return json(label);
}

Reply take_viewer_content(App& app, const Caller& caller, const json&) {
  return app.windows.pending_viewer_content.with([&](Queue& m) -> json {
    auto it = m.find(caller.label);
    // Null for a window with nothing waiting, which includes a second call, because the first
    // erases the entry.
    if (it == m.end()) return nullptr;
    json content = std::move(it->second);
    m.erase(it);
    return content;
  });
}

// Only viewer windows take updates: any other page would be handed markup
// it never asked for.
Reply emit_viewer_update(App& app, const Caller&, const json& args) {
  const std::string target = arg_str(args, "target");
  // The reply is false, not an error, when the label lacks the prefix or no such window exists.
  if (!target.starts_with(kViewerPrefix) || !app.shell.window_exists(target)) return json(false);
  (void)app.shell.emit_to(target, "viewer-update", json(arg_str(args, "content")));
  return json(true);
}

}  // namespace

std::vector<CommandRow> viewer_command_rows() {
  using enum ArgType;
  return {
      {"open_viewer_window", {{"content", String}}, Runs::Task, open_viewer_window},
      {"take_viewer_content", {}, Runs::MainThread, take_viewer_content},
      {"emit_viewer_update", {{"target", String}, {"content", String}}, Runs::MainThread, emit_viewer_update},
  };
}

}  // namespace nubo
