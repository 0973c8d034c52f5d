// The program's start-up.
#pragma once

#include <expected>
#include <string>

#include "app/app.h"

namespace nubo {

// Assembles the application, runs the main loop, exits the process.
[[noreturn]] void run_app(int argc, char** argv);
// Installs the menu and opens the files named on the command line.
std::expected<void, std::string> setup_app(App& app);

}  // namespace nubo
