// Strict base64 (RFC 4648 standard alphabet, canonical padding required).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace nubo {

// The decoded bytes, or a description of the first fault.
std::expected<std::string, std::string> base64_decode_strict(std::string_view text);

}  // namespace nubo
