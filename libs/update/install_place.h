#pragma once
// Where a release is installed, and the names the updater keeps there.
//
// A release unpacked as it came is its own place: <root>/cobrune-release.json,
// <root>/bin/cobrune, <root>/lib/cobrune/. Its first update turns the place
// into releases side by side and two links:
//
//   <root>/releases/<version>+<build>/   each release, whole, where it stays
//   <root>/current -> releases/<...>     the release in use
//   <root>/bin/cobrune -> ../current/bin/cobrune
//                                        what every launcher starts (the
//                                        desktop entry, the login entry, the
//                                        cobrune: handler, the update helper)
//
// so that an update is one rename(2) of a new `current` link over the old
// one, atomic on every POSIX file system, NFS too; the path a launcher holds
// never changes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pivra::installer {

inline constexpr std::string_view kReleasesFolder = "releases";
inline constexpr std::string_view kCurrentLink = "current";
// What <root>/bin/cobrune and <root>/current hold once linked.
inline constexpr std::string_view kLauncherTarget = "../current/bin/cobrune";
std::string current_target(const std::filesystem::path& release_folder);  // "releases/<its name>"

struct InstallPlace {
  std::filesystem::path root;     // what launchers reach
  std::filesystem::path release;  // the release in use as launchers reach it: <root>/current, or <root>
  bool linked = false;            // releases side by side, or one unpacked as it came
  std::filesystem::path launcher() const;  // <root>/bin/cobrune
};

// The place of the release around `executable` (links followed): the
// nearest folder that holds a release descriptor, or the root above it when
// that release lies in <root>/releases/ beside a `current` link. None
// outside any release.
std::optional<InstallPlace> install_place(const std::filesystem::path& executable);

// The folder a `current` link names (<root>/releases/<name>); none when
// <root>/current is not a link into <root>/releases.
std::optional<std::filesystem::path> release_in_use(const std::filesystem::path& root);

}  // namespace pivra::installer
