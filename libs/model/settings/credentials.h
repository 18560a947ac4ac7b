#pragma once
// The secrets of the settings live in the desktop's credential store, one item
// per credential; settings.json holds empty strings in their places.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pivra::settings {

enum class Credential : std::uint8_t {
  unsplash_access_key,  // advanced
  proxy_password,       // advanced.proxy
  elevenlabs_api_key,   // transcription
  ai_chat_api_key,      // ai_chat
};
inline constexpr std::array<Credential, 4> kCredentials = {
    Credential::unsplash_access_key, Credential::proxy_password, Credential::elevenlabs_api_key,
    Credential::ai_chat_api_key};

// The credential's bit in `Settings::credentials_unread`.
constexpr std::uint8_t credential_bit(Credential c) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(c)); }

// The item's name in the store, stable across versions.
std::string_view credential_id(Credential c);
// Label the desktop's keyring manager shows for the item.
std::string_view credential_label(Credential c);

struct CredentialError {
  std::string text;  // never holds the secret

  const std::string& message() const { return text; }
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, none when there is no item, or an error when the
  // store could not be asked (no keyring, locked, no session bus).
  virtual std::expected<std::optional<std::string>, CredentialError> read(Credential c) = 0;
  virtual std::expected<void, CredentialError> write(Credential c, std::string_view secret) = 0;
  // Removing an item that does not exist succeeds.
  virtual std::expected<void, CredentialError> remove(Credential c) = 0;
};

// The Secret Service of the desktop session, through libsecret.
std::unique_ptr<CredentialStore> make_secret_service_store();

// The store Settings::load and Settings::save use when given none: the Secret
// Service, created on first use.
CredentialStore& default_credential_store();

// A store in memory, for tests and for running without a keyring.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read(Credential c) override;
  std::expected<void, CredentialError> write(Credential c, std::string_view secret) override;
  std::expected<void, CredentialError> remove(Credential c) override;

  // While unavailable every call fails, as without a keyring.
  void set_available(bool available) { available_ = available; }
  const std::map<Credential, std::string>& items() const { return items_; }

 private:
  bool available_ = true;
  std::map<Credential, std::string> items_;
};

}  // namespace pivra::settings
