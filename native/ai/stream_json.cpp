#include "ai/stream_json.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/utf8.h"

namespace nubo {

namespace {

constexpr int kMaxDepth = 256;

// Where a value stands, as far as the wanted members go.
enum class At {
  Other,
  Root,          // the top-level object
  Choices,       // .choices
  Choice0,       // .choices[0]
  Choice0Delta,  // .choices[0].delta
  ChatContent,   // .choices[0].delta.content
  FinishReason,  // .choices[0].finish_reason
  TopDelta,      // .delta
  DeltaText,     // .delta.text
  StopReason,    // .delta.stop_reason
};

// Bytes that stand for themselves inside a string.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// The first byte from `p` on that a string does not hold as itself: a quote,
// a backslash, a control character or a non-ASCII byte. Eight bytes a step,
// since most of a stream line is string text.
const unsigned char* plain_end(const unsigned char* p, const unsigned char* e) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    while (e - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, sizeof x);
      const uint64_t q = x ^ (kOnes * '"'), b = x ^ (kOnes * '\\');
      // Only a flagged byte borrows from the one above, so the lowest flag is exact.
      const uint64_t hit = (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((x - kOnes * 0x20) & ~x) | x) & kHigh;
      if (hit) return p + (std::countr_zero(hit) >> 3);
      p += 8;
    }
  }
  while (p < e && kPlain[*p]) ++p;
  return p;
}

template <size_t N>
bool is(std::string_view key, const char (&word)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

// Each step takes the position to read at and returns the one after what it
// read, or null when the text is not JSON. The position travels in registers:
// kept in a member, every byte read could alias it and force it to memory.
class Reader {
 public:
  using P = const unsigned char*;

  // Decoded strings go to `buf` (a wanted one) and `key_buf` (a key): the
  // caller's, as a text may point into `buf`. Without `out`, only `string_at`.
  Reader(std::string_view s, StreamFields* out, std::string& buf, std::string& key_buf)
      : b_(reinterpret_cast<P>(s.data())), e_(b_ + s.size()), out_(out), buf_(buf), key_buf_(key_buf) {}

  bool document() {
    P p = value(space(b_), At::Root, 0);
    return p && space(p) == e_;
  }

  // Where the string that gave the text stands; none when no string did.
  std::optional<std::pair<size_t, size_t>> text_span() const {
    const Span& s = out_->chat_text ? chat_span_ : delta_span_;
    if (!(out_->chat_text || out_->delta_text)) return std::nullopt;
    return std::pair<size_t, size_t>(s.b - b_, s.e - b_);
  }

  // The length of the string at the start, 0 when there is none.
  size_t string_at(std::string_view& text) {
    if (b_ == e_ || *b_ != '"') return 0;
    const P end = string(b_, &text, &buf_);
    return end ? end - b_ : 0;
  }

 private:
  P space(P p) const {
    const P e = e_;
    if (p < e && *p > ' ') return p;  // the usual case: no white space
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    return p;
  }

  struct Span {
    P b = nullptr, e = nullptr;
  };

  // A leaf slot: anything but a string there means "no text".
  void clear_leaf(At at) {
    switch (at) {
      case At::ChatContent: out_->chat_text.reset(); break;
      case At::DeltaText: out_->delta_text.reset(); break;
      case At::FinishReason: out_->chat_length = false; break;
      case At::StopReason: out_->delta_max_tokens = false; break;
      default: break;
    }
  }

  P value(P p, At at, int depth) {
    if (p >= e_) return nullptr;
    clear_leaf(at);
    // Strings first: most values are.
    if (*p == '"') return string_value(p, at);
    switch (*p) {
      case '{': return object(p, at, depth + 1);
      case '[': return array(p, at, depth + 1);
      case 't': return literal(p, "true");
      case 'f': return literal(p, "false");
      case 'n': return literal(p, "null");
      default: return number(p);
    }
  }

  P string_value(P p, At at) {
    const bool wanted = at == At::ChatContent || at == At::DeltaText || at == At::FinishReason ||
                        at == At::StopReason;
    if (!wanted) return string(p, nullptr, nullptr);
    std::string_view s;
    const P start = p;
    p = string(p, &s, &buf_);
    if (!p) return nullptr;
    switch (at) {
      case At::ChatContent:
        out_->chat_text.emplace(s);
        chat_span_ = {start, p};
        break;
      case At::DeltaText:
        out_->delta_text.emplace(s);
        delta_span_ = {start, p};
        break;
      case At::FinishReason: out_->chat_length = is(s, "length"); break;
      case At::StopReason: out_->delta_max_tokens = is(s, "max_tokens"); break;
      default: break;
    }
    return p;
  }

  At member(At at, std::string_view key) {
    switch (at) {
      case At::Root:
        if (is(key, "choices")) {
          // A later duplicate replaces the earlier member whole.
          out_->chat_text.reset();
          out_->chat_length = false;
          return At::Choices;
        }
        if (is(key, "delta")) {
          out_->delta_text.reset();
          out_->delta_max_tokens = false;
          return At::TopDelta;
        }
        return At::Other;
      case At::Choice0:
        if (is(key, "delta")) {
          out_->chat_text.reset();
          return At::Choice0Delta;
        }
        if (is(key, "finish_reason")) return At::FinishReason;
        return At::Other;
      case At::Choice0Delta: return is(key, "content") ? At::ChatContent : At::Other;
      case At::TopDelta:
        return is(key, "text") ? At::DeltaText : is(key, "stop_reason") ? At::StopReason : At::Other;
      default: return At::Other;
    }
  }

  // Past an object's or array's opening bracket: null when too deep; `done`
  // when it closes at once.
  P open(P p, unsigned char close, int depth, bool& done) const {
    if (depth > kMaxDepth) return nullptr;
    p = space(p + 1);
    done = p < e_ && *p == close;
    return done ? p + 1 : p;
  }

  // After an item: `done` past the closing bracket, else past the comma.
  P next_item(P p, unsigned char close, bool& done) const {
    p = space(p);
    if (p >= e_) return nullptr;
    done = *p == close;
    if (done) return p + 1;
    return *p == ',' ? space(p + 1) : nullptr;
  }

  P object(P p, At at, int depth) {
    bool done;
    p = open(p, '}', depth, done);
    const bool keyed = at == At::Root || at == At::Choice0 || at == At::Choice0Delta || at == At::TopDelta;
    std::string_view key;
    while (p && !done) {
      if (p >= e_ || *p != '"') return nullptr;
      p = string(p, keyed ? &key : nullptr, &key_buf_);
      if (!p) return nullptr;
      p = space(p);
      if (p >= e_ || *p != ':') return nullptr;
      p = value(space(p + 1), keyed ? member(at, key) : At::Other, depth);
      if (p) p = next_item(p, '}', done);
    }
    return p;
  }

  P array(P p, At at, int depth) {
    bool done;
    p = open(p, ']', depth, done);
    for (size_t index = 0; p && !done; ++index) {
      p = value(p, at == At::Choices && index == 0 ? At::Choice0 : At::Other, depth);
      if (p) p = next_item(p, ']', done);
    }
    return p;
  }

  P literal(P p, std::string_view word) const {
    if (static_cast<size_t>(e_ - p) < word.size()) return nullptr;
    if (std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
    return p + word.size();
  }

  // Past one or more digits; null when there is none.
  P digits(P p) const {
    const P start = p;
    while (p < e_ && *p >= '0' && *p <= '9') ++p;
    return p > start ? p : nullptr;
  }

  P number(P p) const {
    const P start = p;
    if (p < e_ && *p == '-') ++p;
    if (p >= e_) return nullptr;
    if (*p == '0') {
      ++p;
    } else if (!(p = digits(p))) {
      return nullptr;
    }
    if (p < e_ && *p == '.') {
      if (!(p = digits(p + 1))) return nullptr;
    }
    bool exponent = false;
    if (p < e_ && (*p == 'e' || *p == 'E')) {
      exponent = true;
      ++p;
      if (p < e_ && (*p == '+' || *p == '-')) ++p;
      if (!(p = digits(p))) return nullptr;
    }
    // A number too large for a double is not accepted as JSON here either.
    if (exponent || p - start > 300) {
      std::string text(reinterpret_cast<const char*>(start), p - start);
      if (std::isinf(std::strtod(text.c_str(), nullptr))) return nullptr;
    }
    return p;
  }

  // The four hex digits at `p`, or -1.
  int hex4(P p) const {
    if (e_ - p < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = p[i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    return v;
  }

  // One valid UTF-8 sequence of two or more bytes.
  P multibyte(P p, std::string* out) const {
    const std::string_view rest(reinterpret_cast<const char*>(p), e_ - p);
    const size_t len = utf8_sequence_at(rest, 0);
    if (len < 2) return nullptr;
    if (out) out->append(rest.data(), len);
    return p + len;
  }

  // `p` just past the backslash.
  P escape(P p, std::string* out) const {
    if (p >= e_) return nullptr;
    char plain = 0;
    switch (*p++) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        int cp = hex4(p);
        if (cp < 0) return nullptr;
        p += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return nullptr;  // a lone low surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (e_ - p < 6 || p[0] != '\\' || p[1] != 'u') return nullptr;
          const int low = hex4(p + 2);
          if (low < 0xDC00 || low > 0xDFFF) return nullptr;
          p += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, static_cast<char32_t>(cp));
        return p;
      }
      default: return nullptr;
    }
    if (out) out->push_back(plain);
    return p;
  }

  // Reads a string; with `view`, its text: straight from the input when it
  // holds no escape (the usual case), else decoded into `buf`.
  P string(P p, std::string_view* view, std::string* buf) const {
    const P run = p + 1;  // past the quote
    p = plain_end(run, e_);
    if (p < e_ && *p == '"') {
      if (view) *view = std::string_view(reinterpret_cast<const char*>(run), p - run);
      return p + 1;
    }
    std::string* out = view ? buf : nullptr;
    if (out) out->assign(reinterpret_cast<const char*>(run), p - run);
    for (;;) {
      if (p >= e_) return nullptr;
      const unsigned char c = *p;
      if (c == '"') {
        if (view) *view = *buf;
        return p + 1;
      }
      if (c == '\\') {
        p = escape(p + 1, out);
      } else if (c >= 0x80) {
        p = multibyte(p, out);
      } else {
        return nullptr;  // a raw control character
      }
      if (!p) return nullptr;
      const P more = p;
      p = plain_end(more, e_);
      if (out && p > more) out->append(reinterpret_cast<const char*>(more), p - more);
    }
  }

  const P b_;
  const P e_;
  StreamFields* out_;
  std::string& buf_;      // a decoded wanted string
  std::string& key_buf_;  // a decoded key
  // The strings that set the texts last: a text is only ever there when a
  // string set it.
  Span chat_span_, delta_span_;
};

}  // namespace

bool read_stream_json(std::string_view text, StreamFields& out,
                      std::optional<std::pair<size_t, size_t>>* text_at) {
  // Field by field: a new value would be zeroed with a slow block store.
  out.chat_text.reset();
  out.delta_text.reset();
  out.chat_length = false;
  out.delta_max_tokens = false;
  std::string buf, key_buf;
  Reader reader(text, &out, buf, key_buf);
  if (!reader.document()) return false;
  if (text_at) *text_at = reader.text_span();
  return true;
}

size_t read_json_string(std::string_view s, std::string& buf, std::string_view& text) {
  return Reader(s, nullptr, buf, buf).string_at(text);
}

}  // namespace nubo
