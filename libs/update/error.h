#pragma once
// The one error of the updater engine: each kind with its display text,
// which the update window shows as it stands (English, not localised).

#include <cstdint>
#include <expected>
#include <string>

namespace pivra::update {

struct UpdateError {
  enum class Kind : std::uint8_t {
    network,                 // "network: {}"
    manifest_parse,          // "manifest parse: {}"
    unsupported_schema,      // "unsupported schema version {}"
    platform_mismatch,       // "platform mismatch: {}"
    bad_manifest_signature,  // "bad manifest signature"
    sha256_mismatch,         // "sha256 mismatch"
    bad_artifact_signature,  // "bad artifact signature"
    invalid_bundle,          // "invalid bundle: {}"
    not_app_bundle,          // "not running from a release folder"
    cancelled,               // "cancelled"
    io,                      // "io: {}"
    product_mismatch,        // "product mismatch: {}"
    channel_mismatch,        // "channel mismatch: {}"
    package_managed,         // "updates come from the system's package manager"
    architecture_mismatch,   // "architecture mismatch: {}"
  };
  Kind kind = Kind::network;
  std::string detail;  // the carried text, or the schema number in decimal

  std::string message() const;
  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

template <class T>
using Result = std::expected<T, UpdateError>;

inline std::unexpected<UpdateError> fail(UpdateError::Kind kind, std::string detail = {}) {
  return std::unexpected(UpdateError{kind, std::move(detail)});
}

}  // namespace pivra::update
