#pragma once
// The installer: the verified archive is unpacked into the install's
// releases folder (install_place.h), on the file system of the release in
// use, checked and started once there with --version, while the program
// runs; then a detached helper script waits for the program to end and has
// the running release's own executable switch the place's `current` link to
// the new one (install_swap.h), start it, and keep the old one in the backup
// folder. A new release that does not start as launchers start it is
// switched back and the old one started instead.
//
// Updates folder layout: <updates>/<version>/ holds the archive,
// update-state.json, install.lock and install-helper-<version>.sh;
// <updates>/backup/ the replaced releases, Vantrel-old-<time>. In the place:
// releases/.<version>+<build>.unpack while the archive is unpacked,
// releases/<version>+<build> the new release.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "update/error.h"
#include "update/install_place.h"
#include "update/install_swap.h"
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
  // What the helper runs to swap the releases (`<it> --finish-update <state
  // file> <pid>`): the running program itself.
  std::filesystem::path finisher;
  // The running copy's own.
  static Installation running();
};

// The text of the helper script. Its paths come as arguments, never as
// part of the text: PID, the program that runs the swap, the state file.
std::string_view helper_script();

// The release around `executable` as launchers reach it: the place's
// `current` link, or the release folder unpacked as it came
// (install_place()); none outside any release.
std::optional<std::filesystem::path> current_bundle_path(const std::filesystem::path& executable);

// A release folder of this product: its descriptor with an id of ours, and
// an executable bin/cobrune; neither the folder nor those (nor bin/) links.
Result<void> check_bundle(const std::filesystem::path& release);

// A folder's links: the path of each below the folder (its steps joined by
// '/') and its target.
using FolderLinks = std::map<std::string, std::string, std::less<>>;
// The first link that, followed through the others as the kernel follows
// them, leads above the folder its first `floor` steps name (the folder
// itself with 0) or starts at "/" ("leaves the release"), or loops ("loops").
// None when every link stays inside.
struct LeavingLink {
  std::string path;
  std::string_view why;
};
std::optional<LeavingLink> link_leaving(const FolderLinks& links, std::size_t floor);

// Unpacks a release archive into `into` (created, emptied first): each
// entry at its top level a release folder. Absolute names, ".." steps,
// links at the top level and links that leave their release folder are
// refused, and nothing is ever written through a link. `hook` hears
// "unpack file" after each file.
//
// What it writes is capped before anything is written: the whole at what the
// entries state, which must fit the free space of `into`'s file system and,
// given the archive's signed size, at most kMaxUnpackedPerArchiveByte times
// it (a release does not compress that far; a bomb does); each entry at the
// size it states, refused when it holds more (or less).
inline constexpr std::uint64_t kMaxUnpackedPerArchiveByte = 20;
// Left free on the release's file system by an unpacked release.
inline constexpr std::uint64_t kUnpackReserveBytes = std::uint64_t{32} << 20;
Result<void> extract(const std::filesystem::path& archive, const std::filesystem::path& into,
                     const StepHook& hook = {}, std::uint64_t signed_archive_size = 0);

// "2026-12-19T11:52:21Z", or empty when the clock cannot be read.
std::string utc_timestamp();

// Unpacks into the place's releases folder, checks, records the attempt and
// starts the helper; on success the caller must quit. A release whose
// helper already runs is refused. A failure leaves nothing of the new
// release in the place. `hook` hears each step (install_swap.h).
Result<void> install(const update::UpdateManifest& m, const std::filesystem::path& archive,
                     const Installation& at = Installation::running(), const StepHook& hook = {});

}  // namespace pivra::installer
