#include "update/signing.h"

#include <sodium.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "update/sodium_init.h"

namespace pivra::signing {

using update::sodium_ready;
using update::UpdateError;

namespace {

std::string optional_text(const std::optional<std::string>& v) { return v ? *v : std::string(); }
std::string optional_number(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string(); }

}  // namespace

std::string signing_payload(const UpdateManifest& m) {
  std::string out;
  auto line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
  };
  line("app", m.app);
  line("platform", m.platform);
  line("channel", m.channel);
  line("version", m.version);
  line("build", std::to_string(m.build));
  line("artifact_url", m.artifact.url);
  line("artifact_size", std::to_string(m.artifact.size));
  line("artifact_sha256", m.artifact.sha256);
  line("min_os_version", optional_text(m.min_os_version));
  // What the check and the window act on.
  line("mandatory", m.mandatory ? "true" : "false");
  line("minimum_build", optional_number(m.minimum_build));
  line("disabled", m.disabled ? "true" : "false");
  line("rollout_enabled", m.rollout ? (m.rollout->enabled ? "true" : "false") : "");
  line("rollout_percentage", m.rollout ? std::to_string(m.rollout->percentage) : "");
  line("release_notes_title", m.release_notes ? m.release_notes->title : "");
  line("release_notes_url", m.release_notes ? m.release_notes->url : "");
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

Result<VerifyingKey> parse_public_key(std::string_view base64) {
  auto bytes = decode_base64(base::trim_unicode_space(base64));
  if (!bytes) return update::fail(UpdateError::Kind::manifest_parse, "public key: invalid base64");
  if (bytes->size() != 32) return update::fail(UpdateError::Kind::manifest_parse, "public key: not 32 bytes long");
  VerifyingKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  if (crypto_core_ed25519_is_valid_point(key.data()) != 1)
    return update::fail(UpdateError::Kind::manifest_parse, "public key: not a point of the curve");
  return key;
}

Result<void> verify_with(const VerifyingKey& key, std::string_view message, std::string_view signature) {
  auto bytes = decode_base64(base::trim_unicode_space(signature));
  if (!bytes || bytes->size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(bytes->data()),
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  key.data()) != 0)
    return update::fail(UpdateError::Kind::bad_manifest_signature);
  return {};
}

Result<void> verify_manifest(const UpdateManifest& m, std::string_view public_key) {
  auto key = parse_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  if (!verify_with(*key, signing_payload(m), m.signature)) return update::fail(UpdateError::Kind::bad_manifest_signature);
  return {};
}

}  // namespace pivra::signing
