// Which command-line arguments name documents to open.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nubo {

// The argument when it names an existing regular file (links followed) and
// is valid UTF-8; none otherwise.
std::optional<std::string> is_file_arg(const std::string& arg);

// A cursor over the process's arguments for `first_file_arg`.
struct ArgCursor {
  const std::vector<std::string>* args;
  size_t skip = 1;  // leading arguments passed over on first use (the program path)
  size_t pos = 0;
  bool started = false;
};

// The next argument that `is_file_arg` keeps, or none when they are used up.
std::optional<std::string> first_file_arg(ArgCursor& cur);

// Every argument after the first that `is_file_arg` keeps, in order.
std::vector<std::string> file_args(const std::vector<std::string>& argv);

}  // namespace nubo
