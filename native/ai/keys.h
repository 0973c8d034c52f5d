// The AI keys in the desktop's secret store: one entry per preset, bound to
// the origin of the preset's endpoint.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace nubo {

// Stores `key` for `preset_id`, replacing every earlier entry of that preset;
// the entry remembers `origin`. An error text when the store fails.
std::expected<void, std::string> store_ai_key(const std::string& preset_id,
                                              const std::string& origin,
                                              const std::string& key);
// Removes the preset's entries; removing none succeeds.
std::expected<void, std::string> clear_ai_key(const std::string& preset_id);

struct StoredKey {
  enum class Kind { Found, Missing, OtherOrigin } kind = Kind::Missing;
  std::string key;
};
// The preset's key when its entry was stored for `origin`.
std::expected<StoredKey, std::string> lookup_ai_key(const std::string& preset_id,
                                                    const std::string& origin);

}  // namespace nubo
