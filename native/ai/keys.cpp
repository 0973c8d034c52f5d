/*
 * Keeps AI keys in the desktop's secret store through libsecret's blocking calls. Entries carry
 * three attributes: the application, the preset and the endpoint's origin. Storing first clears
 * the preset, so its entries do not pile up under old origins. A lookup asks for the exact origin
 * first and then for the preset alone, which lets it tell a key bound to another address from no
 * key at all. Library errors are turned into prefixed texts and freed on the way out.
 */
#include "ai/keys.h"

#include <libsecret/secret.h>

#include "app/app.h"

namespace nubo {

namespace {

// Stored entries are found by these names, so changing one would leave existing keys unreachable.
constexpr const char* kAttrApp = "application";
constexpr const char* kAttrPreset = "preset";
constexpr const char* kAttrOrigin = "origin";
constexpr const char* kStoreFailed = "密钥存储失败: ";
constexpr const char* kReadFailed = "读取密钥失败: ";

const SecretSchema* key_schema() {
  // Static, because callers keep using the returned pointer after this function has ended. The
  // null name ends the attribute list.
  static const SecretSchema schema = {
      "org.nubo.editor.AiKey",
      SECRET_SCHEMA_NONE,
      {
          {kAttrApp, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {kAttrPreset, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {kAttrOrigin, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// Takes ownership of `err` and frees it, so the caller must not touch it afterwards. A null `err`
// is allowed and gives "unknown error".
std::string take_error(GError* err, const char* prefix) {
  std::string text = std::string(prefix) + (err && err->message ? err->message : "unknown error");
  if (err) g_error_free(err);
  return text;
}

}  // namespace

std::expected<void, std::string> clear_ai_key(const std::string& preset_id) {
  GError* err = nullptr;
  // Clears every entry of the preset, whatever origin it was stored for.
  secret_password_clear_sync(key_schema(), nullptr, &err, kAttrApp, kAppId, kAttrPreset,
                             preset_id.c_str(), nullptr);
  // Only the error counts: the call's own result is also false when there was simply nothing to
  // remove.
  if (err) return std::unexpected(take_error(err, kStoreFailed));
  return {};
}

std::expected<void, std::string> store_ai_key(const std::string& preset_id,
                                              const std::string& origin,
                                              const std::string& key) {
  // An entry under an older origin would otherwise stay beside the new one.
  if (auto cleared = clear_ai_key(preset_id); !cleared) return cleared;
  GError* err = nullptr;
  // The label is for people looking through their keyring; lookups go by the attributes.
  const std::string label = std::string(kProductName) + " AI key (" + origin + ")";
  gboolean ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           key.c_str(), nullptr, &err, kAttrApp, kAppId,
                                           kAttrPreset, preset_id.c_str(), kAttrOrigin,
                                           origin.c_str(), nullptr);
  // A failure without an error object is covered too, since `take_error` accepts null.
  if (!ok || err) return std::unexpected(take_error(err, kStoreFailed));
  return {};
}

std::expected<StoredKey, std::string> lookup_ai_key(const std::string& preset_id,
                                                    const std::string& origin) {
  GError* err = nullptr;
  gchar* found = secret_password_lookup_sync(key_schema(), nullptr, &err, kAttrApp, kAppId,
                                             kAttrPreset, preset_id.c_str(), kAttrOrigin,
                                             origin.c_str(), nullptr);
  if (err) return std::unexpected(take_error(err, kReadFailed));
  if (found) {
    StoredKey k{StoredKey::Kind::Found, found};
    // The struct already holds its own copy, and libsecret's buffer has to go back through its own
    // free function.
    secret_password_free(found);
    return k;
  }
  // Without the origin attribute this matches an entry of the preset under whatever origin. Its
  // secret is not passed on, only the fact that it exists.
  gchar* other = secret_password_lookup_sync(key_schema(), nullptr, &err, kAttrApp, kAppId,
                                             kAttrPreset, preset_id.c_str(), nullptr);
  if (err) return std::unexpected(take_error(err, kReadFailed));
  if (other) {
    secret_password_free(other);
    return StoredKey{StoredKey::Kind::OtherOrigin, {}};
  }
  // A default StoredKey has the kind Missing, so finding nothing is a normal result and not an
  // error.
  return StoredKey{};
}

}  // namespace nubo
