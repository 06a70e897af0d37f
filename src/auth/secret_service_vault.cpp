// The token text as one item of the desktop's Secret Service (libsecret).

#include <libsecret/secret.h>

#include <cstdlib>

#include "auth/ms_tokens.h"

namespace qx::auth {

namespace {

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

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

class SecretServiceVault final : public TokenVault {
 public:
  Result<std::string> read() override {
    GError* raw = nullptr;
    gchar* secret = secret_password_lookup_sync(token_schema(), nullptr, &raw, "application",
                                                "quarrix-client", "item", "ms_tokens", nullptr);
    ErrorPtr error(raw);
    if (error) return err(error->message);
    if (!secret) return err("no stored tokens");
    std::string text(secret);
    secret_password_free(secret);
    return text;
  }

  Status write(const std::string& text) override {
    GError* raw = nullptr;
    const gboolean stored = secret_password_store_sync(
        token_schema(), SECRET_COLLECTION_DEFAULT, "Quarrix Client Microsoft tokens", text.c_str(),
        nullptr, &raw, "application", "quarrix-client", "item", "ms_tokens", nullptr);
    ErrorPtr error(raw);
    if (error) return err(error->message);
    if (!stored) return err("The Secret Service did not store the tokens.");
    return ok();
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
