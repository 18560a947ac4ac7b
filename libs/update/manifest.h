#pragma once
// The update server's release manifest: one signed JSON object per product,
// platform and channel naming the newest release and its archive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/error.h"

namespace pivra::update {

// The platform this edition accepts in a manifest.
inline constexpr std::string_view kPlatform = "linux";

// The machine this build's code is for, as the kernel names it ("x86_64",
// "aarch64"; uname's machine where the build knows no name): an artifact
// for another cannot run here.
std::string_view machine_architecture();

struct Artifact {
  std::string url;            // https address of the archive
  std::uint64_t size = 0;     // bytes; 0: unknown, no size checks
  std::string sha256;         // 64 hexadecimal digits, any case
  std::string signature;      // base64 Ed25519 signature over the lower-case digest text
  std::string architecture;   // uname's machine name; only one of machine_architecture() is offered
};

struct ReleaseNotes {
  std::string title;
  std::string url;
};

struct Rollout {
  bool enabled = false;
  std::uint8_t percentage = 0;  // 100 and above: everyone
};

struct UpdateManifest {
  std::uint32_t schema_version = 0;
  std::string app;
  std::string platform;
  std::string channel;
  std::string version;
  std::uint64_t build = 0;
  std::optional<std::string> min_os_version;
  bool mandatory = false;
  std::optional<std::uint64_t> minimum_build;
  std::string published_at;
  std::optional<ReleaseNotes> release_notes;
  std::optional<Rollout> rollout;
  Artifact artifact;
  bool disabled = false;
  std::string signature;

  // Parses the whole text and checks the schema (1) and the platform.
  static Result<UpdateManifest> from_json(std::string_view text);
};

}  // namespace pivra::update
