/*
 * Formats an errno value as glibc's untranslated description plus its number; unknown codes get
 * "Unknown error".
 */
#include "files/os_error.h"

#include <cstring>

namespace nubo {

std::string os_error(int err) {
  const char* desc = strerrordesc_np(err);
  std::string text = desc ? desc : "Unknown error";
  return text + " (os error " + std::to_string(err) + ")";
}

}  // namespace nubo
