#pragma once
// The manifest's field tables: the reader of UpdateManifest::from_json, and
// the writer of the tools and tests that make manifests.

#include "json/record.h"
#include "update/manifest.h"

namespace pivra::update {


PIVRA_RECORD(Artifact, "Artifact",
             field("url", &Artifact::url, required),
             field("size", &Artifact::size, required),
             field("sha256", &Artifact::sha256, required),
             field("signature", &Artifact::signature, required),
             field("architecture", &Artifact::architecture, required));

PIVRA_RECORD(ReleaseNotes, "ReleaseNotes",
             field("title", &ReleaseNotes::title, required),
             field("url", &ReleaseNotes::url, required));

PIVRA_RECORD(Rollout, "Rollout",
             field("enabled", &Rollout::enabled, required),
             field("percentage", &Rollout::percentage, required));

PIVRA_RECORD(UpdateManifest, "UpdateManifest",
             field("schema_version", &UpdateManifest::schema_version, required),
             field("app", &UpdateManifest::app, required),
             field("platform", &UpdateManifest::platform, required),
             field("channel", &UpdateManifest::channel, required),
             field("version", &UpdateManifest::version, required),
             field("build", &UpdateManifest::build, required),
             field("min_os_version", &UpdateManifest::min_os_version, optional),
             field("mandatory", &UpdateManifest::mandatory, defaulted),
             field("minimum_build", &UpdateManifest::minimum_build, optional),
             field("published_at", &UpdateManifest::published_at, required),
             field("release_notes", &UpdateManifest::release_notes, optional),
             field("rollout", &UpdateManifest::rollout, optional),
             field("artifact", &UpdateManifest::artifact, required),
             field("disabled", &UpdateManifest::disabled, defaulted),
             field("signature", &UpdateManifest::signature, required));

}  // namespace pivra::update
