#pragma once
// session.json: the manifest of one recording, and the track kinds with their
// names in the manifest, their keys in the events database and their default
// file names.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/types.h"
#include "json/record.h"

namespace pivra::store {

enum class TrackKind : std::uint8_t { screen, camera, mic_audio, system_audio };
PIVRA_ENUM(TrackKind, "TrackKind",
           variant(TrackKind::screen, "screen"),
           variant(TrackKind::camera, "camera"),
           variant(TrackKind::mic_audio, "mic_audio"),
           variant(TrackKind::system_audio, "system_audio"));

// "screen", "camera", "mic", "sys": the key of the events database's sample rows.
std::string_view track_db_key(TrackKind kind);
// Default file names, in order of preference.
std::vector<std::string_view> track_default_files(TrackKind kind);

enum class SessionSource : std::uint8_t { mac, ios_device };
PIVRA_ENUM(SessionSource, "SessionSource",
           variant(SessionSource::mac, "mac"),
           variant(SessionSource::ios_device, "ios_device"));

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CanvasSize&) const = default;
};
PIVRA_RECORD(CanvasSize, "CanvasSize",
             field("width", &CanvasSize::width, required),
             field("height", &CanvasSize::height, required));

// The captured rectangle is the capture layer's own record; its file form
// lives here with the manifest that stores it.
using CaptureRect = capture::CaptureRect;
}  // namespace pivra::store

namespace pivra::capture {
PIVRA_RECORD(CaptureRect, "CaptureRect",
             field("x", &CaptureRect::x, required),
             field("y", &CaptureRect::y, required),
             field("width", &CaptureRect::width, required),
             field("height", &CaptureRect::height, required));
}  // namespace pivra::capture

namespace pivra::store {

struct Track {
  TrackKind kind = TrackKind::screen;
  std::string file;
  bool operator==(const Track&) const = default;
};
PIVRA_RECORD(Track, "Track",
             field("kind", &Track::kind, required),
             field("file", &Track::file, required));

using Pause = std::pair<std::uint64_t, std::uint64_t>;

inline constexpr std::uint32_t kSessionFormatVersion = 4;

struct SessionManifest {
  std::uint32_t format_version = kSessionFormatVersion;
  CanvasSize canvas;
  CaptureRect capture_rect;
  std::vector<Track> tracks;
  std::vector<Pause> pauses;  // [start, end] in ms of the session clock
  SessionSource source = SessionSource::mac;
  bool operator==(const SessionManifest&) const = default;

  // The pretty document of session.json (no final line break).
  std::expected<std::string, json::Error> serialize() const;
  static std::expected<SessionManifest, json::Error> deserialize_from_str(std::string_view text);
};
PIVRA_RECORD(SessionManifest, "SessionManifest",
             field("format_version", &SessionManifest::format_version, required),
             field("canvas", &SessionManifest::canvas, required),
             field("capture_rect", &SessionManifest::capture_rect, required),
             field("tracks", &SessionManifest::tracks, required),
             field("pauses", &SessionManifest::pauses, defaulted),
             field("source", &SessionManifest::source, defaulted)
                 .skip_if([](const SessionSource& s) { return s == SessionSource::mac; }));

}  // namespace pivra::store
