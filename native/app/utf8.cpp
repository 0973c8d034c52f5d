/*
 * Validates, repairs and produces UTF-8. Validation and lossy decoding share one strict decoder
 * that judges a single sequence, and each adds its own shortcut for the common case so that the
 * decoder runs only where needed. Both loops advance by the length the decoder reports, either of
 * a valid sequence or of the rejected bytes.
 */
#include "app/utf8.h"

#include <cstdint>
#include <cstring>

namespace nubo {

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Whether the eight bytes at `p` are all ASCII.
inline bool ascii8(const char* p) {
  uint64_t w;
  // memcpy allows a load from an address that is not aligned for uint64_t.
  std::memcpy(&w, p, sizeof w);
  return (w & kHighBits) == 0;
}

inline bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// The lead byte fixes how many continuation bytes follow and narrows the range of the first one.
// Those narrowed ranges exclude overlong forms (after E0 and F0), surrogates (after ED) and values
// above U+10FFFF (after F4).
size_t utf8_sequence_at(std::string_view s, size_t i, size_t* bad) {
  size_t ignored;
  if (!bad) bad = &ignored;
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  *bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; `*bad` is still 1.
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) { *bad = k; return 0; }
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // The offending byte is not counted, so the caller looks at it again: E4 B8 41 gives 2, and 41
    // survives as "A".
    if (d < l || d > h) { *bad = k; return 0; }
  }
  return need + 1;
}

bool is_valid_utf8(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0, bad;
  while (i < n) {
    // The length test comes first, since the check reads eight bytes.
    if (n - i >= 8 && ascii8(p + i)) {
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Three-byte sequences without a range exception (most CJK text).
    if (((c >= 0xE1 && c <= 0xEC) || c >= 0xEE) && c <= 0xEF && n - i >= 3 &&
        continuation(static_cast<unsigned char>(p[i + 1])) &&
        continuation(static_cast<unsigned char>(p[i + 2]))) {
      i += 3;
      continue;
    }
    size_t len = utf8_sequence_at(s, i, &bad);
    if (!len) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0, bad;
  while (i < s.size()) {
    // Copy runs of ASCII quickly.
    size_t j = i;
    while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= s.size()) break;
    size_t n = utf8_sequence_at(s, i, &bad);
    if (n) {
      out.append(s.data() + i, n);
      i += n;
    } else {
      out.append(kReplacementChar);
      // `bad` is at least 1, so the loop always moves forward.
      i += bad;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+4E2D splits into 4, 38 and 2D (hex), giving E4 B8 AD.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace nubo
