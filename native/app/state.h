// The records that every window shares: WindowState and AiState. Each field
// has its own mutex (or is atomic); no code holds two of them at once, and
// none is held across a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace nubo {

// A value behind its own mutex. `with` runs one lookup or update under it.
template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : value_(std::move(v)) {}
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  template <typename F>
  auto with(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T v) {
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// The window that holds a file, and the spelling of the path it holds the file
// under (the path of its tab), so that "focus-file" finds that tab.
struct FileOwner {
  std::string label;
  std::string path;
  bool operator==(const FileOwner&) const = default;
};

struct WindowState {
  Guarded<std::optional<std::string>> main_ai_panel;
  Guarded<std::string> menu_lang{std::string("zh")};
  Guarded<std::optional<std::string>> last_focused;
  Guarded<std::uint64_t> window_counter{0};
  Guarded<std::map<std::string, FileOwner>> file_owners;         // key -> owner
  Guarded<std::map<std::string, std::string>> pending_files;     // label -> path
  Guarded<std::map<std::string, std::string>> pending_viewer_content;
  Guarded<std::map<std::string, std::string>> pending_ai_payloads;
  Guarded<std::set<std::string>> loaded_ai_panels;
  // AI panel label -> the window that asked for it last: where its edits
  // and its close notice go.
  Guarded<std::map<std::string, std::string>> ai_panel_openers;
  // label -> number of the window's newest workspace scan; an older scan, or
  // one whose window is gone (no entry), stops early.
  Guarded<std::map<std::string, std::uint64_t>> scan_generation;
  std::atomic<std::uint64_t> focus_generation{0};
  // The focus-loss timer: at most one pending; whether the newest focus
  // change was a loss.
  std::atomic<bool> focus_timer_pending{false};
  std::atomic<bool> focus_lost{false};
  std::atomic<bool> main_file_claimed{false};
  std::atomic<bool> ai_panels_on_top{true};
};

// A running AI job's cancel handle: a one-shot signal, and the serial that
// tells this job's entry from a newer one under the same key.
struct CancelHandle {
  std::uint64_t serial = 0;
  std::function<void()> cancel;
};

struct AiState {
  // (window label, page job id) -> cancel handle
  Guarded<std::map<std::pair<std::string, std::string>, CancelHandle>> jobs;
  std::atomic<std::uint64_t> next_serial{1};
};

}  // namespace nubo
