#include "model/settings/remembered_store.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace pivra::settings {
namespace {

class RememberedStore final : public CredentialStore {
 public:
  explicit RememberedStore(std::unique_ptr<CredentialStore> store) : store_(std::move(store)) {}

  std::expected<std::optional<std::string>, CredentialError> read(Credential c) override {
    std::lock_guard lock(mutex_);
    if (const auto known = known_.find(c); known != known_.end()) return known->second;
    auto stored = store_->read(c);
    if (stored) known_.insert_or_assign(c, *stored);
    return stored;
  }

  std::expected<void, CredentialError> write(Credential c, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (const auto known = known_.find(c); known != known_.end() && known->second == secret) return {};
    return remembered(c, store_->write(c, secret), std::string(secret));
  }

  std::expected<void, CredentialError> remove(Credential c) override {
    std::lock_guard lock(mutex_);
    if (const auto known = known_.find(c); known != known_.end() && !known->second) return {};
    return remembered(c, store_->remove(c), std::nullopt);
  }

 private:
  std::expected<void, CredentialError> remembered(Credential c, std::expected<void, CredentialError> done,
                                                  std::optional<std::string> holds) {
    if (done) known_.insert_or_assign(c, std::move(holds));
    else known_.erase(c);
    return done;
  }

  std::unique_ptr<CredentialStore> store_;
  std::mutex mutex_;  // the settings load on the UI thread and save off it
  std::map<Credential, std::optional<std::string>> known_;  // none: no item
};

}  // namespace

std::unique_ptr<CredentialStore> remember_items(std::unique_ptr<CredentialStore> store) {
  return std::make_unique<RememberedStore>(std::move(store));
}

}  // namespace pivra::settings
