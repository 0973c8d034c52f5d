// The page and the icon compiled into the executable.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nubo {

// The built page (dist/index.html), Brotli-compressed.
std::string_view page_brotli();
// The page uncompressed.
std::expected<std::string, std::string> page_html();
// The library texts that the page puts into itself after its first frame.
std::expected<std::string, std::string> page_libraries_html();
// The CSP sources ("'sha256-…'") of every inline script of the page.
const std::vector<std::string_view>& page_script_hashes();
// The page style's Latin font stacks, by custom property name.
const std::vector<std::pair<std::string_view, std::string_view>>& page_font_stacks();
// The application icon: a 32 by 32 RGBA PNG.
std::string_view app_icon_png();

}  // namespace nubo
