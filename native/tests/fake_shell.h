// A stand-in for the real shell, for code that needs windows without a
// display: windows are labels in a set, and every call is recorded. Like the
// real shell it may be called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace nubo::testing {

struct Emitted {
  std::string target;  // a label, or "*" for every window
  std::string event;
  nlohmann::json payload;
  bool operator==(const Emitted&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Emitted& e) {
  return os << e.target << " " << e.event << " " << e.payload.dump();
}

class FakeShell {
 public:
  // Fills `s` with this fake's services; `windows` exist from the start.
  explicit FakeShell(shell::Shell& s, std::set<std::string> windows = {"main"})
      : windows_(std::move(windows)) {
    s.create_window = [this](const shell::WindowSpec& spec) {
      std::function<void(const shell::WindowSpec&)> during;
      {
        std::lock_guard l(mu_);
        during = on_create_;
      }
      if (during) during(spec);
      std::lock_guard l(mu_);
      log("create " + spec.label);
      if (fail_create_) return false;
      windows_.insert(spec.label);
      created_.push_back(spec);
      return true;
    };
    s.window_exists = [this](const std::string& label) { return exists(label); };
    s.window_labels = [this] {
      std::lock_guard l(mu_);
      return std::vector<std::string>(windows_.begin(), windows_.end());
    };
    s.show = [this](const std::string& label) { return act("show", label); };
    s.unminimize = [this](const std::string& label) { return act("unminimize", label); };
    s.focus = [this](const std::string& label) { return act("focus", label); };
    s.has_focus = [this](const std::string& label) {
      std::lock_guard l(mu_);
      return focused_ == label;
    };
    s.outer_position = [this](const std::string& label) -> std::optional<std::pair<int, int>> {
      std::lock_guard l(mu_);
      if (!windows_.contains(label)) return std::nullopt;
      return position_;
    };
    s.scale_factor = [this](const std::string& label) -> std::optional<double> {
      std::lock_guard l(mu_);
      if (!windows_.contains(label)) return std::nullopt;
      return scale_;
    };
    s.set_always_on_top = [this](const std::string& label, bool on) {
      return act(on ? "on-top" : "off-top", label);
    };
    s.request_close = [this](const std::string& label) { return act("close", label); };
    s.destroy = [this](const std::string& label) {
      std::lock_guard l(mu_);
      log("destroy " + label);
      return windows_.erase(label) > 0;
    };
    s.set_menu = [this](const std::string& label, const shell::MenuDesc&) {
      return act("menu", label);
    };
    s.set_app_menu = [this](const shell::MenuDesc& m) {
      std::lock_guard l(mu_);
      log("app-menu");
      if (fail_app_menu_) return false;
      app_menu_ = m;
      return true;
    };
    s.emit_to = [this](const std::string& label, const std::string& event,
                       const nlohmann::json& payload) {
      std::lock_guard l(mu_);
      events_.push_back({label, event, payload});
      changed_.notify_all();
      return windows_.contains(label);
    };
    s.emit_all = [this](const std::string& event, const nlohmann::json& payload) {
      std::lock_guard l(mu_);
      events_.push_back({"*", event, payload});
      changed_.notify_all();
    };
    s.run_dialog = [this](const shell::DialogRequest& req) {
      std::lock_guard l(mu_);
      dialogs_.push_back(req);
      return dialog_answer_;
    };
    s.print_window = [this](const std::string& label) { return act("print", label); };
    s.run_after = [this](unsigned ms, std::function<void()> fn) {
      std::lock_guard l(mu_);
      timers_.push_back({ms, std::move(fn)});
    };
    s.open_url = [this](const std::string& url) {
      std::lock_guard l(mu_);
      log("open-url " + url);
      return true;
    };
  }

  FakeShell(const FakeShell&) = delete;
  FakeShell& operator=(const FakeShell&) = delete;

  void add_window(const std::string& label) {
    std::lock_guard l(mu_);
    windows_.insert(label);
  }
  void remove_window(const std::string& label) {
    std::lock_guard l(mu_);
    windows_.erase(label);
  }
  bool exists(const std::string& label) const {
    std::lock_guard l(mu_);
    return windows_.contains(label);
  }
  void set_focused(std::optional<std::string> label) {
    std::lock_guard l(mu_);
    focused_ = std::move(label);
  }
  // The main-loop timers armed and not yet run, by their delays.
  std::vector<unsigned> pending_timers() const {
    std::lock_guard l(mu_);
    std::vector<unsigned> out;
    for (const auto& t : timers_) out.push_back(t.first);
    return out;
  }
  // Runs the timers armed so far, as the main loop would once they are due.
  void fire_timers() {
    std::vector<std::pair<unsigned, std::function<void()>>> due;
    {
      std::lock_guard l(mu_);
      due.swap(timers_);
    }
    for (auto& t : due) t.second();
  }
  void set_app_menu_fails(bool fails) {
    std::lock_guard l(mu_);
    fail_app_menu_ = fails;
  }
  std::optional<shell::MenuDesc> app_menu() const {
    std::lock_guard l(mu_);
    return app_menu_;
  }
  // What every window reports as its outer position (none: unreadable) and scale.
  void set_geometry(std::optional<std::pair<int, int>> position, std::optional<double> scale) {
    std::lock_guard l(mu_);
    position_ = position;
    scale_ = scale;
  }
  void set_create_fails(bool fails) {
    std::lock_guard l(mu_);
    fail_create_ = fails;
  }
  // Runs while a window is being created, before it exists: what another
  // thread may do while the real shell creates it on the main thread.
  void set_on_create(std::function<void(const shell::WindowSpec&)> during) {
    std::lock_guard l(mu_);
    on_create_ = std::move(during);
  }
  void set_dialog_answer(std::optional<std::string> answer) {
    std::lock_guard l(mu_);
    dialog_answer_ = std::move(answer);
  }

  // Calls in order, each "<what> <label>": "create file-1", "show main",
  // "unminimize main", "focus main", "on-top ai-panel-1", "off-top ...",
  // "close file-1", "destroy ...", "menu ...", "app-menu", "print ...", "open-url ...".
  std::vector<std::string> calls() const {
    std::lock_guard l(mu_);
    return calls_;
  }
  std::vector<Emitted> events() const {
    std::lock_guard l(mu_);
    return events_;
  }
  std::vector<shell::WindowSpec> created() const {
    std::lock_guard l(mu_);
    return created_;
  }
  std::vector<shell::DialogRequest> dialogs() const {
    std::lock_guard l(mu_);
    return dialogs_;
  }
  // Forgets what was recorded so far (windows stay).
  void clear() {
    std::lock_guard l(mu_);
    calls_.clear();
    events_.clear();
    created_.clear();
    dialogs_.clear();
  }

  // Blocks until `call` has been made (by any thread).
  void wait_for_call(const std::string& call) const {
    std::unique_lock l(mu_);
    changed_.wait(l, [&] {
      for (const auto& c : calls_) {
        if (c == call) return true;
      }
      return false;
    });
  }

 private:
  bool act(const std::string& what, const std::string& label) {
    std::lock_guard l(mu_);
    log(what + " " + label);
    return windows_.contains(label);
  }
  void log(std::string call) {
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::set<std::string> windows_;
  std::optional<std::string> focused_;
  bool fail_app_menu_ = false;
  std::vector<std::pair<unsigned, std::function<void()>>> timers_;
  std::optional<shell::MenuDesc> app_menu_;
  bool fail_create_ = false;
  std::optional<std::pair<int, int>> position_;
  std::optional<double> scale_ = 1.0;
  std::function<void(const shell::WindowSpec&)> on_create_;
  std::optional<std::string> dialog_answer_;
  std::vector<std::string> calls_;
  std::vector<Emitted> events_;
  std::vector<shell::WindowSpec> created_;
  std::vector<shell::DialogRequest> dialogs_;
};

}  // namespace nubo::testing
