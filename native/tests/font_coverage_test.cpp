// Every character the page can show must have a font on this machine: the
// string tables of all languages, the page's own texts, and the fonts that
// the style sheet names for each interface language.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Compares the text in the source tree with the fonts installed on the machine. Text is read as
// bytes, split into code points, stripped of characters that draw nothing, and what remains is
// looked up in the character sets that fontconfig lists. Misses are collected as readable lines
// and joined into one failure message, so a run shows the gaps together instead of stopping at the
// first. The font list is built on first use and shared by the tests. A last test feeds in a known
// gap to prove that the check can fail.
const fs::path kSource = NUBO_SOURCE_DIR;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Code points of a UTF-8 text; a malformed byte gives U+FFFD, which the
// caller then reports like any other character.
std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xE4 >> 4 is 0xE, so three bytes. A stray
    // continuation byte such as 0x80, or 0xFF, fits no pattern and gives 0.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // The length is tested against the end before the loop below reads on. A sequence cut off by
    // the end gives U+FFFD for its lead byte, and decoding resumes one byte later.
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte. For E4 B8 AD the length is 3 and the mask
    // 0x0F, which leaves 4; adding six bits twice gives 0x138 and then 0x4E2D.
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Characters that draw nothing of their own: controls, spaces, joiners,
// direction marks, variation selectors.
bool draws_nothing(char32_t c) {
  // What is listed here is never looked up, so a visible character added by mistake would hide a
  // missing font.
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || (c >= 0xE0000 && c <= 0xE01EF);
}

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string describe(char32_t c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  return std::string(hex) + " '" + utf8(c) + "'";
}

struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetFree>;

// Every installed font with its character set, asked of fontconfig once.
class Fonts {
 public:
  Fonts() {
    std::unique_ptr<FcPattern, PatternFree> any(FcPatternCreate());
    // The character set must be asked for by name, because the listed patterns carry only the
    // requested properties. The null pointer ends the argument list.
    std::unique_ptr<FcObjectSet, ObjectSetFree> what(FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr));
    // An empty pattern matches every font, and the null configuration means the current one.
    set_.reset(FcFontList(nullptr, any.get(), what.get()));
    // Without a list both members stay empty, so each lookup answers no and the tests fail with
    // their own messages.
    if (!set_) return;
    for (int i = 0; i < set_->nfont; ++i) {
      FcCharSet* cs = nullptr;
      if (FcPatternGetCharSet(set_->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch) charsets_.push_back(cs);
      FcChar8* fam = nullptr;
      // A font can carry several family names, often one per language, so the index runs until
      // fontconfig has no more.
      for (int k = 0; FcPatternGetString(set_->fonts[i], FC_FAMILY, k, &fam) == FcResultMatch; ++k)
        families_.insert(reinterpret_cast<const char*>(fam));
    }
  }
  bool covers(char32_t c) const {
    for (FcCharSet* cs : charsets_)
      if (FcCharSetHasChar(cs, c)) return true;
    return false;
  }
  bool has_family(const std::string& f) const { return families_.contains(f); }

 private:
  FontSet set_;
  std::vector<FcCharSet*> charsets_;  // owned by set_
  std::set<std::string> families_;
};

const Fonts& fonts() {
  static const Fonts f;
  return f;
}

// Walks a string table (nested objects and arrays allowed) and reports each
// character no font covers, once per language, with the first key using it.
void check_table(const std::string& lang, const nlohmann::json& j, const std::string& key,
                 std::set<char32_t>& seen, std::vector<std::string>& missing) {
  if (j.is_object()) {
    // The path grows on the way down: "k", then "k.n", then "k.n[0]" for the first element of an
    // array.
    for (const auto& [k, v] : j.items()) check_table(lang, v, key.empty() ? k : key + "." + k, seen, missing);
  } else if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i) check_table(lang, j[i], key + "[" + std::to_string(i) + "]", seen, missing);
  } else if (j.is_string()) {
    for (char32_t c : code_points(j.get<std::string>())) {
      // A character goes into the set whether or not a font has it, so each is looked up only once
      // per set.
      if (draws_nothing(c) || !seen.insert(c).second) continue;
      if (!fonts().covers(c)) missing.push_back(lang + " " + key + " " + describe(c));
    }
  }
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "\n  " + x;
  return s;
}

TEST(FontCoverage, FontconfigKnowsFonts) {
  ASSERT_EQ(FcInit(), FcTrue);
  EXPECT_TRUE(fonts().covers(U'A')) << "fontconfig lists no font with Latin letters";
}

TEST(FontCoverage, EveryCharacterOfEveryStringTableHasAFont) {
  std::vector<std::string> missing;
  int tables = 0;
  for (const auto& e : fs::directory_iterator(kSource / "src/i18n")) {
    if (e.path().extension() != ".json") continue;
    ++tables;
    // With exceptions turned off a syntax error gives a discarded value, and the assertion can
    // name the file.
    const auto j = nlohmann::json::parse(read_all(e.path()), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << e.path() << " is not JSON";
    // A new set for each table, so a character missing in two languages is reported for both.
    std::set<char32_t> seen;
    check_table(e.path().stem().string(), j, "", seen, missing);
  }
  // The fixed count stops the test from passing on an empty folder; it has to change when a
  // language is added.
  EXPECT_EQ(tables, 17);
  EXPECT_TRUE(missing.empty()) << "no installed font draws (language, key, character):" << joined(missing)
                               << "\n(tools/install-deps installs the fonts)";
}

TEST(FontCoverage, EveryCharacterOfThePagesOwnTextsHasAFont) {
  static const std::set<std::string> kText = {".js", ".html", ".css", ".md", ".txt", ".json"};
  std::vector<std::string> missing;
  // One set serves the whole walk, so a missing character is reported only at the first place it
  // is met.
  std::set<char32_t> seen;
  for (const auto& e : fs::recursive_directory_iterator(kSource / "src")) {
    const auto& p = e.path();
    if (!e.is_regular_file() || !kText.contains(p.extension().string())) continue;
    if (p.parent_path() == kSource / "src/i18n") continue;  // the tables above
    std::istringstream in(read_all(p));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      for (char32_t c : code_points(line)) {
        if (draws_nothing(c) || !seen.insert(c).second) continue;
        if (!fonts().covers(c))
          missing.push_back(fs::relative(p, kSource).string() + ":" + std::to_string(n) + " " + describe(c));
      }
    }
  }
  EXPECT_TRUE(missing.empty()) << "no installed font draws:" << joined(missing);
}

TEST(FontCoverage, TheScriptFontsTheStyleSheetNamesAreInstalled) {
  const std::string css = read_all(kSource / "src/app-shell/style.css");
  const std::regex quoted("\"(Noto [^\"]+)\"");
  std::set<std::string> named;
  // Group 1 is the name without its quotes. The iterator points into css and quoted, so both must
  // be named variables that outlive the loop.
  for (std::sregex_iterator it(css.begin(), css.end(), quoted), end; it != end; ++it) named.insert((*it)[1]);
  // The Han forms per language, and one font per script that DejaVu lacks or draws poorly.
  for (const char* f : {"Noto Sans CJK SC", "Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans Devanagari",
                        "Noto Sans Gurmukhi", "Noto Sans Arabic", "Noto Nastaliq Urdu"})
    EXPECT_TRUE(named.contains(f)) << "the style sheet names no " << f;
  std::vector<std::string> absent;
  for (const auto& f : named)
    if (!fonts().has_family(f)) absent.push_back(f);
  EXPECT_TRUE(absent.empty()) << "named in style.css but not installed:" << joined(absent);
}

TEST(FontCoverage, TheCheckItselfSeesWhatIsMissing) {
  // A private-use character no font of ours has, and the decoding of a table entry.
  std::set<char32_t> seen;
  std::vector<std::string> missing;
  // The raw string leaves the escapes to the JSON parser. Of the three characters "a" has a font
  // and the joiner U+200D is skipped, so one entry remains.
  check_table("xx", nlohmann::json::parse(R"({"k": {"n": ["a\uE7FF\u200D"]}})"), "", seen, missing);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0], "xx k.n[0] U+E7FF '\xEE\x9F\xBF'");
  EXPECT_EQ(code_points("\xE4\xB8\xAD\xFF"), (std::vector<char32_t>{0x4E2D, 0xFFFD}));
}

}  // namespace
