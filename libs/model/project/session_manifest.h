#pragma once
// What the project model needs of a recording's manifest and event store. The
// model asks through RecordingStore so that tests can stand in for the disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/manifest.h"

namespace pivra::project {

// The manifest records are the recording store's.
using store::CanvasSize;
using store::CaptureRect;
using store::kSessionFormatVersion;
using store::SessionManifest;
using store::SessionSource;
using store::Track;
using store::TrackKind;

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

// The store of a recording folder on disk: events.sqlite and its files.
class BundleRecordingStore final : public RecordingStore {
 public:
  std::optional<std::filesystem::path> resolve_track_path(const std::filesystem::path& bundle,
                                                          const std::vector<Track>& tracks,
                                                          TrackKind kind) const override;
  std::optional<std::uint64_t> peek_duration_ms(const std::filesystem::path& bundle) const override;
  std::optional<std::uint64_t> max_event_t_ms(const std::filesystem::path& bundle) const override;
  std::optional<std::uint64_t> event_line_t_ms(std::string_view line) const override;
};

}  // namespace pivra::project
