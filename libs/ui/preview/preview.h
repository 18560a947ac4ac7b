#pragma once
// The editor's media preview: video previews whose BGRA frames come through
// a channel (a played stream decoded in a process of its own where one can
// be started, else on a thread, play_frames.h and play_decoder.h; a
// one-frame preview for a seek decoded in the process, seek_frames.h), and
// through the media converter (ffmpeg) as child
// processes the audio preview that plays the mixed sound on the sound
// server, single frames and poster images. Command lines are built apart
// from starting them so they can be checked. Every media path reaches the
// tool or the decoder as "file:<path>" with only the file protocol allowed.
// Spawning and stopping never wait for a child: a stopped child is killed
// and reaped by a detached thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <system_error>
#include <vector>

#include "base/bounded_channel.h"
#include "ui/preview/audio_clock.h"
#include "ui/preview/frame_pool.h"
#include "ui/preview/preview_frame.h"
#include "ui/preview/process_state.h"
#include "base/child_process.h"
#include "export/export_request.h"

namespace pivra::preview {

// ---- tools

// "/usr/local/bin/<name>" when present, else the bare name for the PATH
// lookup; checked again on every call.
std::string find_bin(std::string_view name);
// "error-ffmpeg-missing-preview" for a missing tool, else "error-ffmpeg-start".
std::string spawn_error_text(const std::error_code& error);
// Takes the child's standard-error pipe; a detached thread logs the first
// 4096 bytes of it as "<label>: <text>".
void log_stderr(std::string_view label, base::ChildProcess& child);
// SIGKILL at once, then a detached thread reaps the child.
void kill(std::optional<base::ChildProcess>& child);

// "12.345" for 12345 ms.
std::string seconds_text(std::uint64_t ms);
// A playback rate: finite and above 0.05, else 1.
float usable_rate(float rate);
// The frame rate of a track from its ascending frame times: the mean step
// between frames near their median (pauses left out), rounded to whole
// frames per second; 0 with fewer than two.
double listed_frame_rate(const std::vector<std::uint64_t>& times_ns);

// ---- video

// The frame's pixels back to its pool (freed when it has none).
void give_back(PreviewFrame&& frame);

// The box a played stream scales its frames into, changed while it plays
// (the stage zooms in, the window grows): looked at before each frame.
class StreamSize {
 public:
  StreamSize(std::uint32_t width, std::uint32_t height) { set(width, height); }
  void set(std::uint32_t width, std::uint32_t height) {
    packed_.store(std::uint64_t{width} << 32 | height, std::memory_order_relaxed);
  }
  std::pair<std::uint32_t, std::uint32_t> get() const {
    const std::uint64_t p = packed_.load(std::memory_order_relaxed);
    return {static_cast<std::uint32_t>(p >> 32), static_cast<std::uint32_t>(p)};
  }

 private:
  std::atomic<std::uint64_t> packed_{0};
};

struct VideoRequest {
  std::filesystem::path media;
  std::uint64_t start_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool one_frame = false;
  std::uint64_t generation = 0;
  std::optional<std::vector<std::uint64_t>> frame_times_ns;  // ascending
  float rate = 1;
  // How long the stream plays, in ms of its output (source time / rate).
  std::optional<std::uint64_t> duration_ms;
  // A played stream's box while it plays, in place of width × height.
  std::shared_ptr<StreamSize> size;
  // A played stream's frames due now, on the frames' own axis (their
  // `time_ms`), as the editor last looked: a stream behind it decodes the
  // frames it can no longer show in time without making them into pictures
  // (most of a frame's cost), and so catches up; of those it still sends
  // one now and then, so that the picture moves on meanwhile.
  std::shared_ptr<std::atomic<std::uint64_t>> due_ms;
  // Set once a played stream decoded in processes of its own has lost more
  // of them (killed, crashed, stopped) than it replaces: its picture stops
  // where it was while the sound plays on, and the user is told.
  std::shared_ptr<std::atomic<bool>> lost = nullptr;
};

// What a video preview decodes: the seek into the movie and the listed
// frame the start falls on; for a continuous preview the frames a second it
// sends and how many at most; for a one-frame preview the converter's
// command line (the arguments after the tool) that gives the same frame.
struct VideoPlan {
  std::vector<std::string> args;  // one frame only
  std::uint64_t seek_ms = 0;      // from the movie's start
  std::size_t start_index = 0;
  float rate = 1;
  float fps = 30;  // output frames per second of a continuous preview
  std::optional<std::uint64_t> frames;  // the most a continuous preview sends, from `duration_ms`
};
VideoPlan video_plan(const VideoRequest& request);

// What a played stream sends, less the box it follows (a `size` of its
// own): streams of one key send the same frames at the same times, so a
// stream started ahead for one request serves another of its key.
struct PlayedKey {
  std::filesystem::path media;
  std::uint64_t start_ms = 0;
  std::optional<std::uint64_t> duration_ms;
  std::pair<std::uint32_t, std::uint32_t> box{0, 0};  // 0 × 0 for a stream that follows a size
  std::uint64_t seek_ms = 0;
  std::size_t start_index = 0;
  float rate = 1;
  float fps = 30;
  std::optional<std::uint64_t> frames;
  bool operator==(const PlayedKey&) const = default;
};
PlayedKey played_key(const VideoRequest& request);

// The time of frame n of a preview on the project's axis.
std::uint64_t frame_time_ms(const VideoRequest& request, const VideoPlan& plan, std::uint64_t n);

// Starts decoding the request's frames into the channel, which closes once
// the stream has sent all it will (at once when nothing can be decoded, the
// reason in the diagnostic log). Frames of a continuous preview are timed
// at the plan's `fps` per second of output (play_frames.h); a one-frame
// preview sends one: the frame the one-frame command line of `video_plan`
// gives. A one-frame preview calls `ready` on its decoding thread once its
// frame is in the channel, or once it ends without one, so that the frame
// can be shown the moment it is decoded rather than at the next look.
base::BoundedReceiver<PreviewFrame> start_video(const VideoRequest& request, std::function<void()> ready = {});

// One frame at `time_ms` scaled to w × h (aspect not kept); none on any failure.
struct GrabbedFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::optional<GrabbedFrame> grab_frame(const std::filesystem::path& media, std::uint64_t time_ms,
                                       std::uint32_t width, std::uint32_t height);

// The first frame covering w × h, centre-cropped, written to `output` in the
// format its extension names.
std::expected<void, std::string> extract_poster(const std::filesystem::path& media,
                                                const std::filesystem::path& output,
                                                std::uint32_t width, std::uint32_t height);

// ---- audio

using AudioInputKind = render_export::AudioRole;

struct AudioPreviewInput {
  std::filesystem::path path;
  std::uint64_t origin_ns = 0;  // when its first sample sounds, project axis
  float volume = 1;
  bool duck = false;  // music: lowered under the voice
  AudioInputKind kind = AudioInputKind::voice;
};

struct AudioFade {
  std::uint64_t position_ms = 0;  // where playback starts on the edited timeline
  std::uint64_t total_ms = 0;
  std::uint64_t fade_in_ms = 0;
  std::uint64_t fade_out_ms = 0;
};

struct AudioRequest {
  std::vector<AudioPreviewInput> inputs;
  std::uint64_t start_ms = 0;
  std::uint64_t scrub_ms = 0;
  std::optional<bool> reverse;  // present for a scrub
  std::optional<AudioFade> fade;
  bool clip_limited = false;
  float rate = 1;
  std::uint64_t clip_remaining_ms = 0;
  // The picture goes on while the mix starts (the sound mixed again
  // mid-play): its inputs are read twice as fast as they play, so that the
  // sound the player leaves out catches up with the picture before the
  // sink takes the stream. Read at the pace it plays, it trailed the
  // picture by the mix's start and the sink's wait for a new stream (up to
  // 2 s on an idle sink), and the picture stepped back to it.
  bool catching_up = false;
};

// The arguments after the tool, or "error-at-start-no-reverse".
std::expected<std::vector<std::string>, std::string> audio_args(const AudioRequest& request);

// The name of the audio preview's stream on the sound server.
inline constexpr std::string_view kAudioStreamName = "Cobrune preview";

class AudioPlayer;

// A mix's converter process, reaped by a thread of its own as soon as it
// ends: a mix that has written all it had ends while nothing asks after it
// (the one kept ready while paused near the edit's end, where the editor's
// tick does not run), and would stay a zombie until the next Play, seek or
// close. Its owner asks for its status and kills it as it would the child
// itself; let go, it is killed (the thread reaps it).
class MixProcess {
 public:
  explicit MixProcess(base::ChildProcess child);
  MixProcess(MixProcess&&) noexcept = default;
  MixProcess& operator=(MixProcess&& o) noexcept;
  ~MixProcess();
  pid_t pid() const { return pid_; }
  // Without blocking: the status once it has ended, else none.
  std::expected<std::optional<base::ExitStatus>, std::error_code> try_wait();
  // SIGKILL unless it has been reaped (its pid is then no longer its own).
  void kill();

 private:
  struct Watched;
  std::shared_ptr<Watched> watched_;  // shared with the thread that reaps it
  pid_t pid_ = -1;
};

// The converter mixes the sound to 48 kHz 16-bit stereo on its output pipe;
// the player plays it as one stream on the sound server's default output
// and is the preview's clock.
struct AudioPreview {
  std::optional<MixProcess> child;
  std::optional<base::ChildProcess> second;
  // The mixes played after the first, in turn: the front one is the
  // player's pipe number `queued_from`. Those the player has played to
  // their end are let go as it moves on.
  std::deque<MixProcess> queued;
  std::size_t queued_from = 1;
  std::shared_ptr<AudioPlayer> player;
  std::shared_ptr<AudioClock> clock;  // the player's
  OwedOutput mix_owes;  // the mix the player waits on, while it does
};
// Held, the mix starts and its stream opens and fills, silent until
// play_audio: the sound of a paused editor kept ready for Play.
std::expected<AudioPreview, std::string> spawn_audio(const AudioRequest& request, bool held = false);
// Whether the sound had its first samples in its stream (it is heard
// within a few milliseconds) rather than still to come from its mix.
bool play_audio(AudioPreview& preview);
// Starts the mix of `request` to play on in the same stream and on the same
// clock once what plays now has ended (the clip after a cut): it decodes
// from now, so that its first sample follows the last one before it.
std::expected<void, std::string> queue_audio(AudioPreview& preview, const AudioRequest& request);
// Lets go of the mixes queued that have not started playing; false when the
// one queued last has started already (what plays now is then not what was
// playing). The mix playing, queued at an earlier cut, plays on.
bool unqueue_audio(AudioPreview& preview);
// Lets go of the mixes the player has played to their end (queue_audio
// does it too; the editor's tick, while it plays). Those that have ended
// are reaped as they end, whether or not anyone asks.
void reap_audio(AudioPreview& preview);
// Why the sound stopped before its end, when it did: the mix playing was
// killed or failed (it ended on a signal or with an error), or gave the
// player waiting for its samples nothing for a few frames while it did no
// work (stopped, hung on a stalled disk, frozen) or for seconds while it
// did, or the sound server went away; none while it plays or once it has
// played to its end.
std::optional<std::string> sound_lost(AudioPreview& preview);
void kill_audio(std::optional<AudioPreview>& preview);

}  // namespace pivra::preview
