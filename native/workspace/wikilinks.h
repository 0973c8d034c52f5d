// The wikilink grammar of the link index. It is the preview's grammar, so a
// link the preview shows is indexed and nothing else is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

struct FoundLink {
  std::string target;                // trimmed, never empty, never "#..."
  std::optional<std::string> alias;  // trimmed; none when absent or empty
  bool operator==(const FoundLink&) const = default;
};

// `s` without the white space that JavaScript's trim() removes, at both ends.
std::string_view trim_js_space(std::string_view s);

// The links of `text` (UTF-8) in text order: "[[" target ["|" alias] "]]",
// the target free of "[", "]", "|" and line feeds, the alias free of "[", "]"
// and line feeds; not after "!", "\" or "[", not before "(". Links to a
// heading of the same text ("[[#h]]") are left out.
std::vector<FoundLink> find_wiki_links(std::string_view text);

}  // namespace nubo
