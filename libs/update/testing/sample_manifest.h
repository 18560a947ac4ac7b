#pragma once
// The manifest the updater's tests start from.

#include <string>

#include "update/manifest.h"

namespace pivra::update::testing {

// Version 0.3.2 build 960 of "cobrune" on the stable channel, unsigned.
inline UpdateManifest sample_manifest(std::string artifact_url = "https://127.0.0.1/Vantrel-0.3.2.zip") {
  UpdateManifest m;
  m.schema_version = 1;
  m.app = "cobrune";
  m.platform = "linux";
  m.channel = "stable";
  m.version = "0.3.2";
  m.build = 960;
  m.published_at = "2026-12-01";
  m.artifact = {std::move(artifact_url), 0, std::string(64, '0'), "", std::string(machine_architecture())};
  return m;
}

}  // namespace pivra::update::testing
