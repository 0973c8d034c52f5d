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

// `list` without the families `found` resolves to nothing, nor those it
// resolves to a family an earlier one already gave (the engine would set up
// the same font again only to find the same glyphs missing). `found` names
// the installed family the engine would take, or is empty. Generic families
// are always kept; never empty: with nothing found, the last family stays.
std::string kept_families(std::string_view list, const std::function<std::string(const std::string&)>& found);

// The installed family the web engine takes for `family` (fontconfig's
// match, when it is the family itself or one of its strong aliases), or "".
std::string engine_family(const std::string& family);

// {"--sans-latin": "…", …} for the page, each stack cut down.
std::string font_stacks_json(const std::vector<std::pair<std::string, std::string>>& stacks);

}  // namespace nubo::shell
