#pragma once
// session.json as far as the project model reads and writes it, and what the
// model needs of a recording's event store. The recording store provides the
// implementation (RecordingStore); the model only depends on this interface.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.h"

namespace pivra::project {

enum class TrackKind : std::uint8_t { screen, camera, mic_audio, system_audio };
PIVRA_ENUM(TrackKind, "TrackKind", variant(TrackKind::screen, "screen"),
           variant(TrackKind::camera, "camera"), variant(TrackKind::mic_audio, "mic_audio"),
           variant(TrackKind::system_audio, "system_audio"));

enum class SessionSource : std::uint8_t { mac, ios_device };
PIVRA_ENUM(SessionSource, "SessionSource", variant(SessionSource::mac, "mac"),
           variant(SessionSource::ios_device, "ios_device"));

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CanvasSize&) const = default;
};
PIVRA_RECORD(CanvasSize, "CanvasSize", field("width", &CanvasSize::width, required),
             field("height", &CanvasSize::height, required));

struct CaptureRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CaptureRect&) const = default;
};
PIVRA_RECORD(CaptureRect, "CaptureRect", field("x", &CaptureRect::x, required),
             field("y", &CaptureRect::y, required), field("width", &CaptureRect::width, required),
             field("height", &CaptureRect::height, required));

struct Track {
  TrackKind kind = TrackKind::screen;
  std::string file;
  bool operator==(const Track&) const = default;
};
PIVRA_RECORD(Track, "Track", field("kind", &Track::kind, required),
             field("file", &Track::file, required));

// Recordings from a newer program are refused above this.
inline constexpr std::uint32_t kSessionFormatVersion = 4;

struct SessionManifest {
  std::uint32_t format_version = kSessionFormatVersion;
  CanvasSize canvas;
  CaptureRect capture_rect;
  std::vector<Track> tracks;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pauses;
  SessionSource source = SessionSource::mac;
  bool operator==(const SessionManifest&) const = default;
};
PIVRA_RECORD(SessionManifest, "SessionManifest",
             field("format_version", &SessionManifest::format_version, required),
             field("canvas", &SessionManifest::canvas, required),
             field("capture_rect", &SessionManifest::capture_rect, required),
             field("tracks", &SessionManifest::tracks, required),
             field("pauses", &SessionManifest::pauses, defaulted),
             field("source", &SessionManifest::source, defaulted)
                 .skip_if([](const SessionSource& s) { return s == SessionSource::mac; }));

// What the model asks of a recording's store: track files and the times in
// its events database. Implemented beside the events database.
class RecordingStore {
 public:
  virtual ~RecordingStore() = default;
  // The file of a track kind in the bundle: the listed one when it exists,
  // else the first existing default name of the kind.
  virtual std::optional<std::filesystem::path> resolve_track_path(
      const std::filesystem::path& bundle, const std::vector<Track>& tracks,
      TrackKind kind) const = 0;
  // Duration from the sample tables of events.sqlite.
  virtual std::optional<std::uint64_t> peek_duration_ms(const std::filesystem::path& bundle) const = 0;
  // Time of the last event in events.sqlite.
  virtual std::optional<std::uint64_t> max_event_t_ms(const std::filesystem::path& bundle) const = 0;
  // Time of one line of the older events.jsonl, when it is a capture event.
  virtual std::optional<std::uint64_t> event_line_t_ms(std::string_view line) const = 0;
};

}  // namespace pivra::project
