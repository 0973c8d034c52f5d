// Reading documents: the encoding decision and each decoder's results, which
// must be those of the WHATWG Encoding Standard.
#include <cstdint>

#include "files/decode.h"
#include "files/text_file.h"
#include "files_support.h"

using files_test::code_points;

namespace {

class Decode : public files_test::TempHome {};

TEST_F(Decode, BytesToCodePoints) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<char32_t> text;
  };
  using S = std::string;
  const std::vector<Case> cases = {
      // Byte-order marks.
      {"UTF-8 mark alone", "\xEF\xBB\xBF", {}},
      {"UTF-8 mark then text", "\xEF\xBB\xBF" "a\xE4\xB8\xAD", {'a', 0x4E2D}},
      {"UTF-8 mark then FF: no GBK fallback", "\xEF\xBB\xBF\xFF", {0xFFFD}},
      {"UTF-8 mark, one U+FFFD per maximal subpart", "\xEF\xBB\xBF\xE0\x80" "A\xF0\x9F\x98",
       {0xFFFD, 0xFFFD, 'A', 0xFFFD}},
      {"UTF-8 mark, surrogate encoded", "\xEF\xBB\xBF\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"FF FE alone", "\xFF\xFE", {}},
      {"UTF-16LE", S("\xFF\xFE" "A\0\x2D\x4E", 6), {'A', 0x4E2D}},
      {"UTF-16LE second mark stays", S("\xFF\xFE\xFF\xFE" "A\0", 6), {0xFEFF, 'A'}},
      {"UTF-16LE surrogate pair", S("\xFF\xFE\x3D\xD8\x00\xDE", 6), {0x1F600}},
      {"UTF-16LE lead then non-trail", S("\xFF\xFE\x00\xD8" "A\0", 6), {0xFFFD, 'A'}},
      {"UTF-16LE lone trail", S("\xFF\xFE\x00\xDC" "A\0", 6), {0xFFFD, 'A'}},
      {"UTF-16LE lead at the end", "\xFF\xFE\x3D\xD8", {0xFFFD}},
      {"UTF-16BE then a lone byte", S("\xFE\xFF\0A" "B", 5), {'A', 0xFFFD}},
      {"UTF-16BE lead and a lone byte: one U+FFFD", S("\xFE\xFF\xD8\x3D\0", 5), {0xFFFD}},
      // Valid UTF-8 is taken as it is.
      {"empty", "", {}},
      {"ASCII with NUL", S("a\0b", 3), {'a', 0, 'b'}},
      {"UTF-8 Chinese", "\xE4\xB8\xAD\xE6\x96\x87", {0x4E2D, 0x6587}},
      {"two bytes of a mark are no mark", "\xEF\xBB", {0x9518}},
      // GBK (the gb18030 decoder).
      {"GBK 中文", "\xD6\xD0\xCE\xC4", {0x4E2D, 0x6587}},
      {"GBK 0x80 alone is the euro sign", "\x80\xD6\xD0", {0x20AC, 0x4E2D}},
      {"GBK A3A0 is an ideographic space", "\xA3\xA0", {0x3000}},
      {"GBK FE51 stays in the private use area", "\xFE\x51\xFE\x91", {0xE816, 0xE855}},
      {"GBK A6D9 is a vertical form", "\xA6\xD9", {0xFE10}},
      {"GBK A8BC", "\xA8\xBC", {0x1E3F}},
      {"GBK four bytes, first pointer", "\x81\x30\x81\x30", {0x80}},
      {"GBK four bytes 8135F437", "\x81\x35\xF4\x37", {0xE7C7}},
      {"GBK four-byte form of U+9FB4", "\x82\x35\x90\x37", {0x9FB4}},
      {"GBK four-byte form of U+FE10", "\x84\x31\x82\x36", {0xFE10}},
      {"GBK last BMP pointer", "\x84\x31\xA4\x39", {0xFFFF}},
      {"GBK first supplementary", "\x90\x30\x81\x30", {0x10000}},
      {"GBK last supplementary", "\xE3\x32\x9A\x35", {0x10FFFF}},
      // GBK with U+FFFD in its result: windows-1252 instead.
      {"café in ISO-8859-1", "caf\xE9", {'c', 'a', 'f', 0xE9}},
      {"GBK sequence that decodes to U+FFFD", "\x84\x31\xA4\x37", {0x201E, '1', 0xA4, '7'}},
      {"pointer past the BMP range", "\x84\x31\xA5\x30", {0x201E, '1', 0xA5, '0'}},
      {"pointer past the last supplementary", "\xE3\x32\x9A\x36", {0xE3, '2', 0x161, '6'}},
      {"GBK truncated at the end", "\xD6\xD0\xD6", {0xD6, 0xD0, 0xD6}},
      {"GBK lead then a space", "\x81 ", {0x81, ' '}},
      {"GBK lead then 7F", "\x81\x7F", {0x81, 0x7F}},
      {"windows-1252 keeps the five unassigned bytes", "\xFF\x81\x8D\x8F\x90\x9D",
       {0xFF, 0x81, 0x8D, 0x8F, 0x90, 0x9D}},
      {"windows-1252 high table", "\xFF\x80\x82\x9F\xA0", {0xFF, 0x20AC, 0x201A, 0x178, 0xA0}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string path = at("case" + std::to_string(i) + ".md");
    files_test::write_file(path, c.bytes);
    auto text = nubo::read_text_file(path);
    ASSERT_TRUE(text.has_value()) << c.what << ": " << text.error();
    EXPECT_EQ(code_points(*text), c.text) << c.what;
  }
}

// Every two-byte sequence and every four-byte one of the BMP range (and ten
// past it) decoded alone, hashed, against the same hash of a browser's
// TextDecoder("gbk") on the same sequences. Catches any place where the
// system converter the tables come from departs from the standard.
TEST(DecodeGbk, WholeTableMatchesReference) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto word = [&](uint32_t w) {
    for (int k = 0; k < 4; ++k) {
      h ^= (w >> (8 * k)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  };
  auto seq = [&](std::string bytes) {
    auto text = nubo::decode_gbk(bytes);
    if (!text) {
      word(0xFFFFFFFF);
    } else {
      for (char32_t cp : code_points(*text)) word(cp);
    }
    word(0xFFFFFFFE);
  };
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail != 0x7F) seq({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  for (uint32_t p = 0; p < 39430; ++p) {
    seq({static_cast<char>(0x81 + p / 12600), static_cast<char>(0x30 + p / 1260 % 10),
         static_cast<char>(0x81 + p / 10 % 126), static_cast<char>(0x30 + p % 10)});
  }
  EXPECT_EQ(h, 0xcc2ebb7351fc2cebull);
}

// The decoders copy ASCII eight bytes at a time: every sequence is tried at
// each position around those eight-byte steps, so that it straddles each
// boundary, and once more as the last bytes of the text.
TEST(DecodeText, SequencesAtEveryEightByteBoundary) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<char32_t> text;
  };
  const std::vector<Case> cases = {
      {"UTF-8 two bytes", "\xC3\xA9", {0xE9}},
      {"UTF-8 three bytes", "\xE4\xB8\xAD", {0x4E2D}},
      {"UTF-8 E0 A0 80", "\xE0\xA0\x80", {0x800}},
      {"UTF-8 EF BF BD", "\xEF\xBF\xBD", {0xFFFD}},
      {"UTF-8 four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"UTF-8 last scalar", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
      // Not UTF-8, so read as GBK (or windows-1252 where GBK fails too).
      {"GBK two bytes", "\xD6\xD0", {0x4E2D}},
      {"GBK two bytes with a trail below 0x80", "\x81\x40", {0x4E02}},
      {"GBK 0x80", "\x80", {0x20AC}},
      {"GBK four bytes", "\x81\x30\x81\x30", {0x80}},
      {"encoded surrogate", "\xED\xA0\x80", {0x980E, 0x20AC}},
      {"overlong E0 80 80", "\xE0\x80\x80", {0x911D, 0x20AC}},
  };
  // Sequences cut short at the very end of the text.
  const std::vector<Case> at_end = {
      {"UTF-8 three bytes cut after two", "\xE4\xB8", {0x6D93}},
      {"UTF-8 four bytes cut after three", "\xF0\x9F\x98", {0xF0, 0x178, 0x2DC}},
      {"GBK lead alone", "\xD6", {0xD6}},
      {"GBK four bytes cut after three", "\x81\x30\x81", {0x81, '0', 0x81}},
  };
  auto ascii = [](size_t n) { return std::string(n, 'a'); };
  auto expect = [](size_t lead, const std::vector<char32_t>& mid, size_t tail) {
    std::vector<char32_t> v(lead, 'a');
    v.insert(v.end(), mid.begin(), mid.end());
    v.insert(v.end(), tail, 'a');
    return v;
  };
  for (size_t lead = 0; lead <= 17; ++lead) {
    for (const Case& c : cases) {
      EXPECT_EQ(code_points(nubo::decode_text(ascii(lead) + c.bytes + ascii(9))), expect(lead, c.text, 9))
          << c.what << " after " << lead;
      EXPECT_EQ(code_points(nubo::decode_text(ascii(lead) + c.bytes)), expect(lead, c.text, 0))
          << c.what << " at the end after " << lead;
    }
    for (const Case& c : at_end) {
      EXPECT_EQ(code_points(nubo::decode_text(ascii(lead) + c.bytes)), expect(lead, c.text, 0))
          << c.what << " after " << lead;
    }
  }
}

TEST(DecodeText, ValidUtf8IsPassedThroughUnchanged) {
  std::string big(1 << 20, 'x');
  big += "\xE2\x82\xAC";
  EXPECT_EQ(nubo::decode_text(big), big);
}

}  // namespace
