#pragma once
// A recording in progress. All capture work runs on the thread "pivra-live":
// it starts every capturer, logs events and frame times into the events
// database, applies the commands sent here and, on stop, finishes the movies
// and writes session.json. start and stop block: call them off the UI thread.
//
// Re-recording an existing project (keep_title) records into a separate take
// folder beside it and swaps the new media in only when the take finishes,
// so a failed or cancelled take leaves the project as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cancellable_error.h"
#include "capture/types.h"
#include "record/live/sinks.h"

namespace pivra::recording_stage {
class Stage;
}

namespace pivra::live {

struct LiveRequest {
  std::filesystem::path bundle;
  std::vector<std::string> hide_menu_bar_items;
  std::optional<std::string> sys_audio_app;  // absent: every application's sound
  capture::CaptureTarget target = capture::DisplaySource{};
  std::optional<std::chrono::seconds> max_duration;  // only sizes the free-space check (600 s when absent)
  std::pair<std::uint32_t, std::uint32_t> camera_max_resolution{1280, 720};
  std::uint32_t camera_index = 0;
  bool mic = false;
  bool sys_audio = false;
  bool screen = true;
  bool camera = false;
  bool capture_keystrokes = true;
  bool include_menu_bar = false;
  bool hide_desktop_icons = false;
  bool hide_dock = false;
  bool hide_menu_bar = false;
  bool hide_other_apps = false;
  bool exclude_own_windows = false;
  bool keep_title = false;  // an existing project recorded again

  // The desktop stage to apply for display recordings and restore on every exit; none: no staging.
  std::shared_ptr<recording_stage::Stage> stage;
  // The sound server for both audio tracks; unset: the session's own.
  std::optional<std::string> sound_server;
};

enum class LiveCommandKind : std::uint8_t {
  Pause = 0,
  Resume = 1,
  Stop = 2,
  SetMicMuted = 3,
  SetSystemAudioMuted = 4,
  SetCameraEnabled = 5,
  // Ends the take and throws it away (only the take: an existing project stays).
  Cancel = 6,
};
struct LiveCommand {
  LiveCommandKind kind = LiveCommandKind::Stop;
  bool value = false;
};

struct LiveTelemetry {
  std::optional<std::string> warning;
  std::optional<std::string> camera_error;
  std::optional<std::string> error;
  std::uint64_t recorded_ms = 0;
  std::uint64_t bytes = 0;
  std::uint64_t events = 0;
  std::uint64_t frames = 0;
  // The frame rate of the last 400 ms; none before the first frame and the
  // first such span after it.
  std::optional<float> fps;
  // Keeping the audio tracks on the session clock, all tracks: silence put
  // where the sound server delivered nothing, in how many runs, and the time
  // the drift compensation stretched or squeezed.
  std::uint64_t audio_inserted_ms = 0;
  std::uint64_t audio_silence_runs = 0;
  std::uint64_t audio_resampled_ms = 0;
  bool camera_failed = false;
  // A sound track's stream is lost (the sound server went away): the take
  // goes on, that track silent until the server is back.
  bool sound_interrupted = false;
  bool finished = false;
  // The capture thread has ended: the take written, or given up.
  bool ended = false;
};

struct SharedStatus {
  std::mutex mutex;
  LiveTelemetry value;
};

struct LiveOutcome {
  std::filesystem::path bundle;
  // What the take holds: for one a failure ended, up to where its files end.
  std::chrono::milliseconds duration{0};
  std::uint64_t bytes = 0;
  std::uint64_t events = 0;
  std::uint64_t screen_frames = 0;
  std::uint64_t camera_frames = 0;
  // Set when a failure (a full disk) ended the take before its stop: what
  // was written is finished and kept all the same.
  std::optional<TakeStop> stopped_by;
};

// A cancelled take ends with an error whose `cancelled` is set.
using LiveError = base::CancellableError;
using LiveResult = std::expected<LiveOutcome, LiveError>;

class LiveSession {
 public:
  // Starts a take once its sound streams deliver (a few seconds at most),
  // so that its sound begins with its picture, countdown or none.
  static std::expected<LiveSession, std::string> start(LiveRequest request);
  // Makes ahead what a start of `request` would wait for: the codec choice of
  // its screen and camera movies (a trial encode on a machine's first take),
  // its audio streams, and its screen stream where that is slow to open (the
  // Wayland portal's). Blocks while it runs, so call it off the UI thread as
  // the countdown starts; a start meanwhile waits for the same work instead
  // of its own.
  static void prepare(const LiveRequest& request);
  // Closes the streams `prepare` opened that no start took (a countdown
  // called off), rather than when their wait runs out.
  static void unprepare();

  LiveSession(LiveSession&&) = default;
  // A running session assigned over is stopped and joined first; its outcome is lost.
  LiveSession& operator=(LiveSession&& other) noexcept;
  // Without stop the recording is stopped and finished before this returns; its outcome is lost.
  ~LiveSession();

  // Never blocks; ignored once the thread has ended.
  void send(LiveCommand command) const;
  LiveTelemetry telemetry() const;
  // Takes the preview out, letting the next camera frame in.
  std::optional<CameraPreview> take_camera_preview() const;
  // The slot the camera leaves its newest preview in (none without a camera).
  std::shared_ptr<PreviewSlot> camera_preview_slot() const { return preview_; }

  // Blocks until the recording is finished.
  LiveResult stop();
  // Ends the take and discards it; blocks like stop.
  std::expected<void, std::string> cancel();
  // Stops the take from any thread, beside stop (which the owner still
  // calls): the returned call sends Stop and returns once the capture
  // thread has ended, its files whole. Nothing for a session that ended.
  std::function<void()> wind_up() const;

 private:
  LiveSession() = default;
  LiveResult join();

  capture::ChannelPtr<LiveCommand> commands_;
  std::shared_ptr<SharedStatus> status_;
  std::shared_ptr<PreviewSlot> preview_;
  std::shared_ptr<std::optional<LiveResult>> result_;
  std::thread thread_;
};

// The rates the screen and camera movies are encoded at.
inline constexpr std::uint32_t kScreenFps = 60;
inline constexpr std::uint32_t kCameraFps = 30;

// The screen's frame rate as the record bar shows it: the frames counted
// over `seconds`, never above the rate the movie is recorded at (a frame
// that lands just inside a short window is no faster take).
float shown_frame_rate(std::uint64_t frames, float seconds);

// The bytes a second a take of `request` writes: its screen movie at the
// rate the encoder records a canvas of `canvas` at (the highest it records
// any canvas at when the size is not known before the stream starts), its
// camera movie at the largest camera picture's, 192,000 for each WAV track
// (48 kHz stereo), and the rows of the events database (a frame's, a sound
// delivery's, an input event's). The encoder keeps to its rate on average.
std::uint64_t recording_bytes_per_second(const LiveRequest& request,
                                         std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas);
// What a take of `request` needs free to start: those bytes over its longest
// length, 600 s when it has none, and the events database's log.
std::uint64_t needed_bytes(const LiveRequest& request, std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas);

// "<folder>/Cobrune-<stamp>.cobrune", then "-2", "-3", ... while taken.
std::filesystem::path next_bundle_path_in(const std::filesystem::path& recordings);

// A take that failed to start: a new bundle goes away; for an existing project
// only the take folder does.
void discard_failed_recording(bool keep_title, const std::filesystem::path& take_dir);

// Where a take of `bundle` is recorded: the bundle itself, or beside it for an existing project.
std::filesystem::path take_folder(const std::filesystem::path& bundle, bool keep_title);

// The body of "pivra-live"; exposed for LiveSession only.
// The one report of a start: ready, failed with a text, or the thread ended without a word.
struct ReadyReport {
  enum class Kind { ready, failed, ended } kind = Kind::ready;
  std::string error;
};
struct ThreadHandoff {
  LiveRequest request;
  capture::ChannelPtr<LiveCommand> commands;
  std::shared_ptr<SharedStatus> status;
  std::shared_ptr<PreviewSlot> preview;
  capture::ChannelPtr<ReadyReport> ready;
};
LiveResult run_capture_thread(ThreadHandoff handoff);
void prepare_codecs(const LiveRequest& request);

// Stores the text unless an error is already stored.
void set_error_once(SharedStatus& status, std::string text);

}  // namespace pivra::live
