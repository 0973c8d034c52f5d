/*
 * Picks the arguments that name existing regular files, with a cursor that each call moves forward
 * until none are left.
 */
#include "app/args.h"

#include <sys/stat.h>

#include "app/utf8.h"

namespace nubo {

std::optional<std::string> is_file_arg(const std::string& arg) {
  if (arg.empty() || !is_valid_utf8(arg)) return std::nullopt;
  struct stat st;
  if (stat(arg.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return arg;
}

std::optional<std::string> first_file_arg(ArgCursor& cur) {
  if (!cur.started) {
    cur.started = true;
    cur.pos = cur.skip;
  }
  while (cur.pos < cur.args->size()) {
    // The position moves before the test, so a kept argument is not returned twice: with {"nubo",
    // "a.md"}, the first call leaves pos at 2 and the next returns none.
    const std::string& a = (*cur.args)[cur.pos++];
    if (auto f = is_file_arg(a)) return f;
  }
  return std::nullopt;
}

std::vector<std::string> file_args(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  ArgCursor cur{&argv};
  while (auto f = first_file_arg(cur)) out.push_back(*f);
  return out;
}

}  // namespace nubo
