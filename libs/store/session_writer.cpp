#include "store/session_writer.h"

#include "capture/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/replace_file.h"

namespace pivra::store {

namespace fs = std::filesystem;

namespace sys {

std::expected<std::uint64_t, SessionError> free_disk_space(const fs::path& path) {
  auto free = capture::sys::free_disk_space(path.native());
  if (!free)
    return std::unexpected(SessionError::io(
        fmt::format("failed to query free space of {}: {}", path.string(), free.error().message())));
  return *free;
}

}  // namespace sys

std::expected<SessionWriter, SessionError> SessionWriter::create(const fs::path& dir,
                                                                 std::uint64_t needed_bytes) {
  auto free = sys::free_disk_space(dir);
  if (!free) return std::unexpected(std::move(free.error()));
  if (*free < needed_bytes) return std::unexpected(SessionError::insufficient_disk(needed_bytes, *free));
  if (auto made = base::create_private_folder(dir); !made)
    return std::unexpected(SessionError::io(made.error().message()));
  auto events = EventWriter::create(dir);
  if (!events) return std::unexpected(std::move(events.error()));
  return SessionWriter(dir, std::move(*events));
}

std::expected<void, SessionError> SessionWriter::finish(SessionWriter writer,
                                                        const SessionManifest& manifest) {
  // A database that cannot take its last rows (a full disk) still gets its
  // session.json, so that the recording opens; the failure is reported after.
  std::expected<void, SessionError> events = writer.events_.flush();
  if (events) events = writer.events_.checkpoint();
  { EventWriter closing = std::move(writer.events_); }

  auto text = manifest.serialize();
  if (!text) return std::unexpected(SessionError::serialize(text.error().message()));
  base::ReplaceOptions options;
  options.temp_name = std::string(session::kManifestTempName);
  if (auto s = base::replace_file(writer.dir_ / session::kManifestName, *text, options); !s)
    return std::unexpected(SessionError::io(s.error().message()));
  return events;
}

}  // namespace pivra::store
