#include "app/windows.h"

#include "app/args.h"

namespace nubo {

// Placeholder routing until file ownership lands: the first file to "main".
std::string normalize_path(const std::string& path) { return path; }

void open_file_in_window(App& app, const std::string& path) {
  if (!app.windows.main_file_claimed.exchange(true)) {
    app.windows.pending_files.with([&](auto& m) { m["main"] = path; });
  }
}

void single_instance_callback(App& app, const std::vector<std::string>& args,
                              const std::string&) {
  for (const auto& f : file_args(args)) open_file_in_window(app, f);
}

void on_window_event(App&, const std::string&, const shell::WindowEvent&) {}

}  // namespace nubo
