#pragma once
// The recordings list of the home and recents windows: the project bundles
// of the recordings folder, newest first, and the two destructive actions on
// them. Nothing that is not a project bundle is touched.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "model/project/session_manifest.h"

namespace pivra::library {

inline constexpr std::size_t kMaxListed = 32;

// Seconds and nanoseconds since 1970.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  auto operator<=>(const FileTime&) const = default;
};

struct RecordingSummary {
  std::filesystem::path path;
  std::string title;
  // The take's length without its pauses.
  std::optional<std::uint64_t> duration_ms;
  std::uint64_t size_bytes = 0;
  FileTime modified;  // the folder's: the list's order
  // When the take was made: its session.json's time (written once, at the
  // end of the take), else the folder's. A rename or an edit leaves it.
  FileTime recorded{};
};

// The session.json of a bundle, when it reads.
std::optional<project::SessionManifest> manifest_of(const std::filesystem::path& bundle);

// The settings' recordings folder, or the default one.
std::filesystem::path recordings_dir();

// Never fails: an unreadable folder gives an empty list.
std::vector<RecordingSummary> list_recordings();
std::vector<RecordingSummary> list_recordings_in(const std::filesystem::path& dir,
                                                 const project::RecordingStore& store);
// One summary per project bundle of the folder, in listing order.
std::vector<RecordingSummary> scan_recordings_dir(const std::filesystem::path& dir,
                                                  const project::RecordingStore& store);

// The movie a recording's poster picture is taken from: its screen track,
// else its camera track. A session.json that cannot be read counts as one
// without tracks, so the default file names of a recording are tried.
std::optional<std::filesystem::path> poster_video_path(const std::filesystem::path& bundle,
                                                       const project::RecordingStore& store);

std::expected<void, std::string> delete_recording(const std::filesystem::path& bundle);
// The windows' delete: as delete_recording, and only a real folder (not a
// link to one) that sits directly inside `recordings_dir`.
std::expected<void, std::string> delete_recording_in(const std::filesystem::path& bundle,
                                                     const std::filesystem::path& recordings_dir);
// Empties the bundle but keeps its name.json. Links inside are removed as
// links; a bundle path that is itself a link is left alone.
std::expected<void, std::string> clear_recording_keep_title(const std::filesystem::path& bundle);

// Regular files of the tree, links not followed.
std::uint64_t dir_size(const std::filesystem::path& dir);

// Helpers shared with recovery.
bool is_bundle_path(const std::filesystem::path& bundle);
std::optional<FileTime> modified_no_follow(const std::filesystem::path& p);
void sort_newest_first(auto& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.modified > b.modified; });
}

}  // namespace pivra::library
