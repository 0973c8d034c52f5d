#include "workspace/wikilinks.h"

#include <cstring>

namespace nubo {

namespace {

// The code point that starts at s[i] and its length; a broken sequence counts
// as one byte that is no white space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  len = n;
  return cp;
}

bool is_js_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Start of the UTF-8 sequence that ends just before `end`.
std::size_t prev_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  std::size_t steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++steps;
  }
  return i;
}

}  // namespace

std::string_view trim_js_space(std::string_view s) {
  std::size_t a = 0;
  while (a < s.size()) {
    std::size_t len;
    if (!is_js_space(decode_at(s, a, len))) break;
    a += len;
  }
  std::size_t e = s.size();
  while (e > a) {
    std::size_t start = prev_start(s, e);
    std::size_t len;
    char32_t c = decode_at(s, start, len);
    if (start + len != e || !is_js_space(c)) break;
    e = start;
  }
  return s.substr(a, e - a);
}

std::vector<FoundLink> find_wiki_links(std::string_view text) {
  // Every character that decides the grammar is ASCII, and no byte of a
  // multi-byte UTF-8 sequence is, so the scan runs over bytes.
  std::vector<FoundLink> out;
  const std::size_t n = text.size();
  std::size_t p = 0;
  while (n >= 2 && p + 1 < n) {
    const void* hit = std::memchr(text.data() + p, '[', n - p - 1);
    if (!hit) break;
    p = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (text[p + 1] != '[') {
      p += 1;
      continue;
    }
    if (p > 0) {
      char before = text[p - 1];
      if (before == '!' || before == '\\' || before == '[') {
        p += 1;
        continue;
      }
    }
    // Target: one or more characters other than [ ] | and line feed.
    std::size_t s = p + 2;
    std::size_t i = s;
    while (i < n && text[i] != '[' && text[i] != ']' && text[i] != '|' && text[i] != '\n') ++i;
    if (i == s) {
      p += 1;
      continue;
    }
    std::size_t target_end = i;
    std::size_t alias_start = std::string_view::npos;
    if (i < n && text[i] == '|') {
      alias_start = ++i;
      while (i < n && text[i] != '[' && text[i] != ']' && text[i] != '\n') ++i;
    }
    if (i + 1 >= n || text[i] != ']' || text[i + 1] != ']' || (i + 2 < n && text[i + 2] == '(')) {
      p += 1;
      continue;
    }
    std::string_view target = trim_js_space(text.substr(s, target_end - s));
    if (!target.empty() && target.front() != '#') {
      FoundLink link{std::string(target), std::nullopt};
      if (alias_start != std::string_view::npos) {
        std::string_view alias = trim_js_space(text.substr(alias_start, i - alias_start));
        if (!alias.empty()) link.alias = std::string(alias);
      }
      out.push_back(std::move(link));
    }
    p = i + 2;
  }
  return out;
}

}  // namespace nubo
