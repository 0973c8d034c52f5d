/*
 * Cuts CSS font-family lists down to the families fontconfig can supply and returns them as one
 * JSON object keyed by stack name. font_stacks_json passes each list to kept_families, which
 * splits it with css_family_tokens and asks a callback, here engine_family, which installed family
 * each non-generic name resolves to. The output is built from the tokens as written; the resolved
 * names serve only to decide what to drop. Lookups go to fontconfig's current configuration, and
 * no results are kept between calls.
 */
#include "shell/font_stacks.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

namespace nubo::shell {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The family name a token stands for: quotes and escapes undone, the words
// of an unquoted name joined by one space.
std::string family_name(std::string_view token) {
  std::string out;
  if (!token.empty() && (token.front() == '"' || token.front() == '\'')) {
    const char q = token.front();
    // A backslash is dropped and the character after it taken literally, so an escaped quote does
    // not end the name.
    for (size_t i = 1; i < token.size() && token[i] != q; i++) {
      if (token[i] == '\\' && i + 1 < token.size()) i++;
      out += token[i];
    }
    return out;
  }
  // The space is written only when another word follows, so outer blanks vanish: "  Noto   Sans "
  // gives "Noto Sans".
  bool space = false;
  for (char c : token) {
    if (c == ' ' || c == '\t' || c == '\n') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

bool is_generic(const std::string& name) {
  static const char* const kGeneric[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui",
                                         "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded", "emoji",
                                         "math", "fangsong", "sans", "mono"};
  for (const char* g : kGeneric)
    if (strcasecmp(name.c_str(), g) == 0) return true;
  return false;
}

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// The family as a pattern after the configuration's substitutions, which may add aliases around
// the name or replace it. Null only when the pattern could not be allocated.
Pattern configured(const std::string& family) {
  Pattern p(FcPatternCreate(), FcPatternDestroy);
  if (!p) return p;
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  return p;
}

// `other` is bound to `family` by the configuration strongly (not only as
// a weak fallback), so the engine accepts it for `family`.
bool strongly_aliased(const std::string& family, const char* other) {
  Pattern p = configured(family);
  if (!p) return false;
  FcPatternIter it;
  if (!FcPatternFindIter(p.get(), &it, FC_FAMILY)) return false;
  const int n = FcPatternIterValueCount(p.get(), &it);
  // The values are the requested name plus whatever substitution added. Weakly bound ones are
  // passed over, since they are mere fallbacks and would make nearly any substitute look like a
  // hit.
  for (int i = 0; i < n; i++) {
    FcValue v;
    FcValueBinding binding;
    if (FcPatternIterGetValue(p.get(), &it, i, &v, &binding) != FcResultMatch) continue;
    if (v.type != FcTypeString || binding == FcValueBindingWeak) continue;
    if (strcasecmp(reinterpret_cast<const char*>(v.u.s), other) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> css_family_tokens(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  char quote = 0;
  // Runs one step past the end, where a made-up comma flushes the last token, even if its quote
  // was never closed.
  for (size_t i = 0; i <= list.size(); i++) {
    const char c = i < list.size() ? list[i] : ',';
    if (quote && i < list.size()) {
      // Skipping the escaped character keeps \" from closing the string. Commas inside quotes do
      // not split: "A, B", serif gives two tokens.
      if (c == '\\' && i + 1 < list.size()) i++;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      std::string_view t = trim(list.substr(start, i - start));
      if (!t.empty()) out.emplace_back(t);
      start = i + 1;
    }
  }
  return out;
}

// If Arial and Helvetica both resolve to Liberation Sans, the list Arial, Helvetica, sans-serif
// becomes Arial, sans-serif: the second finds its family already in `taken`.
std::string kept_families(std::string_view list, const std::function<std::string(const std::string&)>& found) {
  const std::vector<std::string> tokens = css_family_tokens(list);
  std::string out;
  std::vector<std::string> taken;
  for (const std::string& t : tokens) {
    const std::string name = family_name(t);
    if (name.empty()) continue;
    // Generic names skip both the lookup and the duplicate check.
    if (!is_generic(name)) {
      const std::string family = found(name);
      if (family.empty()) continue;
      auto same = [&](const std::string& f) { return strcasecmp(f.c_str(), family.c_str()) == 0; };
      if (std::ranges::any_of(taken, same)) continue;
      taken.push_back(family);
    }
    if (!out.empty()) out += ", ";
    out += t;
  }
  // Only a list without tokens gives an empty result.
  if (out.empty() && !tokens.empty()) out = tokens.back();
  return out;
}

namespace {

// Where fontconfig cannot say, the family is kept under its own name: a
// lookup in vain costs time, a dropped family could change the font.
std::string found_exactly(const std::string& family) {
  if (family.empty()) return {};
  Pattern p = configured(family);
  if (!p) return family;
  FcChar8* after_config = nullptr;
  if (FcPatternGetString(p.get(), FC_FAMILY, 0, &after_config) != FcResultMatch) return family;
  FcResult res;
  Pattern match(FcFontMatch(nullptr, p.get(), &res), FcPatternDestroy);
  FcChar8* matched = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch) return {};
  const char* a = reinterpret_cast<const char*>(after_config);
  const char* m = reinterpret_cast<const char*>(matched);
  // FcFontMatch returns the nearest font even for an unknown family, so a match alone proves
  // nothing; its name must equal the configured one or be a strong alias. `m` points into `match`
  // and is copied into the result before that is freed.
  if (strcasecmp(a, m) == 0 || strongly_aliased(a, m)) return m;
  return {};
}

}  // namespace

std::string engine_family(const std::string& family) {
  std::string found = found_exactly(family);
  if (!found.empty()) return found;
  // The engine tries these pairs for each other.
  static const std::pair<const char*, const char*> kAlternates[] = {
      {"Arial", "Helvetica"}, {"Courier", "Courier New"}, {"Times", "Times New Roman"}};
  // Calls found_exactly rather than itself, so a pair with neither side installed ends in ""
  // instead of looping.
  for (auto [a, b] : kAlternates) {
    if (strcasecmp(family.c_str(), a) == 0) return found_exactly(b);
    if (strcasecmp(family.c_str(), b) == 0) return found_exactly(a);
  }
  return {};
}

// When a stack name occurs twice, the later list wins. dump() throws if a string is not valid
// UTF-8.
std::string font_stacks_json(const std::vector<std::pair<std::string, std::string>>& stacks) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, list] : stacks) out[name] = kept_families(list, engine_family);
  return out.dump();
}

}  // namespace nubo::shell
