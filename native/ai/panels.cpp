#include "ai/panels.h"

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace nubo {

namespace {

constexpr std::string_view kAiPanelPrefix = "ai-panel-";
// Long enough for the focus gain of another window of ours to follow a loss.
constexpr auto kFocusSettle = std::chrono::milliseconds(150);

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

void focus_loss_watcher(App& app, std::uint64_t generation) {
  std::this_thread::sleep_for(kFocusSettle);  // resumes after a signal
  focus_loss_check(app, generation);
}

}  // namespace nubo
