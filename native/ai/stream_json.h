// A single-pass reader for the JSON of one stream line: checks the whole
// text is JSON (strings valid UTF-8) and picks out only the members that a
// reply's text and its end reason live in. A general JSON library builds the
// whole tree for every line and was far slower than the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nubo {

struct StreamFields {
  std::optional<std::string> chat_text;   // choices[0].delta.content, when a string
  std::optional<std::string> delta_text;  // delta.text, when a string
  bool chat_length = false;               // choices[0].finish_reason == "length"
  bool delta_max_tokens = false;          // delta.stop_reason == "max_tokens"
};

// False when `text` is not one JSON value (surrounding white space aside);
// `out` is meaningful only on true. Nesting deeper than a few hundred levels
// counts as not JSON: no reply nests its text that deep. `text_at`, when
// given, receives where the string that gave the text (chat_text, else
// delta_text) stands in `text`, its quotes included; none when none did.
bool read_stream_json(std::string_view text, StreamFields& out,
                      std::optional<std::pair<size_t, size_t>>* text_at = nullptr);

// The JSON string at the start of `s`: its length with both quotes, 0 when
// no valid one starts there. Its text goes to `text`, which may point into
// `buf`.
size_t read_json_string(std::string_view s, std::string& buf, std::string_view& text);

}  // namespace nubo
