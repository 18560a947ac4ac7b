#pragma once
// Versions: semantic versions of releases, the running copy's version and
// build, and the operating system's version for a release's minimum.
//
// A release on Linux is an unpacked folder: its descriptor
// "cobrune-release.json" ({"id": ..., "version": ..., "build": ...}) and the
// executable bin/cobrune. The running copy's build comes from the descriptor
// of the release around its executable.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::version {

inline constexpr std::string_view kReleaseFile = "cobrune-release.json";
inline constexpr std::string_view kReleaseExecutable = "bin/cobrune";
// The build of a copy whose release descriptor cannot be read.
inline constexpr std::uint64_t kFallbackBuild = 948;

// SemVer 2.0.0: major.minor.patch, pre-release and build-metadata identifiers.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
  std::string text() const;
};
std::optional<SemVer> parse_semver(std::string_view text);
// Precedence, and then the build metadata, as the update check orders them:
// negative, 0 or positive.
int compare(const SemVer& a, const SemVer& b);

struct CurrentVersion {
  SemVer version;
  std::uint64_t build = kFallbackBuild;
};

// The compiled-in version and the build of the running release (read once).
CurrentVersion current();
// The same for the executable at `executable`.
CurrentVersion current_for(const std::filesystem::path& executable);

// A release's descriptor.
struct ReleaseInfo {
  std::string id;
  std::string version;
  std::optional<std::uint64_t> build;
};
std::optional<ReleaseInfo> read_release_info(const std::filesystem::path& release_folder);

// A release with another build is newer exactly when its build is greater;
// with the same build, when its version parses and is greater.
bool is_newer(std::string_view release_version, std::uint64_t release_build, const CurrentVersion& current);

using OsVersion = std::array<std::uint64_t, 3>;
// "14" (14, 0, 0), "13.6.1.9" (13, 6, 1); "14." and "abc" none.
std::optional<OsVersion> parse_os_version(std::string_view text);
// The running kernel's release ("6.1.0-13-amd64" is 6.1.0); none when unknown.
std::optional<OsVersion> os_version();

}  // namespace pivra::version
