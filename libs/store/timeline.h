#pragma once
// The read side of a recording folder: which file holds a track, the frame
// and audio-chunk times of every track, and the recording's length. None of
// these fail: a missing or unreadable database gives an empty result.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "store/manifest.h"
#include "store/sqlite.h"

namespace pivra::store {

struct AudioChunk {
  std::uint64_t t_ns = 0;
  std::uint32_t samples = 0;  // sample frames
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  bool operator==(const AudioChunk&) const = default;
};

struct TimelineIndex {
  std::vector<std::uint64_t> screen;  // ns, in frame-index order
  std::vector<std::uint64_t> camera;
  std::vector<AudioChunk> mic;  // in insertion order
  std::vector<AudioChunk> sys;
  std::optional<std::uint32_t> screen_fps;
  std::optional<std::uint32_t> camera_fps;

  static TimelineIndex load(const std::filesystem::path& dir);
  // End of the last frame or chunk of any track; 0 for the empty index.
  std::uint64_t duration_ns() const;
};

namespace timeline {
// The length in ms from two aggregate queries, loading no frame times.
std::optional<std::uint64_t> peek_duration_ms(const std::filesystem::path& dir);
bool table_exists(const sqlite::Db& db, std::string_view name);
}  // namespace timeline

namespace session {
// The file of a track: the manifest's first track of that kind when its file
// exists, else the first default file name of the kind that exists.
std::optional<std::filesystem::path> resolve_track_path(const std::filesystem::path& dir,
                                                        const std::vector<Track>& tracks,
                                                        TrackKind kind);
}  // namespace session

}  // namespace pivra::store
