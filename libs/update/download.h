#pragma once
// The release archive: downloaded into the updates folder (resuming a part
// file left by an earlier try) and verified before the installer sees it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "update/client.h"
#include "update/error.h"
#include "update/manifest.h"

namespace pivra::download {

using update::Result;

// $PIVRA_UPDATES_DIR when set, else ~/.local/share/Vantrel/updates
// ($XDG_DATA_HOME when set), else ./Vantrel/updates. Not created.
std::filesystem::path updates_dir();

// The archive's file name: the last segment of the url's path, or the
// quoted app value and ".zip".
std::string archive_name(const update::UpdateManifest& m);

using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// <updates>/<version>/<name>, resumed from <name>.part with a range request.
// Blocking; one download at a time per part file (another one fails at once).
Result<std::filesystem::path> download(const update::UpdateManifest& m, const Progress& progress,
                                       const std::atomic<bool>& cancel, const client::Connection& connection,
                                       const std::filesystem::path& updates = updates_dir());

}  // namespace pivra::download

namespace pivra::verify {

using update::Result;

// Lower-case hexadecimal, two digits a byte.
std::string hex(std::string_view bytes);
Result<std::string> sha256_file(const std::filesystem::path& path);

// Length, SHA-256 and the signature over the lower-case digest text. An
// archive that fails is deleted, so that the next download fetches it anew.
Result<void> verify_download(const std::filesystem::path& archive, const update::Artifact& artifact,
                             std::string_view public_key = signing::kPublicKey);

}  // namespace pivra::verify
