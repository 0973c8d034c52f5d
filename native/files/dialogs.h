// Pieces of the dialog commands that are plain functions of their inputs.
#pragma once

#include <optional>
#include <string>

namespace nubo {

// The preset name of the export save dialog: `default_name` (or "未命名")
// with a known document extension replaced by the one of `format`.
std::string export_preset_name(const std::optional<std::string>& default_name,
                               const std::optional<std::string>& format);

}  // namespace nubo
