// The page's Latin font stacks cut down to the families this machine has.
// The web engine looks each family of a stack up in turn, for every font it
// sets up, and a family that is not there costs a full match and an alias
// check each time; dropped beforehand, the same font is chosen at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nubo::shell {

// The families of a CSS font-family list, each as written (quotes kept).
std::vector<std::string> css_family_tokens(std::string_view list);

// `list` without the families `found` says are missing (generic families are
// always kept); never empty: with nothing found, the last family stays.
std::string kept_families(std::string_view list, const std::function<bool(const std::string&)>& found);

// Whether the web engine would take a font of this family: fontconfig's
// match is the family itself or one of its strong aliases.
bool engine_finds_family(const std::string& family);

// {"--sans-latin": "…", …} for the page, each stack cut down.
std::string font_stacks_json(const std::vector<std::pair<std::string, std::string>>& stacks);

}  // namespace nubo::shell
