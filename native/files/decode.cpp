#include "files/decode.h"

#include "files/big_buffer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <vector>

namespace nubo {

namespace {

// Writes `cp` (a scalar value) as UTF-8 at `out`; returns the new end.
inline char* put_utf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

constexpr char32_t kReplacement = 0xFFFD;

// ---- UTF-16 -------------------------------------------------------------

}  // namespace

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  // Two bytes give at most three; a lone last byte gives three.
  out.resize_and_overwrite(bytes.size() / 2 * 3 + 3, [&](char* buf, size_t) {
    char* o = buf;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    char32_t lead = 0;  // a pending lead surrogate
    for (size_t i = 0; i + 1 < n; i += 2) {
      char32_t cu = big_endian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]);
      if (lead) {
        if (cu >= 0xDC00 && cu <= 0xDFFF) {
          o = put_utf8(o, 0x10000 + ((lead - 0xD800) << 10) + (cu - 0xDC00));
          lead = 0;
          continue;
        }
        o = put_utf8(o, kReplacement);
        lead = 0;
      }
      if (cu >= 0xD800 && cu <= 0xDBFF) {
        lead = cu;
      } else if (cu >= 0xDC00 && cu <= 0xDFFF) {
        o = put_utf8(o, kReplacement);
      } else {
        o = put_utf8(o, cu);
      }
    }
    // A pending surrogate and a lone last byte end in one replacement.
    if (lead || n % 2) o = put_utf8(o, kReplacement);
    return static_cast<size_t>(o - buf);
  });
  return out;
}

// ---- GBK (gb18030) ---------------------------------------------------------

namespace {

constexpr size_t kTwoBytePointers = 126 * 190;
constexpr size_t kFourByteBmpPointers = 39420;
constexpr uint32_t kSupplementaryFirst = 189000;
constexpr uint32_t kSupplementaryLast = 1237575;

static_assert(std::endian::native == std::endian::little, "the packed UTF-8 table assumes little-endian");

struct GbTables {
  // Code point by pointer; 0 where there is none.
  std::vector<char32_t> two = std::vector<char32_t>(kTwoBytePointers, 0);
  std::vector<char32_t> four = std::vector<char32_t>(kFourByteBmpPointers, 0);
  // The two-byte code points as UTF-8: the bytes in the low three octets,
  // their count in the top one (0 where there is no code point).
  std::vector<uint32_t> two_utf8 = std::vector<uint32_t>(kTwoBytePointers, 0);
};

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// One sequence through iconv; 0 unless it yields exactly one code point.
char32_t iconv_one(iconv_t cd, const unsigned char* seq, size_t len) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[4];
  for (size_t k = 0; k < len; ++k) in[k] = static_cast<char>(seq[k]);
  char* ip = in;
  size_t il = len;
  uint32_t out[2] = {0, 0};
  char* op = reinterpret_cast<char*>(out);
  size_t ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  if (ol != sizeof out - sizeof(uint32_t)) return 0;
  return out[0];
}

// The tables come from glibc's GB18030 converter, corrected where it
// departs from the WHATWG index (a newer edition of GB 18030 moved these).
GbTables build_gb_tables() {
  GbTables t;
  std::unique_ptr<void, IconvCloser> cd(iconv_open("UTF-32LE", "GB18030"));
  if (cd.get() != reinterpret_cast<void*>(-1)) {
    auto h = static_cast<iconv_t>(cd.get());
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const unsigned char seq[2] = {static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(trail)};
        size_t ptr = (lead - 0x81) * 190 + (trail - (trail < 0x7F ? 0x40 : 0x41));
        t.two[ptr] = iconv_one(h, seq, 2);
      }
    }
    for (uint32_t p = 0; p < kFourByteBmpPointers; ++p) {
      const unsigned char seq[4] = {static_cast<unsigned char>(0x81 + p / 12600),
                                    static_cast<unsigned char>(0x30 + p / 1260 % 10),
                                    static_cast<unsigned char>(0x81 + p / 10 % 126),
                                    static_cast<unsigned char>(0x30 + p % 10)};
      t.four[p] = iconv_one(h, seq, 4);
    }
  } else {
    cd.release();
  }
  auto two_at = [&](unsigned lead, unsigned trail) -> char32_t& {
    return t.two[(lead - 0x81) * 190 + (trail - (trail < 0x7F ? 0x40 : 0x41))];
  };
  // A3 A0 is an ideographic space in deployed content.
  two_at(0xA3, 0xA0) = 0x3000;
  // These six stay in the private use area in the two-byte index.
  constexpr std::array<std::pair<unsigned, char32_t>, 6> pua = {
      {{0x51, 0xE816}, {0x52, 0xE817}, {0x53, 0xE818},
       {0x6C, 0xE831}, {0x76, 0xE83B}, {0x91, 0xE855}}};
  for (auto [trail, cp] : pua) two_at(0xFE, trail) = cp;
  // Four-byte forms of characters that also have two-byte codes.
  t.four[7457] = 0xE7C7;
  for (uint32_t k = 0; k < 8; ++k) t.four[19057 + k] = 0x9FB4 + k;
  for (uint32_t k = 0; k < 10; ++k) t.four[39076 + k] = 0xFE10 + k;
  for (size_t p = 0; p < kTwoBytePointers; ++p) {
    const char32_t cp = t.two[p];
    if (cp == 0 || cp == kReplacement || cp >= 0x10000) continue;
    char buf[4] = {0, 0, 0, 0};
    const auto len = static_cast<uint32_t>(put_utf8(buf, cp) - buf);
    uint32_t packed = 0;
    std::memcpy(&packed, buf, 3);  // little-endian: the first byte lowest
    t.two_utf8[p] = packed | len << 24;
  }
  return t;
}

const GbTables& gb_tables() {
  static const GbTables tables = build_gb_tables();
  return tables;
}

inline bool in(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

}  // namespace

std::optional<std::string> decode_gbk(std::string_view bytes) {
  const GbTables& t = gb_tables();
  std::string out;
  bool ok = true;
  // A lone 0x80 (one byte) becomes three; nothing grows more.
  out.resize_and_overwrite(bytes.size() * 3, [&](char* buf, size_t cap) {
    prefer_huge_pages(buf, cap);
    char* o = buf;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
      unsigned char c = b[i];
      if (c < 0x80) {
        // ASCII eight bytes at a time.
        while (n - i >= 8) {
          uint64_t w;
          std::memcpy(&w, b + i, sizeof w);
          if (w & 0x8080808080808080ULL) break;
          std::memcpy(o, &w, sizeof w);
          o += 8;
          i += 8;
        }
        while (i < n && b[i] < 0x80) *o++ = static_cast<char>(b[i++]);
        continue;
      }
      // The common two-byte form, straight from the UTF-8 table.
      if (c != 0x80 && c != 0xFF && i + 1 < n) {
        const unsigned char c2 = b[i + 1];
        if (in(c2, 0x40, 0x7E) || in(c2, 0x80, 0xFE)) {
          const uint32_t u = t.two_utf8[(c - 0x81) * 190 + (c2 - (c2 < 0x7F ? 0x40 : 0x41))];
          if (u) {
            // Four bytes written, the count kept: the buffer has room past
            // the end, since two input bytes never give more than three.
            std::memcpy(o, &u, sizeof u);
            o += u >> 24;
            i += 2;
            continue;
          }
        }
      }
      char32_t cp;
      if (c == 0x80) {
        cp = 0x20AC;
        i += 1;
      } else if (c == 0xFF || i + 1 >= n) {
        ok = false;
        break;
      } else if (unsigned char c2 = b[i + 1]; in(c2, 0x30, 0x39)) {
        if (i + 3 >= n || !in(b[i + 2], 0x81, 0xFE) || !in(b[i + 3], 0x30, 0x39)) {
          ok = false;
          break;
        }
        uint32_t p = (((c - 0x81) * 10 + (c2 - 0x30)) * 126 + (b[i + 2] - 0x81)) * 10 +
                     (b[i + 3] - 0x30);
        if (p < kFourByteBmpPointers) {
          cp = t.four[p];
        } else if (p >= kSupplementaryFirst && p <= kSupplementaryLast) {
          cp = 0x10000 + (p - kSupplementaryFirst);
        } else {
          cp = 0;
        }
        i += 4;
      } else if (in(c2, 0x40, 0x7E) || in(c2, 0x80, 0xFE)) {
        cp = t.two[(c - 0x81) * 190 + (c2 - (c2 < 0x7F ? 0x40 : 0x41))];
        i += 2;
      } else {
        ok = false;
        break;
      }
      if (cp == 0 || cp == kReplacement) {
        ok = false;
        break;
      }
      o = put_utf8(o, cp);
    }
    return ok ? static_cast<size_t>(o - buf) : 0;
  });
  if (!ok) return std::nullopt;
  return out;
}

// ---- windows-1252 -----------------------------------------------------------

std::string decode_windows1252(std::string_view bytes) {
  // 0x80..0x9F; the rest of the table is the identity.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.resize_and_overwrite(bytes.size() * 3, [&](char* buf, size_t) {
    char* o = buf;
    for (char ch : bytes) {
      auto c = static_cast<unsigned char>(ch);
      if (c < 0x80) {
        *o++ = ch;
      } else {
        o = put_utf8(o, (c < 0xA0) ? char32_t{kHigh[c - 0x80]} : char32_t{c});
      }
    }
    return static_cast<size_t>(o - buf);
  });
  return out;
}

}  // namespace nubo
