#pragma once
// What the capturers' threads call with each frame, event and audio chunk of
// a recording: frames go straight into the movie encoders; what the events
// database must learn travels to the recording thread as small notices on
// unbounded queues. Also the small helpers around them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/audio/notices.h"
#include "capture/channel.h"
#include "capture/types.h"
#include "store/capture_event.h"
#include "store/events_db.h"
#include "media/recording/vt_mov_encoder.h"

namespace pivra::live {

struct VideoNotice {
  store::TrackKind track = store::TrackKind::screen;
  std::uint64_t index = 0;
  std::uint64_t t_ns = 0;
};
// The audio capturers send theirs as they are.
using SampleNotice = std::variant<VideoNotice, capture::audio::AudioSampleNotice>;
using SampleQueue = capture::ChannelPtr<SampleNotice>;
using EventQueue = capture::ChannelPtr<store::CaptureEvent>;

// Frame counters hold the last appended index + 1: the frames in the movie.

// What ended a take before its stop: the text said as it stops, and what
// it was: a failure, a write the disk refused for want of room among them,
// or the screen stream's own end (the desktop's screen sharing stopped, the
// recorded window closed).
struct TakeStop {
  enum class Cause : std::uint8_t { failure, disk_full, sharing_ended, window_closed };
  std::string text;
  Cause cause = Cause::failure;
  bool operator==(const TakeStop&) const = default;

  static TakeStop failed(std::string text, bool disk_full) {
    return {std::move(text), disk_full ? Cause::disk_full : Cause::failure};
  }
  bool disk_full() const { return cause == Cause::disk_full; }
};

// The first failure of a take that must end it (a movie or WAV write refused,
// a stream lost), called on the failing capturer's thread.
using FailureSink = std::function<void(TakeStop)>;

// Keeps the first failure.
struct TakeFailure {
  std::mutex mutex;
  std::optional<TakeStop> stop;
  // True for the first failure only.
  bool set(TakeStop failure);
  std::optional<TakeStop> get();
};

// What keeping the audio tracks on the session clock cost so far, from each track's latest notice.
struct AudioAlignment {
  capture::audio::AudioSampleNotice mic;
  capture::audio::AudioSampleNotice sys;
  void note(const capture::audio::AudioSampleNotice& notice);
  std::uint64_t inserted_ms() const;
  std::uint64_t silence_runs() const;
  std::uint64_t resampled_ms() const;
};

// One movie encoder shared by its frame sink and the recording thread.
struct EncoderSlot {
  std::mutex mutex;
  std::optional<capture::VtMovEncoder> encoder;
};
using EncoderSlotPtr = std::shared_ptr<EncoderSlot>;

struct CameraPreview {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PreviewSlot {
  std::mutex mutex;
  std::optional<CameraPreview> preview;
};

// The newest camera frame fitted into 320 px (nearest pixel). A frame with
// fewer bytes than its size says is kept as it came.
CameraPreview make_preview(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height);

// A movie whose writing failed for good (`fail`, optional) ends the take; a frame the encoder refuses is only logged.
capture::FrameSink screen_frame_sink(SampleQueue samples, EncoderSlotPtr slot,
                                     std::shared_ptr<std::atomic<std::uint64_t>> frame_counter, FailureSink fail = {});
capture::FrameSink camera_frame_sink(SampleQueue samples, std::shared_ptr<std::atomic<bool>> enabled,
                                     std::shared_ptr<PreviewSlot> preview, EncoderSlotPtr slot,
                                     std::shared_ptr<std::atomic<std::uint64_t>> frame_counter, FailureSink fail = {});
// Key presses are dropped unless `capture_keystrokes`.
capture::EventSink event_sink(EventQueue events, bool capture_keystrokes);
// Audio capturers' block notices as sample notices.
capture::audio::AudioNoticeSink audio_notice_sink(SampleQueue samples);

store::CaptureEvent to_store_event(const capture::CaptureEvent& event);

// A row the database refuses is logged; one it cannot write at all (a full disk) also goes to `fail`, when given.
void drain_events(capture::Channel<store::CaptureEvent>& events, store::EventWriter& writer,
                  const FailureSink& fail = {});
void drain_samples(capture::Channel<SampleNotice>& samples, store::EventWriter& writer,
                   AudioAlignment* alignment = nullptr, const FailureSink& fail = {});

inline constexpr std::string_view kEncoderBusy = "encoder is still in use; cannot finish";
// Takes the encoder once no sink holds the slot (one retry after 50 ms).
std::expected<std::optional<capture::VtMovEncoder>, std::string> take_encoder(EncoderSlotPtr slot);

// Total bytes of the files under `folder`; links count as themselves, linked folders are entered.
void bundle_size(const std::filesystem::path& folder, std::uint64_t& total);
// Bytes of the media the recorder writes into `bundle` (movies and WAV
// files): what the take amounts to while it runs, never shrinking as the
// events database's log is folded in.
std::uint64_t media_size(const std::filesystem::path& bundle);

}  // namespace pivra::live
