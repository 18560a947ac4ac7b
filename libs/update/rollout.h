#pragma once
// Staged rollout: a release offered to a share of the installations, each
// put in a bucket by its id and the release's version.

#include <optional>
#include <string>
#include <string_view>

#include "update/manifest.h"

namespace pivra::rollout {

// 0 to 99: the whole SHA-256 of "<id>:<version>" as one number, modulo 100,
// so every bucket is as likely as the next.
unsigned bucket(std::string_view installation_id, std::string_view version);

// In without a rollout, with it disabled or at 100 percent and more; out
// with an empty id or 0 percent; else when the bucket is below the share.
bool in_rollout(std::string_view installation_id, std::string_view version,
                const std::optional<update::Rollout>& rollout);

// A random version-4 UUID in lower-case 8-4-4-4-12 form.
std::string new_installation_id();

}  // namespace pivra::rollout
