#include "app/windows.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai/jobs.h"
#include "ai/panels.h"
#include "app/args.h"
#include "app/utf8.h"
#include "menu/menu.h"

namespace nubo {

namespace {

using nlohmann::json;
using Owners = std::map<std::string, FileOwner>;
using Queue = std::map<std::string, std::string>;

constexpr std::string_view kAiPanelPrefix = "ai-panel-";

// Registry steps. Each looks and changes in one locked step; a caller whose
// step finds that another thread changed the entry first starts over from
// the new entry, so a file never ends up with two owners or with none.

std::optional<FileOwner> owner_of(WindowState& ws, const std::string& key) {
  return ws.file_owners.with([&](Owners& m) -> std::optional<FileOwner> {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

// Records `owner` unless the key has an entry; whether it did.
bool record_if_free(WindowState& ws, const std::string& key, const FileOwner& owner) {
  return ws.file_owners.with([&](Owners& m) { return m.try_emplace(key, owner).second; });
}

// Replaces the entry with `next` (none: removes it) only while it is still
// `expected`; whether it did.
bool replace_if(WindowState& ws, const std::string& key, const FileOwner& expected,
                const std::optional<FileOwner>& next) {
  return ws.file_owners.with([&](Owners& m) {
    auto it = m.find(key);
    if (it == m.end() || it->second != expected) return false;
    if (next) it->second = *next;
    else m.erase(it);
    return true;
  });
}

// A window counts as alive while a file waits for its page (it is being
// created, or has not started yet) or while it exists. The queue is asked
// first: a page takes its file only once its window exists.
bool is_live(App& app, const std::string& label) {
  bool queued = app.windows.pending_files.with([&](Queue& m) { return m.contains(label); });
  return queued || app.shell.window_exists(label);
}

// Raising and telling may fail (the window is going away); nothing to do then.
void raise_with_focus_file(App& app, const FileOwner& owner) {
  app.shell.show(owner.label);
  app.shell.unminimize(owner.label);
  app.shell.focus(owner.label);
  // The owner's own spelling: its page matches tabs by exact path.
  app.shell.emit_to(owner.label, "focus-file", json(owner.path));
}

// The last component of `path`; a path ending in "/", "." or ".." has none
// (routed paths name regular files, so that is not expected).
std::string window_title(const std::string& path) {
  std::string_view last(path);
  if (size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  if (last.empty() || last == "." || last == "..") return kProductName;
  return utf8_lossy(last);
}

// Opens `path` in a new document window; false when another window took the
// file meanwhile (the routing then starts over).
bool open_document_window(App& app, const std::string& key, const std::string& path) {
  WindowState& ws = app.windows;
  const FileOwner owner{next_window_label(ws, kFileWindowPrefix), path};
  // Queued before the registry names the window, so that the window counts
  // as alive for as long as it is named there.
  ws.pending_files.with([&](Queue& m) { m[owner.label] = path; });
  auto unqueue = [&] { ws.pending_files.with([&](Queue& m) { m.erase(owner.label); }); };
  if (!record_if_free(ws, key, owner)) {
    unqueue();
    return false;
  }
  shell::WindowSpec spec;
  spec.label = owner.label;
  spec.title = window_title(path);
  spec.width = shell::kDefaultWidth;
  spec.height = shell::kDefaultHeight;
  spec.min_width = shell::kMinWidth;
  spec.min_height = shell::kMinHeight;
  spec.centered = true;
  spec.menu = build_menu(ws.menu_lang.get());
  if (!app.shell.create_window(spec)) {
    unqueue();
    replace_if(ws, key, owner, std::nullopt);
  }
  return true;
}

// A later launch's argument as a path for this process.
std::string resolve_against(const std::string& arg, const std::string& cwd) {
  if (arg.empty() || arg.front() == '/' || cwd.empty()) return arg;
  return cwd.back() == '/' ? cwd + arg : cwd + "/" + arg;
}

// The "file-drop" payload: the dropped paths that are valid UTF-8, in order;
// none when no path remains.
std::optional<json> drop_paths_payload(const std::vector<std::string>& paths) {
  json out = json::array();
  for (const std::string& p : paths) {
    if (is_valid_utf8(p)) out.push_back(p);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void on_destroyed(App& app, const std::string& label) {
  // Its jobs would stream on unseen and still be paid for.
  cancel_window_ai_jobs(app.ai, label);
  WindowState& ws = app.windows;
  ws.pending_files.with([&](Queue& m) { m.erase(label); });
  ws.pending_viewer_content.with([&](Queue& m) { m.erase(label); });
  ws.pending_ai_payloads.with([&](Queue& m) { m.erase(label); });
  ws.loaded_ai_panels.with([&](std::set<std::string>& s) { s.erase(label); });
  ws.scan_generation.with([&](std::map<std::string, std::uint64_t>& m) { m.erase(label); });
  ws.file_owners.with([&](Owners& m) {
    std::erase_if(m, [&](const auto& entry) { return entry.second.label == label; });
  });
  ws.last_focused.with([&](std::optional<std::string>& f) {
    if (f == label) f.reset();
  });

  if (label.starts_with(kAiPanelPrefix)) {
    // The close notice goes to the window that opened the panel.
    std::optional<std::string> opener = ai_panel_opener(app, label);
    ws.ai_panel_openers.with([&](auto& m) { m.erase(label); });
    if (opener) app.shell.emit_to(*opener, "ai-panel-closed", json(label));
  } else if (label == kMainLabel) {
    // Like each window's close button: document pages may still ask to save.
    for (const std::string& other : app.shell.window_labels()) {
      if (other != kMainLabel) app.shell.request_close(other);
    }
  }
}

void on_focus_in(App& app, const std::string& label) {
  WindowState& ws = app.windows;
  ws.last_focused.set(label);
  ws.focus_lost = false;
  if (ws.ai_panels_on_top.load()) {
    ws.focus_generation.fetch_add(1);
    apply_ai_panels_on_top(app, true);
  }
}

void on_focus_out(App& app) {
  WindowState& ws = app.windows;
  if (!ws.ai_panels_on_top.load()) return;
  ws.focus_lost = true;
  ws.focus_generation.fetch_add(1);
  arm_focus_loss_timer(app);
}

}  // namespace

std::string normalize_path(const std::string& path) {
  // A NUL inside would make the system see a shorter, different path.
  if (path.find('\0') != std::string::npos) return path;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return path;
  return utf8_lossy(real.get());
}

std::string next_window_label(WindowState& ws, std::string_view prefix) {
  const std::uint64_t n = ws.window_counter.with([](std::uint64_t& c) { return ++c; });
  return std::string(prefix) + std::to_string(n);
}

void open_file_in_window(App& app, const std::string& path) {
  WindowState& ws = app.windows;
  const std::string key = normalize_path(path);
  for (;;) {
    if (auto owner = owner_of(ws, key)) {
      if (is_live(app, owner->label)) {
        raise_with_focus_file(app, *owner);
        return;
      }
      replace_if(ws, key, *owner, std::nullopt);  // a gone owner no longer counts
      continue;
    }
    if (!ws.main_file_claimed.load()) {
      const FileOwner main_owner{kMainLabel, path};
      if (!record_if_free(ws, key, main_owner)) continue;
      // The flag and the queue change in one step, the same step in which
      // "main"'s page takes its file: the page either finds this file queued
      // or has claimed the flag first and the file gets a window of its own.
      bool queued = ws.pending_files.with([&](Queue& m) {
        if (ws.main_file_claimed.exchange(true)) return false;
        m[kMainLabel] = path;
        return true;
      });
      if (queued) return;
      replace_if(ws, key, main_owner, std::nullopt);
      continue;
    }
    if (open_document_window(app, key, path)) return;
  }
}

void single_instance_callback(App& app, const std::vector<std::string>& args,
                              const std::string& cwd) {
  // args[0] is the other launch's program path.
  for (size_t i = 1; i < args.size(); ++i) {
    if (auto f = is_file_arg(resolve_against(args[i], cwd))) open_file_in_window(app, *f);
  }
}

std::optional<std::string> take_window_file(App& app, const std::string& caller) {
  WindowState& ws = app.windows;
  return ws.pending_files.with([&](Queue& m) -> std::optional<std::string> {
    if (caller == kMainLabel) ws.main_file_claimed.store(true);
    auto node = m.extract(caller);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
  });
}

bool claim_file(App& app, const std::string& caller, const std::string& path) {
  WindowState& ws = app.windows;
  const std::string key = normalize_path(path);
  const FileOwner mine{caller, path};
  for (;;) {
    // Free: recorded for the caller in the same step as the look-up.
    auto owner = ws.file_owners.with([&](Owners& m) -> std::optional<FileOwner> {
      auto [it, inserted] = m.try_emplace(key, mine);
      if (inserted) return std::nullopt;
      return it->second;
    });
    if (!owner || owner->label == caller) return false;
    if (is_live(app, owner->label)) {
      raise_with_focus_file(app, *owner);
      return true;
    }
    if (replace_if(ws, key, *owner, mine)) return false;
  }
}

void register_file(App& app, const std::string& caller, const std::string& path) {
  // Any entry, even a gone owner's, stays as it is.
  record_if_free(app.windows, normalize_path(path), FileOwner{caller, path});
}

void unregister_file(App& app, const std::string& caller, const std::string& path) {
  const std::string key = normalize_path(path);
  app.windows.file_owners.with([&](Owners& m) {
    auto it = m.find(key);
    if (it != m.end() && it->second.label == caller) m.erase(it);
  });
}

void on_window_event(App& app, const std::string& label, const shell::WindowEvent& ev) {
  switch (ev.kind) {
    case shell::WindowEventKind::Destroyed:
      on_destroyed(app, label);
      break;
    case shell::WindowEventKind::FocusIn:
      on_focus_in(app, label);
      break;
    case shell::WindowEventKind::FocusOut:
      on_focus_out(app);
      break;
    case shell::WindowEventKind::Drop:
      if (auto payload = drop_paths_payload(ev.paths)) {
        app.shell.emit_to(label, "file-drop", *payload);
      }
      break;
  }
}

}  // namespace nubo
