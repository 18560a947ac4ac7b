#include "model/settings/credentials.h"

#include "model/settings/remembered_store.h"

namespace pivra::settings {

std::string_view credential_id(Credential c) {
  switch (c) {
    case Credential::unsplash_access_key: return "unsplash_access_key";
    case Credential::proxy_password: return "proxy_password";
    case Credential::elevenlabs_api_key: return "elevenlabs_api_key";
    case Credential::ai_chat_api_key: break;
  }
  return "ai_chat_api_key";
}

std::string_view credential_label(Credential c) {
  switch (c) {
    case Credential::unsplash_access_key: return "Cobrune photo library access key";
    case Credential::proxy_password: return "Cobrune proxy password";
    case Credential::elevenlabs_api_key: return "Cobrune speech-to-text API key";
    case Credential::ai_chat_api_key: break;
  }
  return "Cobrune AI chat API key";
}

CredentialStore& default_credential_store() {
  static const std::unique_ptr<CredentialStore> store = remember_items(make_secret_service_store());
  return *store;
}

namespace {
std::unexpected<CredentialError> unavailable() {
  return std::unexpected(CredentialError{"no credential store"});
}
}  // namespace

std::expected<std::optional<std::string>, CredentialError> MemoryCredentialStore::read(
    Credential c) {
  if (!available_) return unavailable();
  auto it = items_.find(c);
  if (it == items_.end()) return std::optional<std::string>{};
  return it->second;
}

std::expected<void, CredentialError> MemoryCredentialStore::write(Credential c,
                                                                  std::string_view secret) {
  if (!available_) return unavailable();
  items_.insert_or_assign(c, std::string(secret));
  return {};
}

std::expected<void, CredentialError> MemoryCredentialStore::remove(Credential c) {
  if (!available_) return unavailable();
  items_.erase(c);
  return {};
}

}  // namespace pivra::settings
