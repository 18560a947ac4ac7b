#pragma once
// The installer: the verified archive is unpacked and checked while the
// program runs, then a detached helper script waits for the program to end,
// moves the running release into the backup folder, moves the new one into
// its place, and starts it; when the new release does not start
// (`bin/cobrune --version` fails) the helper puts the old one back and
// starts that instead.
//
// Updates folder layout: <updates>/<version>/ holds the archive,
// update-state.json, install-helper-<version>.sh and unpacked/ (the new
// release); <updates>/backup/ the replaced releases, Vantrel-old-<time>.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "update/error.h"
#include "update/manifest.h"
#include "update/version.h"

namespace pivra::installer {

using update::Result;

// What is replaced, and the process whose end the helper waits for.
struct Installation {
  std::filesystem::path executable;  // the running program
  pid_t pid = 0;
  std::filesystem::path updates;     // download::updates_dir()
  version::CurrentVersion current;
  // The running copy's own.
  static Installation running();
};

// The text of the helper script. Its paths come as arguments, never as
// part of the text: PID, running release, new release, backup folder.
std::string_view helper_script();

// The release folder around `executable`: the nearest ancestor that holds a
// release descriptor; none outside any release.
std::optional<std::filesystem::path> current_bundle_path(const std::filesystem::path& executable);

// A release folder of this product: its descriptor with an id of ours, and
// an executable bin/cobrune.
Result<void> check_bundle(const std::filesystem::path& release);

// Unpacks a zip archive into `into` (created, emptied first). Absolute
// names, ".." steps and links that leave `into` are refused, and nothing is
// ever written through a link.
Result<void> extract(const std::filesystem::path& archive, const std::filesystem::path& into);

// "2026-12-19T11:52:21Z", or empty when the clock cannot be read.
std::string utc_timestamp();

// Unpacks, checks, records the attempt and starts the helper; on success the
// caller must quit. A release whose helper already runs is refused.
Result<void> install(const update::UpdateManifest& m, const std::filesystem::path& archive,
                     const Installation& at = Installation::running());

}  // namespace pivra::installer
