#pragma once
// Ed25519 signatures of the manifest and of the archive digests, checked
// against the one public key built into the program.

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/error.h"
#include "update/manifest.h"

namespace pivra::signing {

using update::Result;
using update::UpdateManifest;

// The release key: 32 bytes of Ed25519 public key as standard base64, built
// in from resources/release/release-key.pub (the maker's own key replaces it).
extern const std::string_view kPublicKey;

using VerifyingKey = std::array<unsigned char, 32>;

// The text the manifest's signature covers, one "key=value" line each,
// every line ended by a line feed: the nine release lines (app, platform,
// channel, version, build, artifact url, size and sha256, min_os_version),
// then the fields the check acts on (mandatory, minimum_build, disabled,
// rollout, release notes), so that none of them can be changed unsigned.
std::string signing_payload(const UpdateManifest& m);

// Standard base64 with canonical padding; none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

Result<VerifyingKey> parse_public_key(std::string_view base64);

// The one signature primitive: `bad_manifest_signature` on any failure.
Result<void> verify_with(const VerifyingKey& key, std::string_view message, std::string_view signature);

// The built-in key (or the given one) over the manifest's payload.
Result<void> verify_manifest(const UpdateManifest& m, std::string_view public_key = kPublicKey);

}  // namespace pivra::signing
