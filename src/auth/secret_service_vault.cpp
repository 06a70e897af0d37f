// The token text as one item of the desktop's Secret Service (libsecret).

#include <libsecret/secret.h>

#include <cstdlib>

#include "auth/ms_tokens.h"
#include "auth/token_schema.h"
#include "platform/time.h"

namespace qx::auth {

const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.quarrix.client.MsTokens";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"item", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

namespace {

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The text stored under the item name `item`; nothing when none is.
Result<std::optional<std::string>> lookup(const char* item) {
  GError* raw = nullptr;
  gchar* secret = secret_password_lookup_sync(token_schema(), nullptr, &raw, "application",
                                              "quarrix-client", "item", item, nullptr);
  ErrorPtr error(raw);
  if (error) return err(error->message);
  if (!secret) return std::optional<std::string>();
  std::string text(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(text));
}

Status store(const char* item, const char* label, const std::string& text) {
  GError* raw = nullptr;
  const gboolean stored = secret_password_store_sync(
      token_schema(), SECRET_COLLECTION_DEFAULT, label, text.c_str(), nullptr, &raw, "application",
      "quarrix-client", "item", item, nullptr);
  ErrorPtr error(raw);
  if (error) return err(error->message);
  if (!stored) return err("The Secret Service did not store the tokens.");
  return ok();
}

constexpr const char* kItem = "ms_tokens";

class SecretServiceVault final : public TokenVault {
 public:
  Result<VaultText> read() override { return VaultText{QX_TRY(lookup(kItem)), false}; }

  Status write(const std::string& text) override {
    return store(kItem, "Quarrix Client Microsoft tokens", text);
  }

  // A copy under an item of its own, which the next write leaves alone.
  Status set_aside() override {
    const auto text = QX_TRY(lookup(kItem));
    if (!text) return ok();
    // Appended in place: GCC 12 misreads a chain of + on a temporary at -O2.
    std::string item = kItem;
    item.append(".corrupt-").append(std::to_string(time::now_unix_millis()));
    return store(item.c_str(), "Quarrix Client Microsoft tokens (unreadable, set aside)", *text);
  }

  std::string describe() const override { return "Secret Service"; }
};

}  // namespace

std::unique_ptr<TokenVault> make_secret_service_vault() {
  // Without a session bus libsecret would try to start one; don't.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!service) return nullptr;
  g_object_unref(service);
  return std::make_unique<SecretServiceVault>();
}

}  // namespace qx::auth
