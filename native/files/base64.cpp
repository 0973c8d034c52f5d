/*
 * Decodes padded base64 and rejects anything that is not in canonical form. A lookup table built
 * at compile time maps each byte to its six-bit value, and the decoder gathers four symbols at a
 * time into three bytes. Errors give the offending byte's decimal value and its offset.
 */
#include "files/base64.h"

#include <array>
#include <cstdint>

namespace nubo {

namespace {

constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> v{};
  v.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return v;
}
constexpr auto kValues = make_values();

// "Invalid byte 10, offset 4."
std::unexpected<std::string> fault(std::string_view what, std::string_view text, size_t at) {
  return std::unexpected(std::string(what) + " " +
                         std::to_string(static_cast<unsigned char>(text[at])) + ", offset " +
                         std::to_string(at) + ".");
}

}  // namespace

std::expected<std::string, std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid input length."));
  size_t pad = 0;
  // A non-empty text has at least four characters here, so size() - 2 stays in range.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const size_t data_end = text.size() - pad;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t quad = 0;
    size_t symbols = 0;
    for (size_t k = 0; k < 4; ++k) {
      size_t at = i + k;
      if (at >= data_end) break;
      int8_t v = kValues[static_cast<unsigned char>(text[at])];
      // "=" is not in the table, so padding beyond the last two places fails: "A===" gives
      // "Invalid byte 61, offset 1."
      if (v == kInvalid) return fault("Invalid byte", text, at);
      quad = quad << 6 | static_cast<uint32_t>(v);
      ++symbols;
    }
    if (symbols == 4) {
      // "TWFu" gives 19, 22, 5, 46, packed as 0x4D616E: "Man".
      out.push_back(static_cast<char>(quad >> 16));
      out.push_back(static_cast<char>(quad >> 8));
      out.push_back(static_cast<char>(quad));
      continue;
    }
    // The last quad with padding: the bits beyond the data must be zero.
    const size_t last = data_end - 1;
    if (symbols == 3) {
      // Three symbols carry 18 bits, two of them spare. "TWE=" decodes to "Ma", while "TWF="
      // leaves a spare bit set and fails at offset 2.
      if (quad & 0x3) return fault("Invalid last symbol", text, last);
      out.push_back(static_cast<char>(quad >> 10));
      out.push_back(static_cast<char>(quad >> 2));
    } else {
      // Two symbols carry 12 bits, four of them spare: "TQ==" gives "M".
      if (quad & 0xF) return fault("Invalid last symbol", text, last);
      out.push_back(static_cast<char>(quad >> 4));
    }
  }
  return out;
}

}  // namespace nubo
