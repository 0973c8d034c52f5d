// The text of a system error, as the file commands report it.
#pragma once

#include <string>

namespace nubo {

// "No such file or directory (os error 2)".
std::string os_error(int err);

}  // namespace nubo
