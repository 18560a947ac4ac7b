#pragma once
// Opens a recording folder with its events database, and closes it by
// checkpointing the database and writing session.json. A folder without
// session.json is an unfinished recording.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "store/events_db.h"
#include "store/manifest.h"
#include "store/session_error.h"
#include "base/bundle_files.h"

namespace pivra::store {

class SessionWriter {
 public:
  // Fails with InsufficientDisk (creating nothing) when the volume has fewer
  // than `needed_bytes` free.
  static std::expected<SessionWriter, SessionError> create(const std::filesystem::path& dir,
                                                           std::uint64_t needed_bytes);

  // Flushes and checkpoints the events, closes the database, then writes
  // session.json through ".session.json.tmp". Consumes the writer.
  static std::expected<void, SessionError> finish(SessionWriter writer,
                                                  const SessionManifest& manifest);

  const std::filesystem::path& dir() const { return dir_; }
  EventWriter& events() { return events_; }

 private:
  SessionWriter(std::filesystem::path dir, EventWriter events)
      : dir_(std::move(dir)), events_(std::move(events)) {}
  std::filesystem::path dir_;
  EventWriter events_;
};

namespace session {
inline constexpr std::string_view kManifestName = base::bundle::kSession;
inline constexpr std::string_view kManifestTempName = base::bundle::kSessionTemp;
}  // namespace session

namespace sys {
// Free bytes of the volume that holds `path` (its nearest existing parent).
std::expected<std::uint64_t, SessionError> free_disk_space(const std::filesystem::path& path);
}  // namespace sys

}  // namespace pivra::store
