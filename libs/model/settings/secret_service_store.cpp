// Credentials in the desktop's Secret Service (GNOME Keyring, KWallet and the
// like), one item per credential, found by its "credential" attribute.

#include <libsecret/secret.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// Why libsecret cannot reach a session bus, found without asking it: no
// address in the environment, no user bus at $XDG_RUNTIME_DIR/bus, and no
// dbus-launch on PATH for GLib's autolaunch. GLib would fork this process to
// try dbus-launch all the same, and the caller (the settings' load, before
// the first window) would wait for that child only to get the same failure.
std::optional<std::string> unreachable_session_bus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::nullopt;
  std::error_code ec;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
    if (std::filesystem::is_socket(std::filesystem::path(run) / "bus", ec)) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const std::string candidate = std::string(dir.empty() ? "." : dir) + "/dbus-launch";
    if (::access(candidate.c_str(), X_OK) == 0) return std::nullopt;
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  return "no session bus: DBUS_SESSION_BUS_ADDRESS is unset, there is no $XDG_RUNTIME_DIR/bus and no dbus-launch";
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read(Credential c) override {
    if (const auto& why = unreachable_bus()) return std::unexpected(CredentialError{*why});
    const std::string id(credential_id(c));
    GError* error = nullptr;
    PasswordPtr secret(secret_password_lookup_sync(schema(), nullptr, &error, "credential",
                                                   id.c_str(), nullptr));
    if (error) return failure(error, "lookup failed");
    if (!secret) return std::optional<std::string>{};
    return std::optional<std::string>(std::string(secret.get()));
  }

  std::expected<void, CredentialError> write(Credential c, std::string_view value) override {
    if (const auto& why = unreachable_bus()) return std::unexpected(CredentialError{*why});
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
    if (const auto& why = unreachable_bus()) return std::unexpected(CredentialError{*why});
    const std::string id(credential_id(c));
    GError* error = nullptr;
    // FALSE without an error: there was no item.
    secret_password_clear_sync(schema(), nullptr, &error, "credential", id.c_str(), nullptr);
    if (error) return failure(error, "remove failed");
    return {};
  }

 private:
  // Looked for once: the environment and the folders it names stay as they
  // were for the life of the process.
  const std::optional<std::string>& unreachable_bus() {
    std::call_once(bus_looked_for_, [this] { unreachable_ = unreachable_session_bus(); });
    return unreachable_;
  }

  std::once_flag bus_looked_for_;
  std::optional<std::string> unreachable_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace pivra::settings
