#include "store/manifest.h"
#include "base/bundle_files.h"

namespace pivra::store {

std::string_view track_db_key(TrackKind kind) {
  switch (kind) {
    case TrackKind::screen: return "screen";
    case TrackKind::camera: return "camera";
    case TrackKind::mic_audio: return "mic";
    case TrackKind::system_audio: return "sys";
  }
  return "screen";
}

std::vector<std::string_view> track_default_files(TrackKind kind) {
  switch (kind) {
    case TrackKind::screen: return {base::bundle::kScreen, "screen.mp4", "screen.mkv"};
    case TrackKind::camera: return {base::bundle::kCamera, "camera.mp4", "camera.mkv"};
    case TrackKind::mic_audio: return {base::bundle::kMicAudio};
    case TrackKind::system_audio: return {base::bundle::kSystemAudio};
  }
  return {};
}

std::expected<std::string, json::Error> SessionManifest::serialize() const {
  return json::to_string_pretty(*this);
}

std::expected<SessionManifest, json::Error> SessionManifest::deserialize_from_str(
    std::string_view text) {
  return json::from_str<SessionManifest>(text);
}

}  // namespace pivra::store
