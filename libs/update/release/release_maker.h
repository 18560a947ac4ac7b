#pragma once
// The maker's side of the updater: the release key pair, and the signed
// manifest and release archive that installed copies check, download and
// install. Everything is made with the updater's own record, signing payload
// and checks, so that what is made is exactly what it accepts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <expected>

#include "update/manifest.h"

namespace pivra::release {

// A failure is a message for the maker: what went wrong and what to do.
template <class T>
using Result = std::expected<T, std::string>;

// An Ed25519 key pair; the secret half is its 32-byte seed.
struct KeyPair {
  std::string seed;        // raw bytes; never printed
  std::string public_key;  // standard base64, as the updater reads it
};

KeyPair new_key_pair();
// A seed in standard base64 (the text of a key file or of the environment).
Result<KeyPair> key_from_seed(std::string_view base64);

// Writes the seed into a new file of mode 0600 (never over an existing one).
Result<void> write_secret_key(const std::filesystem::path& path, const KeyPair& key);

// The signing key: the file named by $PIVRA_RELEASE_KEY_FILE, else
// $PIVRA_RELEASE_KEY itself; none of them set is an error saying so.
Result<KeyPair> key_from_environment();

struct PackRequest {
  std::filesystem::path release;   // an unpacked release folder
  std::filesystem::path archive;   // the zip to write
  std::filesystem::path manifest;  // the manifest to write
  std::string url;                 // where the archive will be published (https)
  std::string channel = "stable";
  std::string architecture;        // empty: the machine's (uname)
  // A key other than the one built into the updater (a test key): without
  // this, such a key is refused, as no installed copy would take its release.
  bool any_key = false;
};

// Zips the release as the one folder of the archive and writes the manifest
// that names it, both signed with `key`; then reads them back through the
// updater's own reader and verification. Returns the manifest.
Result<update::UpdateManifest> pack(const PackRequest& request, const KeyPair& key);

}  // namespace pivra::release
