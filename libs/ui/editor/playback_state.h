#pragma once
// Playback's own state (playback.cpp, tick.cpp, scrub.cpp): the sound
// process and the clock of what the device has played, the screen and
// camera streams with the frames they decoded and the pictures on the
// stage, the streams of the clip after the next cut, and the scrub in
// flight. EditorView holds it as `playback_state`; the playback sources,
// the stage's sources that draw its frames and the few others that read it
// include this header. The playhead, the rate and the preview's generation
// stay on the view: every panel reads them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/project/style_records.h"
#include "ui/editor/view_types.h"
#include "ui/preview/frame_stream.h"
#include "ui/preview/preview.h"

namespace pivra::editor {

// A played stream's frame made into its picture before its time.
struct FrameAhead {
  std::uint64_t time_ms = 0;  // source ms, as the stream's frames
  std::uint64_t generation = 0;
  Image image;
};

// The streams of the clip playback goes on to at a cut, opened before the
// cut so that their first frames and sound are ready when it comes.
struct NextRun {
  std::size_t clip = 0;          // its index in the clip list
  std::uint64_t start_ms = 0;    // the source time it starts at
  PlayedRun plays;               // what it was opened to play from there
  std::uint64_t cut_ms = 0;      // where the run before it ends (its sound with it)
  std::uint64_t generation = 0;  // of its streams' frames
  std::optional<preview::FrameStream> screen, camera;
  std::shared_ptr<preview::StreamSize> screen_size;
  std::shared_ptr<std::atomic<std::uint64_t>> screen_due;  // its screen's frames due, once it plays
  std::optional<std::pair<std::uint32_t, std::uint32_t>> camera_size;
  bool sound_queued = false;  // its sound plays on behind the sound playing now
  // Their first frames, made into pictures before the cut (the stage
  // composes the screen's ahead while the last frame before the cut shows).
  std::optional<FrameAhead> screen_first, camera_first;
};

// A sound kept ready, stopped when let go (its mix killed, its player's
// held stream closed).
struct ReadySound {
  std::optional<preview::AudioPreview> audio;
  ReadySound() = default;
  ReadySound(ReadySound&& other) noexcept : audio(std::exchange(other.audio, std::nullopt)) {}
  ReadySound& operator=(ReadySound&& other) noexcept {
    if (this != &other) {
      preview::kill_audio(audio);
      audio = std::exchange(other.audio, std::nullopt);
    }
    return *this;
  }
  ~ReadySound() { preview::kill_audio(audio); }
};

// What Play from the playhead as it stands would start: its screen's and
// camera's streams by their keys, and its sound's mix by its command line.
struct ReadyKeys {
  std::optional<preview::PlayedKey> screen, camera;
  std::vector<std::string> sound_args;
};

// Paused, the playback from where Play would start, kept ready once the
// playhead has settled or been let go (play_ready.cpp): the played streams'
// decoders started, their first frames decoded and waiting, the sound's mix
// started and its stream open and filled but held. Play takes each part
// whose request is still the one it was made for; the rest starts afresh.
// A still started meanwhile leaves it while it fits. At rest every part
// waits on a pipe or a full buffer.
struct ReadyPlay {
  std::uint64_t generation = 0;  // of its streams' frames: the preview's once Play takes them
  std::optional<preview::PlayedKey> screen_key, camera_key;
  std::optional<preview::FrameStream> screen, camera;
  std::shared_ptr<preview::StreamSize> screen_size;
  std::shared_ptr<std::atomic<std::uint64_t>> screen_due;
  std::pair<std::uint32_t, std::uint32_t> camera_size{0, 0};
  std::vector<std::string> sound_args;  // the mix's command line
  ReadySound sound;
  bool fits(const ReadyKeys& now) const {
    return screen_key == now.screen && camera_key == now.camera && sound_args == now.sound_args;
  }
};

// A scrub in flight, drained by the tick.
struct ScrubState {
  std::optional<preview::FrameStream> frames;
  std::optional<preview::AudioPreview> audio;
  std::optional<base::ExitStatus> audio_status;
  std::optional<Image> image;
  bool active = false;
};

struct PlaybackState {
  // What the sound device has played of the preview's sound since the
  // playback clock's anchor: the playhead follows it while it runs.
  std::shared_ptr<preview::AudioClock> audio_clock;
  // What the sound device had played of it at the playback clock's anchor
  // (ms of output): after a cut it plays on, and the clock counts from there.
  double anchor_sound_ms = 0;
  // The sound was not heard yet when the picture could go on (its first
  // frame in, or kSoundStartGrace over): the picture runs on the wall clock
  // from then, and the sound is told to catch up with it.
  bool sound_overdue = false;
  // The sound playing was kept ready with its first samples in its held
  // stream: heard a few milliseconds after Play, so the picture waits for
  // it. One mixed afresh (or kept ready but still starting) comes after the
  // decoders' first frames, and the picture does not.
  bool sound_kept_ready = false;
  // The sounds lost since the user's Play (their mix killed or stopped,
  // the sound server gone), and, while the next one waits to be mixed
  // again, when that is due.
  unsigned sounds_lost = 0;
  std::optional<Instant> sound_again_at;
  // The project's mix the sound playing was made for, and when it was started.
  std::optional<project::AudioMix> sound_mixed_with;
  std::optional<Instant> sound_mixed_at;
  // The time (source ms) of the screen frame on the stage, how many were
  // shown and how many came too late and were passed over.
  std::optional<std::uint64_t> screen_frame_ms;
  std::uint64_t screen_frames_shown = 0;
  std::uint64_t screen_frames_dropped = 0;
  std::uint64_t screen_seeks_ahead = 0;  // the screen stream started again ahead of a slow decode
  // When the screen's picture last changed while playing: a long hold is
  // logged. None until this play's streams hand over their first frame: the
  // picture on the stage until then is the one left from before Play.
  std::optional<Instant> screen_shown_at;
  // When the next waiting frame is due (set by the tick while playing).
  std::optional<Instant> next_frame_due;
  // The moment the playhead stood where the tick last moved it, when it
  // moved on the clock (playing, not jumping nor holding for the sound).
  std::optional<Instant> position_at;
  // When source time 0 would have played on that clock at its rate,
  // smoothed over the ticks: a reading of the sound's played position
  // wanders by a millisecond or two either way, the sound itself does not.
  // The moments of the frames ahead are counted from it.
  std::optional<Instant> frames_origin;
  float frames_origin_rate = 0;
  // Playing, a frame reaches the screen some time after its moment: the
  // tick wakes a little late, and the window's frame is then built, painted
  // and sent to the display server. Frames are handed over that much ahead
  // of their time, so that they show as their sound is heard. Measured on
  // the frames played (ms, a running mean), from the moment the last one
  // was planned to be handed over (or was, when the tick was not late).
  double paint_lead_ms = 0;
  std::optional<Instant> frame_handed_at;
  std::optional<Instant> last_play_notify;
  std::optional<preview::AudioPreview> audio_preview;
  std::optional<preview::FrameStream> screen_frames;
  // A screen stream opened ahead of a decode that fell behind: the one
  // behind plays on (the picture moving) until this one's first frame is due.
  std::optional<preview::FrameStream> screen_catch_up;
  // The frames due, as the playing screen stream reads them (VideoRequest::due_ms).
  std::shared_ptr<std::atomic<std::uint64_t>> screen_due;
  // Set by a played stream whose decoding processes kept dying
  // (VideoRequest::lost): the tick tells the user once.
  std::shared_ptr<std::atomic<bool>> decoding_lost = std::make_shared<std::atomic<bool>>(false);
  std::optional<preview::FrameStream> camera_frames;
  std::optional<Image> screen_frame;
  std::optional<Image> camera_frame;
  // Playing, each stream's first frame not yet due, made into its picture
  // as it arrived so that the stage composes it ahead of its time.
  std::optional<FrameAhead> screen_next, camera_next;
  // The streams of the clip after the next cut, decoding ahead of it.
  std::optional<NextRun> next_run;
  // Paused: the playback kept ready for Play, and what it was last looked
  // at for (the preview's generation and the edits saved): a look is due
  // once the playhead has settled after either moved.
  std::optional<ReadyPlay> ready;
  std::uint64_t edits_saved = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> ready_looked;
  std::optional<Instant> ready_looked_at;  // when that look came
  // The last step of a drag that moves the playhead, until it is let go.
  std::optional<Instant> playhead_dragged_at;
  // The frame-step key that moved the playhead last, until it is let go.
  std::optional<std::string> step_key;
  // The newest generation given to streams kept ready: a start meanwhile
  // (the deferred still after a drag) takes one past it, so that what waits
  // keeps its own. (Playing, the preview's is past it: the clip after a
  // cut opens at the one after the preview's.)
  std::uint64_t generation_ahead = 0;
  // The newest generation fresh_generation gave.
  std::uint64_t generation_given = 0;
  // What the playing streams were asked to play (the run at the playhead
  // when they started): an edit that changes it starts them again.
  std::optional<PlayedRun> streams_run;
  std::optional<Image> blur_backdrop;
  std::vector<Image> retired_screen_frames;
  std::vector<Image> retired_camera_frames;
  std::pair<std::uint32_t, std::uint32_t> preview_size{0, 0};
  // The box the playing screen stream decodes into, kept to the stage's drawing.
  std::shared_ptr<preview::StreamSize> screen_stream_size;
  // Where in the recording (ms) the screen stream was asked to start: one
  // that ends without a frame from past the movie's end says so.
  std::uint64_t screen_stream_from_ms = 0;
  std::optional<Instant> preview_started_at;
  bool preview_restart_pending = false;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> camera_source_size;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> camera_preview_size;
  // Scrubbing (on with the timeline's scrub switch)
  std::optional<Instant> last_scrub_at;
  std::uint64_t last_scrub_ms = 0;
  std::optional<Instant> last_scrub_video_at;
  // A scrub step came sooner than its picture could: the picture at the
  // playhead follows once the time is over (start_scrub_picture).
  bool scrub_picture_pending = false;
  std::optional<Instant> last_scrub_audio_at;
  std::optional<ScrubState> scrub;
};

}  // namespace pivra::editor
