// The compiled-in application configuration.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace nubo {

inline constexpr const char* kPageScheme = "nubo";
inline constexpr const char* kPageUrl = "nubo://app/index.html";
// The library texts the page fetches after its first frame.
inline constexpr const char* kLibrariesUrl = "nubo://app/libraries.html";
inline constexpr const char* kPageOrigin = "nubo://app";
inline constexpr const char* kBridgeScheme = "ipc";

// The content-security policy under which the page is served, with the
// given script hashes added to script-src.
std::string content_security_policy(const std::vector<std::string_view>& script_hashes);

// The one window that exists at start.
shell::WindowSpec main_window_spec();

}  // namespace nubo
