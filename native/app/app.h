// The application handle that commands, handlers and the setup step receive:
// the shared records and the shell's services.
#pragma once

#include <string>
#include <vector>

#include "app/state.h"
#include "shell/shell.h"

namespace nubo {

struct App {
  WindowState windows;
  AiState ai;
  shell::Shell shell;
  std::vector<std::string> argv;  // the process's arguments, program path first
  std::string cwd;                // the working folder at start
};

// The product identity compiled into the executable.
inline constexpr const char* kProductName = "Nubo";
inline constexpr const char* kVersion = "2.4.0";
inline constexpr const char* kAppId = "org.nubo.editor";
// The package information (the build reads these for the desktop entry, the
// AppStream data and the Debian package).
inline constexpr const char* kAuthors = "The Nubo developers";
inline constexpr const char* kDescription = "Markdown editor with a live preview of formulas, code and diagrams";

}  // namespace nubo
