#pragma once
// events.sqlite, one per recording folder: input events, the times of every
// video frame and audio chunk written, the pauses, and per-track metadata. The capture
// thread writes it through EventWriter in transactions of about 16 rows; the
// readers open it read-only and never wait for the writer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/capture_event.h"
#include "store/manifest.h"
#include "store/session_error.h"
#include "store/sqlite.h"
#include "base/bundle_files.h"

namespace pivra::store {

// What the media files of a recording hold: a take that a crash or a full
// disk ended has rows for frames and sound its files never got.
struct MediaHeld {
  std::optional<std::uint64_t> screen_frames;  // frames in screen.mov; unset: no movie to hold to
  std::optional<std::uint64_t> camera_frames;
  std::optional<std::uint64_t> mic_frames;  // sample frames in audio_mic.wav; unset: no file
  std::optional<std::uint64_t> sys_frames;
};

class EventWriter {
 public:
  // Opens (creating if needed) events.sqlite in `dir` and runs the schema.
  static std::expected<EventWriter, SessionError> create(const std::filesystem::path& dir);

  EventWriter(EventWriter&&) noexcept;
  EventWriter& operator=(EventWriter&&) noexcept;
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;
  // Flushes (errors ignored) and closes.
  ~EventWriter();

  // Events must not go back in time; equal times are accepted.
  std::expected<void, SessionError> append(const CaptureEvent& event);
  std::expected<void, SessionError> append_video_sample(TrackKind track, std::uint64_t index,
                                                        std::uint64_t t_ns);
  std::expected<void, SessionError> append_audio_sample(TrackKind track, std::uint64_t t_ns,
                                                        std::uint32_t samples,
                                                        std::uint32_t sample_rate,
                                                        std::uint16_t channels);
  // Written at once; an absent value keeps what an earlier call stored.
  std::expected<void, SessionError> set_track_meta(std::string_view track,
                                                   std::optional<std::uint32_t> encode_fps,
                                                   std::optional<std::uint32_t> sample_rate,
                                                   std::optional<std::uint16_t> channels);
  // A pause of the recording, written at once and checkpointed so that a
  // recovery after a crash finds it; an open pause has no end yet.
  std::expected<void, SessionError> set_pause(std::uint64_t start_ms, std::optional<std::uint64_t> end_ms);
  std::expected<void, SessionError> flush();
  // "PRAGMA wal_checkpoint(TRUNCATE)": copies the log into events.sqlite.
  std::expected<void, SessionError> checkpoint();
  // Writes what is pending, then drops the rows of what the files do not
  // hold: frames past each movie's last, sound past each WAV's last sample,
  // and camera frames, sound, events and pauses past the end of the screen
  // movie (else the camera's), so that the timeline and the clips made from
  // it end with the picture. The end (ns of the session clock) when a movie gives one.
  std::expected<std::optional<std::uint64_t>, SessionError> trim_to_media(const MediaHeld& held);
  // The frame rows of a movie written so far (pending ones too): how many
  // (the next index) and the first's time; none when it has none.
  struct FrameRows {
    std::uint64_t next_index = 0;
    std::uint64_t first_t_ns = 0;
    std::uint64_t last_t_ns = 0;
  };
  std::expected<std::optional<FrameRows>, SessionError> frame_rows(TrackKind track);

  std::uint64_t event_count() const { return event_count_; }
  std::size_t pending_rows() const;

 private:
  struct VideoRow {
    std::string_view track;
    std::uint64_t idx;
    std::uint64_t t_ns;
  };
  struct AudioRow {
    std::string_view track;
    std::uint64_t t_ns;
    std::uint32_t samples;
    std::uint32_t sample_rate;
    std::uint16_t channels;
  };
  EventWriter() = default;
  std::expected<void, SessionError> maybe_flush();
  std::expected<void, SessionError> write_pending();

  sqlite::Db db_;
  sqlite::Stmt insert_event_;
  sqlite::Stmt insert_video_;
  sqlite::Stmt insert_audio_;
  sqlite::Stmt upsert_meta_;
  sqlite::Stmt upsert_pause_;
  sqlite::Stmt begin_;
  sqlite::Stmt commit_;
  sqlite::Stmt rollback_;
  std::optional<std::uint64_t> last_t_ms_;
  std::vector<CaptureEvent> events_;
  std::vector<VideoRow> video_;
  std::vector<AudioRow> audio_;
  std::uint64_t event_count_ = 0;
};

// One point of the cursor path: ms of the session clock, global screen points.
struct CursorPoint {
  std::uint64_t t_ms = 0;
  double x = 0;
  double y = 0;
  bool operator==(const CursorPoint&) const = default;
};

}  // namespace pivra::store

namespace pivra::events_db {

inline constexpr std::string_view kFileName = base::bundle::kEventsDb;
inline constexpr std::string_view kLegacyFileName = base::bundle::kEventsLog;

// Gives a folder that only has the legacy events.jsonl an events.sqlite.
std::expected<void, store::SessionError> ensure_events_db(const std::filesystem::path& dir);

// Folds the write-ahead log that a recording killed mid-take left beside
// events.sqlite into the database itself (the readers below are immutable
// and never look at the log). Nothing to do without a database.
std::expected<void, store::SessionError> fold_log(const std::filesystem::path& dir);

// A read-only, immutable, lock-free connection to the folder's events.sqlite.
std::expected<store::sqlite::Db, store::sqlite::DbError> open_read_only(
    const std::filesystem::path& dir);

// Time of the last input event, or none.
std::optional<std::uint64_t> max_t_ms(const std::filesystem::path& dir);
// The pauses the recording wrote, by start; one still open ends at `open_end_ms`.
std::vector<store::Pause> load_pauses(const std::filesystem::path& dir, std::uint64_t open_end_ms);
// Clicks and key presses by time (ties in insertion order).
std::vector<store::CaptureEvent> load_interactions(const std::filesystem::path& dir);
// Cursor moves by time.
std::vector<store::CursorPoint> load_cursor_path(const std::filesystem::path& dir);

}  // namespace pivra::events_db
