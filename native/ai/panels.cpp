#include "ai/panels.h"

#include <set>
#include <string>

namespace nubo {

namespace {

constexpr std::string_view kAiPanelPrefix = "ai-panel-";
// Long enough for the focus gain of another window of ours to follow a loss.
constexpr unsigned kFocusSettleMs = 150;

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

void focus_loss_check(App& app, std::uint64_t generation) {
  if (app.windows.focus_generation.load() != generation) return;
  for (const std::string& label : app.shell.window_labels()) {
    if (app.shell.has_focus(label)) return;
  }
  apply_ai_panels_on_top(app, false);
}

void arm_focus_loss_timer(App& app) {
  WindowState& ws = app.windows;
  if (!app.shell.run_after || ws.focus_timer_pending.exchange(true)) return;
  const std::uint64_t generation = ws.focus_generation.load();
  app.shell.run_after(kFocusSettleMs, [&app, generation] {
    WindowState& w = app.windows;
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

}  // namespace nubo
