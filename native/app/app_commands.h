#pragma once

#include <expected>
#include <string>

namespace nubo {

// Writes the embedded icon into the cache folder once; its path.
std::expected<std::string, std::string> app_icon_path();

}  // namespace nubo
