/*
 * Manages the floating AI panel windows: opening or reusing them, handing them their text, sending
 * edits back and keeping them above other windows while the application has focus. A new panel's
 * payload waits in shared window state until its page fetches it, while a reused panel gets it as
 * an event. Each panel is tied to the window that last opened it, and its edits go there. Stacking
 * changes reach only panels whose page has reported itself loaded. A loss of focus is acted on
 * after a short delay, and a generation number tells whether the focus state moved on in the
 * meantime.
 */
#include "ai/panels.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "app/windows.h"

namespace nubo {

namespace {

// This prefix is how panels are told from other windows: new labels are built with it, and
// counting, stacking and marking all test for it.
constexpr std::string_view kAiPanelPrefix = "ai-panel-";
// Long enough for the focus gain of another window of ours to follow a loss.
constexpr unsigned kFocusSettleMs = 150;
constexpr int kPanelWidth = 380;
constexpr int kPanelHeight = 200;
constexpr int kPanelMinWidth = 300;
constexpr int kPanelMinHeight = 120;
// Added to the main window's position before the division by the scale factor, unlike the cascade
// step, which is added after it.
constexpr int kBesideMain = 96;
constexpr int kCascadeStep = 36;
constexpr int kCascadeLength = 6;
constexpr int kNoMainPosition = 120;
constexpr const char* kPanelTitle = "Nubo AI";
constexpr const char* kCreateFailed = "创建 AI 窗口失败";
constexpr const char* kNotOwnLabel = "只能标记调用它的 AI 窗口自己";

bool any_focused(App& app) {
  for (const std::string& label : app.shell.window_labels()) {
    if (app.shell.has_focus(label)) return true;
  }
  return false;
}

// Overwrites an earlier opener, so a reused panel sends its edits to the window that asked last.
void set_opener(App& app, const std::string& panel, const std::string& opener) {
  app.windows.ai_panel_openers.with([&](auto& m) { m[panel] = opener; });
}

// The marked panel, when it still exists; a gone mark is cleared.
std::optional<std::string> live_main_panel(App& app) {
  std::optional<std::string> marked = app.windows.main_ai_panel.get();
  if (!marked) return std::nullopt;
  // `marked` is a copy, so the reset below compares again and leaves alone a mark that was set in
  // the meantime.
  if (app.shell.window_exists(*marked)) return marked;
  app.windows.main_ai_panel.with([&](std::optional<std::string>& m) {
    if (m == marked) m.reset();
  });
  return std::nullopt;
}

// With a live marked panel the text goes there and no window is created. Otherwise a new panel is
// made. Both ways reply with the label of the panel used.
Reply open_ai_panel(App& app, const Caller& caller, const json& args) {
  const std::string payload = arg_str(args, "payload");
  const bool dark = arg_bool(args, "dark");
  if (std::optional<std::string> marked = live_main_panel(app)) {
    set_opener(app, *marked, caller.label);
    app.shell.show(*marked);
    // A minimized panel would get the passage unseen.
    app.shell.unminimize(*marked);
    app.shell.focus(*marked);
    app.shell.emit_to(*marked, "ai-panel-payload", json(payload));
    return json(*marked);
  }
  const std::string label = next_window_label(app.windows, kAiPanelPrefix);
  // Queued before the window exists, so its page always finds it.
  app.windows.pending_ai_payloads.with([&](auto& m) { m[label] = payload; });
  // Recorded before the window exists, like the payload, so the panel's first edit already finds
  // its target.
  set_opener(app, label, caller.label);
  shell::WindowSpec spec;
  spec.label = label;
  spec.title = kPanelTitle;
  spec.width = kPanelWidth;
  spec.height = kPanelHeight;
  spec.min_width = kPanelMinWidth;
  spec.min_height = kPanelMinHeight;
  spec.centered = false;
  // Worked out before the window is created, so the new panel does not count itself in the
  // cascade.
  spec.position = ai_panel_position(app);
  spec.always_on_top = true;
  spec.dark = dark;
  spec.background = dark ? "#0d1117" : "#ffffff";
  // On failure both entries made for this label are taken back, as no page will ever come to
  // collect them.
  if (!app.shell.create_window(spec)) {
    app.windows.pending_ai_payloads.with([&](auto& m) { m.erase(label); });
    app.windows.ai_panel_openers.with([&](auto& m) { m.erase(label); });
    return std::unexpected(std::string(kCreateFailed));
  }
  return json(label);
}

// Hands the payload over once: it is removed as it is read, so a second call, or a panel with
// nothing queued, gets null.
Reply take_ai_panel_content(App& app, const Caller& caller, const json&) {
  std::optional<std::string> payload = app.windows.pending_ai_payloads.with([&](auto& m) {
    std::optional<std::string> out;
    auto it = m.find(caller.label);
    if (it != m.end()) {
      out = std::move(it->second);
      m.erase(it);
    }
    return out;
  });
  return payload ? json(*payload) : json(nullptr);
}

// Later stacking changes skip a panel until it is in this set. One that loads while panels are on
// top and a window has focus is therefore raised right here.
Reply ai_panel_loaded(App& app, const Caller& caller, const json&) {
  app.windows.loaded_ai_panels.with([&](std::set<std::string>& s) { s.insert(caller.label); });
  if (app.windows.ai_panels_on_top.load() && any_focused(app)) app.shell.set_always_on_top(caller.label, true);
  return json(nullptr);
}

Reply set_ai_panel_main(App& app, const Caller& caller, const json& args) {
  const std::string label = arg_str(args, "label");
  // A page marks only its own panel.
  if (label != caller.label || !label.starts_with(kAiPanelPrefix)) return std::unexpected(std::string(kNotOwnLabel));
  const bool on = arg_bool(args, "isMain");
  // Unmarking clears only the caller's own mark. If ai-panel-2 holds it, a late "not main" from
  // ai-panel-1 changes nothing.
  app.windows.main_ai_panel.with([&](std::optional<std::string>& m) {
    if (on) m = label;
    else if (m == label) m.reset();
  });
  return json(nullptr);
}

Reply is_ai_panel_main(App& app, const Caller&, const json& args) {
  const std::string label = arg_str(args, "label");
  // With no panel marked the comparison is false.
  return json(app.windows.main_ai_panel.get() == label);
}

// Replies false when the opener is unknown or its window is gone; otherwise the reply is the
// result of the emit.
Reply apply_ai_edit(App& app, const Caller& caller, const json& args) {
  std::optional<std::string> target = ai_panel_opener(app, caller.label);
  if (!target) return json(false);
  return json(app.shell.emit_to(*target, "apply-ai-edit", json(arg_str(args, "payload"))));
}

Reply set_ai_panels_on_top(App& app, const Caller& caller, const json& args) {
  const bool on = arg_bool(args, "onTop");
  WindowState& ws = app.windows;
  // The caller gets the opposite of the panels: it is pinned on top while they are lowered and
  // released when they may rise again.
  app.shell.set_always_on_top(caller.label, !on);
  if (!on) {
    app.shell.focus(caller.label);
    ws.ai_panels_on_top.store(false);
    // A focus-loss timer armed before this point sees a changed number and drops its check.
    ws.focus_generation.fetch_add(1);
    apply_ai_panels_on_top(app, false);
  } else {
    // The panels rise only if one of the application's windows has focus now, but the setting is
    // stored either way.
    apply_ai_panels_on_top(app, any_focused(app));
    ws.ai_panels_on_top.store(true);
  }
  return json(nullptr);
}


}  // namespace

void apply_ai_panels_on_top(App& app, bool on) {
  // Copy the set so that no lock is held while talking to the windows.
  std::set<std::string> loaded = app.windows.loaded_ai_panels.get();
  for (const std::string& label : app.shell.window_labels()) {
    if (label.starts_with(kAiPanelPrefix) && loaded.contains(label)) {
      app.shell.set_always_on_top(label, on);
    }
  }
}

// Lowers the panels only if the generation is still the one given and no window of the application
// has focus. Focus passing from one of its windows to another thus leaves them up.
void focus_loss_check(App& app, std::uint64_t generation) {
  if (app.windows.focus_generation.load() != generation) return;
  for (const std::string& label : app.shell.window_labels()) {
    if (app.shell.has_focus(label)) return;
  }
  apply_ai_panels_on_top(app, false);
}

void arm_focus_loss_timer(App& app) {
  WindowState& ws = app.windows;
  // At most one timer waits at a time; the exchange both tests and sets the flag. Without a
  // run_after hook nothing is armed.
  if (!app.shell.run_after || ws.focus_timer_pending.exchange(true)) return;
  const std::uint64_t generation = ws.focus_generation.load();
  app.shell.run_after(kFocusSettleMs, [&app, generation] {
    WindowState& w = app.windows;
    // Cleared first, since re-arming below would otherwise return at once on the pending flag.
    w.focus_timer_pending = false;
    if (w.focus_generation.load() == generation) {
      focus_loss_check(app, generation);
    } else if (w.focus_lost.load()) {
      // Focus moved on and was lost again while waiting: that loss gets a
      // full wait of its own.
      arm_focus_loss_timer(app);
    }
  });
}

// Places a panel beside the main window, shifted by the number of panels already open. With the
// main window at (200, 100), scale 2 and two panels, the base is (148, 98) and the result (220,
// 170). Without a main position the base is (120, 120).
std::pair<int, int> ai_panel_position(App& app) {
  double scale = 1.0;
  if (app.shell.scale_factor) {
    // A missing, zero or negative scale keeps 1.0, so the divisions below are always by a positive
    // number.
    if (auto s = app.shell.scale_factor(kMainLabel); s && *s > 0) scale = *s;
  }
  int k = 0;
  for (const std::string& label : app.shell.window_labels()) {
    if (label.starts_with(kAiPanelPrefix)) ++k;
  }
  // The shift starts over after six steps: a seventh panel, with six open, lands on the base
  // again.
  k %= kCascadeLength;
  std::pair<int, int> base{kNoMainPosition, kNoMainPosition};
  if (app.shell.outer_position) {
    if (auto pos = app.shell.outer_position(kMainLabel)) {
      base = {static_cast<int>(std::lround((pos->first + kBesideMain) / scale)),
              static_cast<int>(std::lround((pos->second + kBesideMain) / scale))};
    }
  }
  return {base.first + kCascadeStep * k, base.second + kCascadeStep * k};
}

// The recorded opener may have been closed since, so it is returned only while its window still
// exists.
std::optional<std::string> ai_panel_opener(App& app, const std::string& panel) {
  std::optional<std::string> opener = app.windows.ai_panel_openers.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(panel);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
  if (!opener || !app.shell.window_exists(*opener)) return std::nullopt;
  return opener;
}

std::vector<CommandRow> ai_panel_commands() {
  return {
      {"open_ai_panel", {{"payload", ArgType::String}, {"dark", ArgType::Bool}}, Runs::Task, open_ai_panel},
      {"take_ai_panel_content", {}, Runs::MainThread, take_ai_panel_content},
      {"ai_panel_loaded", {}, Runs::MainThread, ai_panel_loaded},
      {"set_ai_panel_main", {{"label", ArgType::String}, {"isMain", ArgType::Bool}}, Runs::MainThread,
       set_ai_panel_main},
      {"is_ai_panel_main", {{"label", ArgType::String}}, Runs::MainThread, is_ai_panel_main},
      {"apply_ai_edit", {{"payload", ArgType::String}}, Runs::MainThread, apply_ai_edit},
      {"set_ai_panels_on_top", {{"onTop", ArgType::Bool}}, Runs::MainThread, set_ai_panels_on_top},
  };
}

}  // namespace nubo
