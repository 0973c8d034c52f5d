// The page's font stacks cut down to the families this machine has.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/font_stacks.h"

using nubo::shell::css_family_tokens;
using nubo::shell::engine_finds_family;
using nubo::shell::kept_families;

TEST(FontStacks, TokensOfAFamilyList) {
  struct Case {
    const char* list;
    std::vector<std::string> tokens;
  } cases[] = {
      {"-apple-system, BlinkMacSystemFont, \"Segoe UI\", Arial",
       {"-apple-system", "BlinkMacSystemFont", "\"Segoe UI\"", "Arial"}},
      {"  \"A, B\" ,'C\\' D',\n  Times   New Roman ", {"\"A, B\"", "'C\\' D'", "Times   New Roman"}},
      {"", {}},
      {" , ,Mono,", {"Mono"}},
      {"\"unclosed, quote", {"\"unclosed, quote"}},
  };
  for (const auto& c : cases) EXPECT_EQ(css_family_tokens(c.list), c.tokens) << c.list;
}

TEST(FontStacks, MissingFamiliesAreDroppedGenericOnesKept) {
  const std::set<std::string> have = {"Segoe UI", "Times New Roman", "C' D"};
  auto found = [&](const std::string& n) { return have.count(n) > 0; };
  struct Case {
    const char* list;
    const char* kept;
  } cases[] = {
      {"-apple-system, \"Segoe UI\", Roboto, sans-serif", "\"Segoe UI\", sans-serif"},
      // Names are compared unquoted, with their words joined by one space.
      {"Times   New Roman, 'C\\' D', \"Segoe\"", "Times   New Roman, 'C\\' D'"},
      {"Menlo, MONOSPACE, system-ui", "MONOSPACE, system-ui"},
      // Nothing found: the last family stays, so the property is never empty.
      {"\"SF Mono\", Menlo, Consolas", "Consolas"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kept_families(c.list, found), c.kept) << c.list;
}

TEST(FontStacks, FontconfigDecides) {
  // An installed family is found; a made-up one is not.
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pat(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> os(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                 FcObjectSetDestroy);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(FcFontList(nullptr, pat.get(), os.get()),
                                                              FcFontSetDestroy);
  ASSERT_TRUE(set && set->nfont > 0) << "no fonts installed";
  FcChar8* family = nullptr;
  ASSERT_EQ(FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family), FcResultMatch);
  EXPECT_TRUE(engine_finds_family(reinterpret_cast<const char*>(family))) << family;
  EXPECT_FALSE(engine_finds_family("Nubo Absent Family Zq"));
  EXPECT_FALSE(engine_finds_family(""));
}
