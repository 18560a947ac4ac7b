// Credentials in the desktop's Secret Service (GNOME Keyring, KWallet and the
// like), one item per credential, found by its "credential" attribute.

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "model/settings/credentials.h"

namespace pivra::settings {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema x{};
    x.name = "org.cobrune.Credential";
    x.flags = SECRET_SCHEMA_NONE;
    x.attributes[0] = {"credential", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return x;
  }();
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct PasswordFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

std::unexpected<CredentialError> failure(GError* raw, std::string_view what) {
  ErrorPtr e(raw);
  return std::unexpected(CredentialError{e ? std::string(e->message) : std::string(what)});
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read(Credential c) override {
    const std::string id(credential_id(c));
    GError* error = nullptr;
    PasswordPtr secret(secret_password_lookup_sync(schema(), nullptr, &error, "credential",
                                                   id.c_str(), nullptr));
    if (error) return failure(error, "lookup failed");
    if (!secret) return std::optional<std::string>{};
    return std::optional<std::string>(std::string(secret.get()));
  }

  std::expected<void, CredentialError> write(Credential c, std::string_view value) override {
    const std::string id(credential_id(c));
    const std::string label(credential_label(c));
    const std::string secret(value);
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "credential",
                                             id.c_str(), nullptr);
    if (!ok || error) return failure(error, "the item was not stored");
    return {};
  }

  std::expected<void, CredentialError> remove(Credential c) override {
    const std::string id(credential_id(c));
    GError* error = nullptr;
    // FALSE without an error: there was no item.
    secret_password_clear_sync(schema(), nullptr, &error, "credential", id.c_str(), nullptr);
    if (error) return failure(error, "remove failed");
    return {};
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace pivra::settings
