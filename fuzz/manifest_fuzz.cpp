// Random bytes as the update server's release manifest: the reader and the
// checks the update check runs on what it read (the signature, the version
// order, the staged rollout) must never crash.

#include <cstdint>
#include <string_view>

#include "update/manifest.h"
#include "update/rollout.h"
#include "update/signing.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = pivra::update::UpdateManifest::from_json(text);
  if (!manifest) return 0;
  (void)pivra::signing::verify_manifest(*manifest);
  (void)pivra::signing::decode_base64(manifest->artifact.signature);
  if (auto release = pivra::version::parse_semver(manifest->version)) {
    const pivra::version::SemVer current{};
    (void)pivra::version::compare(*release, current);
  }
  if (manifest->min_os_version) (void)pivra::version::parse_os_version(*manifest->min_os_version);
  if (manifest->rollout) (void)pivra::rollout::bucket("00000000-0000-4000-8000-000000000000", manifest->version);
  return 0;
}
