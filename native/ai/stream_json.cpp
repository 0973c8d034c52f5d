#include "ai/stream_json.h"

#include <array>
#include <cmath>
#include <cstdlib>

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

class Reader {
 public:
  Reader(std::string_view s, StreamFields& out)
      : p_(reinterpret_cast<const unsigned char*>(s.data())), e_(p_ + s.size()), out_(out) {}

  bool document() {
    space();
    if (!value(At::Root, 0)) return false;
    space();
    return p_ == e_;
  }

 private:
  void space() {
    while (p_ < e_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // A leaf slot: anything but a string there means "no text".
  void clear_leaf(At at) {
    switch (at) {
      case At::ChatContent: out_.chat_text.reset(); break;
      case At::DeltaText: out_.delta_text.reset(); break;
      case At::FinishReason: out_.chat_length = false; break;
      case At::StopReason: out_.delta_max_tokens = false; break;
      default: break;
    }
  }

  bool value(At at, int depth) {
    if (p_ >= e_) return false;
    clear_leaf(at);
    switch (*p_) {
      case '{': return object(at, depth + 1);
      case '[': return array(at, depth + 1);
      case '"': return string_value(at);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool string_value(At at) {
    const bool wanted = at == At::ChatContent || at == At::DeltaText || at == At::FinishReason ||
                        at == At::StopReason;
    if (!wanted) return string(nullptr, nullptr);
    std::string_view s;
    if (!string(&s, &buf_)) return false;
    switch (at) {
      case At::ChatContent: out_.chat_text = std::string(s); break;
      case At::DeltaText: out_.delta_text = std::string(s); break;
      case At::FinishReason: out_.chat_length = s == "length"; break;
      case At::StopReason: out_.delta_max_tokens = s == "max_tokens"; break;
      default: break;
    }
    return true;
  }

  At member(At at, std::string_view key) {
    switch (at) {
      case At::Root:
        if (key == "choices") {
          // A later duplicate replaces the earlier member whole.
          out_.chat_text.reset();
          out_.chat_length = false;
          return At::Choices;
        }
        if (key == "delta") {
          out_.delta_text.reset();
          out_.delta_max_tokens = false;
          return At::TopDelta;
        }
        return At::Other;
      case At::Choice0:
        if (key == "delta") {
          out_.chat_text.reset();
          return At::Choice0Delta;
        }
        if (key == "finish_reason") return At::FinishReason;
        return At::Other;
      case At::Choice0Delta: return key == "content" ? At::ChatContent : At::Other;
      case At::TopDelta: return key == "text" ? At::DeltaText : key == "stop_reason" ? At::StopReason : At::Other;
      default: return At::Other;
    }
  }

  bool object(At at, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // {
    space();
    if (p_ < e_ && *p_ == '}') {
      ++p_;
      return true;
    }
    const bool keyed = at == At::Root || at == At::Choice0 || at == At::Choice0Delta || at == At::TopDelta;
    std::string_view key;
    for (;;) {
      if (p_ >= e_ || *p_ != '"') return false;
      if (!string(keyed ? &key : nullptr, &key_buf_)) return false;
      space();
      if (p_ >= e_ || *p_ != ':') return false;
      ++p_;
      space();
      if (!value(keyed ? member(at, key) : At::Other, depth)) return false;
      space();
      if (p_ >= e_) return false;
      if (*p_ == ',') {
        ++p_;
        space();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return true;
    }
  }

  bool array(At at, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // [
    space();
    if (p_ < e_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (size_t index = 0;; ++index) {
      if (!value(at == At::Choices && index == 0 ? At::Choice0 : At::Other, depth)) return false;
      space();
      if (p_ >= e_) return false;
      if (*p_ == ',') {
        ++p_;
        space();
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return true;
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(e_ - p_) < word.size()) return false;
    if (std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool digits() {
    const unsigned char* start = p_;
    while (p_ < e_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start;
  }

  bool number() {
    const unsigned char* start = p_;
    if (p_ < e_ && *p_ == '-') ++p_;
    if (p_ >= e_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < e_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    bool exponent = false;
    if (p_ < e_ && (*p_ == 'e' || *p_ == 'E')) {
      exponent = true;
      ++p_;
      if (p_ < e_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    // A number too large for a double is not accepted as JSON here either.
    if (exponent || p_ - start > 300) {
      std::string text(reinterpret_cast<const char*>(start), p_ - start);
      if (std::isinf(std::strtod(text.c_str(), nullptr))) return false;
    }
    return true;
  }

  int hex4() {
    if (e_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    return v;
  }

  // One valid UTF-8 sequence of two or more bytes.
  bool multibyte(std::string* out) {
    const unsigned char c = *p_;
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
      return false;
    }
    if (static_cast<size_t>(e_ - p_) <= need) return false;
    for (size_t k = 1; k <= need; ++k) {
      const unsigned char d = p_[k];
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return false;
    }
    if (out) out->append(reinterpret_cast<const char*>(p_), need + 1);
    p_ += need + 1;
    return true;
  }

  bool escape(std::string* out) {
    if (p_ >= e_) return false;
    const unsigned char c = *p_++;
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        int cp = hex4();
        if (cp < 0) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (e_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          int low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, static_cast<char32_t>(cp));
        return true;
      }
      default: return false;
    }
    if (out) out->push_back(plain);
    return true;
  }

  // Reads a string; with `view`, its text: straight from the input when it
  // holds no escape (the usual case), else decoded into `buf`.
  bool string(std::string_view* view, std::string* buf) {
    ++p_;  // "
    const unsigned char* run = p_;
    while (p_ < e_ && kPlain[*p_]) ++p_;
    if (p_ < e_ && *p_ == '"') {
      if (view) *view = std::string_view(reinterpret_cast<const char*>(run), p_ - run);
      ++p_;
      return true;
    }
    std::string* out = view ? buf : nullptr;
    if (out) out->assign(reinterpret_cast<const char*>(run), p_ - run);
    for (;;) {
      if (p_ >= e_) return false;
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        if (view) *view = *buf;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        if (!multibyte(out)) return false;
      } else {
        return false;  // a raw control character
      }
      const unsigned char* more = p_;
      while (p_ < e_ && kPlain[*p_]) ++p_;
      if (out && p_ > more) out->append(reinterpret_cast<const char*>(more), p_ - more);
    }
  }

  const unsigned char* p_;
  const unsigned char* e_;
  StreamFields& out_;
  std::string buf_;      // a decoded wanted string
  std::string key_buf_;  // a decoded key
};

}  // namespace

bool read_stream_json(std::string_view text, StreamFields& out) {
  out = StreamFields{};
  return Reader(text, out).document();
}

}  // namespace nubo
