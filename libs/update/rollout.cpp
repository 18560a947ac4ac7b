#include "update/rollout.h"


#include <fmt/format.h>

#include "update/sodium_init.h"

namespace pivra::rollout {

unsigned bucket(std::string_view installation_id, std::string_view version) {
  const std::string key = fmt::format("{}:{}", installation_id, version);
  (void)update::sodium_ready();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  // The digest as a big-endian number, reduced digit by digit.
  unsigned rest = 0;
  for (unsigned char byte : digest) rest = (rest * 256 + byte) % 100;
  return rest;
}

bool in_rollout(std::string_view installation_id, std::string_view version,
                const std::optional<update::Rollout>& rollout) {
  if (!rollout || !rollout->enabled || rollout->percentage >= 100) return true;
  if (installation_id.empty() || rollout->percentage == 0) return false;
  return bucket(installation_id, version) < rollout->percentage;
}

std::string new_installation_id() {
  unsigned char b[16];
  (void)update::sodium_ready();
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string out;
  for (std::size_t i = 0; i < sizeof b; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

}  // namespace pivra::rollout
