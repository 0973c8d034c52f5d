// Window events that the shell reports to the program.
#pragma once

#include <string>
#include <vector>

namespace nubo::shell {

enum class WindowEventKind { Destroyed, FocusIn, FocusOut, Drop };

struct WindowEvent {
  WindowEventKind kind;
  std::vector<std::string> paths;  // Drop: the dropped paths as given (bytes)
};

}  // namespace nubo::shell
