#include "model/project/session_manifest.h"

#include "store/capture_event.h"
#include "store/events_db.h"
#include "store/timeline.h"

namespace pivra::project {

std::optional<std::filesystem::path> BundleRecordingStore::resolve_track_path(
    const std::filesystem::path& bundle, const std::vector<Track>& tracks, TrackKind kind) const {
  return store::session::resolve_track_path(bundle, tracks, kind);
}

std::optional<std::uint64_t> BundleRecordingStore::peek_duration_ms(
    const std::filesystem::path& bundle) const {
  return store::timeline::peek_duration_ms(bundle);
}

std::optional<std::uint64_t> BundleRecordingStore::max_event_t_ms(
    const std::filesystem::path& bundle) const {
  return events_db::max_t_ms(bundle);
}

std::optional<std::uint64_t> BundleRecordingStore::event_line_t_ms(std::string_view line) const {
  auto event = store::CaptureEvent::deserialize(line);
  if (!event) return std::nullopt;
  return event->t_ms;
}

}  // namespace pivra::project
