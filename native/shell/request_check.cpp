/*
 * Decides whether a call from a page is let through, and turns JSON into text. A request is judged
 * by its facts, a fallback message by the key inside it, and both use the same key comparison and
 * refuse everything while the run key is empty.
 */
#include "shell/request_check.h"

namespace nubo::shell {

bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Collects the differences of all bytes instead of stopping at the first, so the time taken does
  // not tell how many leading characters matched.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<std::string> check_request(const RequestFacts& f, const std::string& run_key,
                                         const std::string& page_origin) {
  if (!f.from_our_view) return "refused: unknown caller";
  if (f.method != "POST") return "refused: method not allowed";
  if (f.origin != page_origin) return "refused: foreign origin";
  if (run_key.empty() || !same_secret(f.key, run_key)) return "refused: missing or wrong key";
  return std::nullopt;
}

std::expected<FallbackCall, std::string> read_fallback_message(const std::string& raw,
                                                               const std::string& run_key) {
  auto msg = nlohmann::json::parse(raw, nullptr, false);
  auto key = msg.is_object() ? msg.find("key") : msg.end();
  // For anything but an object, malformed text included, `key` is a mere placeholder; the
  // is_object() test comes first so that it is not read.
  if (!msg.is_object() || key == msg.end() || !key->is_string() || run_key.empty() ||
      !same_secret(key->get_ref<const std::string&>(), run_key))
    return std::unexpected(std::string("refused"));
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string())
    return std::unexpected(std::string("invalid message: `cmd` must be a string"));
  auto body = msg.find("body");
  if (body != msg.end() && !body->is_string())
    return std::unexpected(std::string("invalid message: `body` must be a string"));
  // A missing body becomes an empty string.
  return FallbackCall{cmd->get<std::string>(), body == msg.end() ? std::string() : body->get<std::string>()};
}

// Invalid UTF-8 becomes the replacement character; by default dump() would throw.
std::string dump_json(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace nubo::shell
