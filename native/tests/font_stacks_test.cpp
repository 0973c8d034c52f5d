// The page's font stacks cut down to the families this machine has.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <memory>
#include <map>
#include <string>
#include <vector>

#include "shell/font_stacks.h"

using nubo::shell::css_family_tokens;
using nubo::shell::engine_family;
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
  // Each installed name and the family it resolves to.
  const std::map<std::string, std::string> have = {
      {"Segoe UI", "Segoe UI"}, {"Times New Roman", "Tinos"}, {"C' D", "C' D"},
      {"Helvetica", "Nimbus Sans"}, {"Arial", "NIMBUS SANS"}, {"Liberation Sans", "Liberation Sans"}};
  auto found = [&](const std::string& n) {
    auto it = have.find(n);
    return it == have.end() ? std::string() : it->second;
  };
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
      // A name for a family an earlier one already gave adds nothing.
      {"Helvetica, Arial, sans-serif, \"Liberation Sans\", Arial", "Helvetica, sans-serif, \"Liberation Sans\""},
      {"Menlo, Arial, Helvetica", "Arial"},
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
  EXPECT_NE(engine_family(reinterpret_cast<const char*>(family)), "") << family;
  EXPECT_EQ(engine_family("Nubo Absent Family Zq"), "");
  EXPECT_EQ(engine_family(""), "");
}
