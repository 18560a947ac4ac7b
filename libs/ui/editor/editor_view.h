#pragma once
// The recording editor's view: one open project bundle with its edit
// decision, the playhead and the preview processes that show and play it,
// the periodic tick that follows them, the selection, the inspector and
// dialog state, the transient pointer state, the status toast and the
// editor's background jobs. One EditorView lives in the one editor window,
// on the UI thread; every editor file (open.cpp, playback.cpp, tick.cpp,
// the timeline, stage, inspector and dialog folders) works on it.
//
// It is built by `assemble`, as the window orchestration prewarms it hidden
// (no project) or opens it for a bundle (`create`), and receives a project
// through `prepare_opening` (the opening screen while a take is saved) and
// `load_from_state` (the bundle the application state names). Opening
// reads the bundle and the recording's media facts off the UI thread and
// installs them in one step; the preview's first frame follows 16 ms later.
//
// Where other descriptions of the editor use other names for these fields,
// the names here hold: `project` (the open project, with `edit` its edit
// decision and `bundle_dir` the project folder), `loading` (media being
// prepared), `loading_text` (the stage's status), `stage_message` (an open
// error), `screen_frame` (the preview frame), `event_markers` (interaction
// ticks), `cursor_path_norm`, `timeline` (the timeline index),
// `camera_source_size`, `anim_phase` (the tick phase), `preview_generation`.
//
// Operations that a later part of the editor fills in are declared here and
// defined as stubs in the file that part owns.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/versioned.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/input_handler.h"
#include "gui/window.h"
#include "model/ai/ai_chat.h"
#include "model/commands/command.h"
#include "model/jobs/job.h"
#include "model/library/asset.h"
#include "model/project/project.h"
#include "model/transcript/captions.h"
#include "model/transcript/transcript.h"
#include "render/normalized_sample.h"
#include "store/capture_event.h"
#include "store/events_db.h"
#include "store/timeline.h"
#include "ui/app/editor_actions.h"
#include "ui/editor/camera_bg.h"
#include "ui/editor/edit_writer.h"
#include "ui/editor/history.h"
#include "ui/editor/metrics.h"
#include "ui/editor/theme.h"
#include "ui/editor/view_types.h"
#include "ui/preview/preview_frame.h"

// Named by the view's declarations only: the sources that make or read them
// include their headers (analysis/auto_zoom.h, ui/preview/preview.h), so that
// the preview's and the stage's interfaces are not read by every editor source.
namespace pivra::zoom {
struct Rederived;
}
namespace pivra::preview {
struct AudioRequest;
struct VideoRequest;
struct FrameStream;
class StreamSize;
}  // namespace pivra::preview

namespace pivra::editor {

struct EditorView;
struct TimelineState;
struct InspectorState;
struct PresetsState;
struct LibraryState;
struct Transform3dPanelState;
struct ExportState;
struct ToastState;
struct PointerState;
struct ChipPresses;
struct CuttingState;
struct MarkerState;
struct PlaybackState;
struct ReadyKeys;
struct CanvasState;
namespace stage {
struct State;
struct HudPicture;
}  // namespace stage
using Cx = gui::Context<EditorView>;
using windows::StateHandle;

// The editor window's title.
inline constexpr const char* kEditorTitle = "Cobrune Editor";

// Timers of the editor.
inline constexpr std::chrono::milliseconds kUiReadyDelay{16};
inline constexpr std::chrono::milliseconds kTickPlaying{16};
inline constexpr std::chrono::milliseconds kTickIdle{50};
// While playing with no frame waiting for its time: how soon to look again.
inline constexpr std::chrono::milliseconds kTickAwaitFrame{4};
// How long the picture waits for a starting sound before it runs on the wall
// clock, the sound catching up with it when it starts. (A loaded machine
// takes its time to start the converter and the stream.)
inline constexpr std::chrono::milliseconds kSoundStartGrace{3000};
// How long the picture waits for a sound kept ready, once its first frame is
// in. Heard a few milliseconds after Play where the sink takes the stream at
// once; an idle sink may come to it only after up to 2 s, and the picture
// then goes on by the wall clock, the sound joining it where it is.
inline constexpr std::chrono::milliseconds kKeptSoundGrace{40};
// A sound lost while playing (its mix killed or stopped, the sound server
// gone or started again) is mixed again from the playhead, at once the
// first time and then once this long has passed since the loss (a sound
// server started again takes a moment to take streams); past
// kMostSoundsLost in one play the picture plays on without it and the user
// is told.
inline constexpr std::chrono::milliseconds kSoundAgainAfter{1000};
inline constexpr unsigned kMostSoundsLost = 3;
// A change of the project's mix while playing (a volume slider dragged)
// mixes the sound again no more often than this.
inline constexpr std::chrono::milliseconds kSoundMixFollowEvery{250};
// A playing screen stream whose frame comes more than this (of output) behind
// the playhead cannot keep up: it starts again as far ahead of the playhead
// as it had fallen behind, at most kMostSeekAhead.
inline constexpr std::chrono::milliseconds kFallenBehind{250};
inline constexpr std::chrono::milliseconds kMostSeekAhead{3000};
// How long (of output) before a cut the next clip's streams open: time for
// a loaded machine to start the converter and decode their first frames.
inline constexpr std::chrono::milliseconds kOpenBeforeCut{1500};
// The most a frame's paint counts for the lead frames are handed over by.
inline constexpr std::chrono::milliseconds kMostPaintLead{50};
inline constexpr std::chrono::milliseconds kFirstPreviewDelay{16};
// The shortest time between two preview starts while the playhead moves.
inline constexpr std::chrono::milliseconds kScrubThrottle{70};
// How long the playhead stands still, paused, before the playback from it
// is made ready for Play: longer than the steps of a scrub or of held arrow
// keys, so that those start no decoders.
inline constexpr std::chrono::milliseconds kPlayReadySettle{400};
// A frame step of the arrow keys and the palette where the take lists no
// frame times (one frame at 30 fps); else a step is one frame of the take.
inline constexpr std::int64_t kFrameStepMs = 33;
inline constexpr std::size_t kUndoLimit = 40;
inline constexpr std::size_t kEventMarkerLimit = 160;
inline constexpr std::size_t kPeakBuckets = 2048;
// The size of a new text overlay, in pixels of a 1080-line video.
inline constexpr float kTextToolPx = 48;

// The width caps of the preview by quality: high, medium, low.
std::uint32_t preview_width_cap(project::PreviewQuality quality);
// The preview's decode size for a recording of w × h at `quality`; none
// when a side is 0.
std::optional<std::pair<std::uint32_t, std::uint32_t>> preview_size_for(std::uint32_t w, std::uint32_t h,
                                                                         project::PreviewQuality quality);
// The box a played screen stream decodes into when the stage draws the whole
// recording at `drawn` (its zoom included): the preview's size `cap` in
// eighths, the first that covers the drawing (all of it past the cap), even.
// The cap itself while nothing is drawn.
std::pair<std::uint32_t, std::uint32_t> played_screen_size(gui::Size drawn, std::pair<std::uint32_t, std::uint32_t> cap);

// One input of the preview's sound mix (and of the exports).
struct AudioSource {
  std::filesystem::path path;
  std::uint64_t start_ns = 0;  // where the file starts in the recording clock
  float gain = 1;
  bool duck = false;  // music ducked under the voice
  std::uint8_t role = 0;  // 0 voice, 1 system sound, 2 music
  bool operator==(const AudioSource&) const = default;
};
inline constexpr std::uint8_t kVoiceRole = 0, kSystemRole = 1, kMusicRole = 2;

// What the slow half of opening reads off the UI thread: the bundle itself
// (project, history, captions, transcript, assets, the first opening's
// defaults) and the recording's media facts. Nothing in it fails as a
// whole: a piece that cannot be read is absent or empty.
struct OpenRequest {
  std::filesystem::path bundle;
  std::optional<std::uint64_t> duration_hint;
  settings::EditingSettings editing;  // the first opening's defaults
  std::shared_ptr<std::atomic<bool>> cancelled;  // set when a newer open overtook this one
};
// Which of the recording's tracks hold media: worked out once at opening,
// read by every frame (the timeline's lanes and headers).
struct TrackPresence {
  bool camera = false;  // the manifest names a camera track whose file resolves
  bool system_audio = false, mic_audio = false;  // files with more than a header
  bool operator==(const TrackPresence&) const = default;
};
struct LoadedProject {
  std::expected<project::Project, std::string> project = std::unexpected(std::string());
  // The project did not open because edit.json does not read: why, and the
  // newest edit of history.json to go on from (none when it holds none).
  std::optional<std::string> edit_unreadable;
  std::optional<project::EditDecision> last_good_edit;
  // The project did not open because session.json does not read: why, and
  // the session of its screen movie alone (none when no movie probes).
  std::optional<std::string> session_unreadable;
  std::optional<project::SessionManifest> movie_alone;
  TrackPresence tracks;
  bool screen_track = false;       // the screen track resolves to a file
  bool screen_has_audio = false;   // and holds a sound track of its own
  bool any_track = false;          // a screen, microphone, system-audio or camera track
  asset::AssetLibrary assets;
  std::vector<captions::CaptionCue> caption_cues;
  std::vector<captions::CueStyle> cue_styles;
  std::optional<transcribe::Transcript> transcript;
  project::History history;
  // Why no edit can be saved into the bundle (a read-only disk or folder).
  std::optional<std::string> read_only;
  // What of the take is lost (tracks it names and lacks, an events database
  // that does not read), each as the user reads it.
  std::vector<std::string> lost;
};
struct LoadedRecording {
  store::TimelineIndex timeline;
  std::optional<std::uint64_t> events_duration_ms;
  std::vector<store::CaptureEvent> interactions;
  std::optional<std::uint64_t> screen_duration_ms;
  std::optional<std::uint64_t> audio_duration_ms;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> screen_size;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> camera_size;
  std::optional<std::uint64_t> probed_screen_duration_ms;
  std::uint64_t screen_bytes = 0;
  std::vector<store::CursorPoint> cursor_path;
  std::vector<float> mic_peaks;
  std::vector<float> sys_peaks;
};
struct OpenLoad {
  LoadedProject project;
  LoadedRecording recording;
};
// The whole slow half; runs on the background executor. It also moves a
// new recording's edit to the media epoch and derives the automatic zooms of
// an edit that has none, saving both, so that installing stays quick.
OpenLoad load_open(const OpenRequest& request);

// The media epoch and the length of a loaded recording: the epoch is the
// edit's stored one when not 0, else the first screen frame; the length
// comes from the richest source there is, at least 1, and no shorter than
// half of `floor_ms` (the length known before, or the probed movie's).
struct MediaSpan {
  std::uint64_t epoch_ms = 0;
  std::uint64_t duration_ms = 1;
  bool floored = false;  // the index was too short: the floor was taken
  std::uint64_t unfloored_ms = 1;
};
MediaSpan media_span(const LoadedRecording& r, std::uint64_t stored_epoch_ms, std::uint64_t before_ms);

// The automatic zooms derived again around the edit's manual ones, from the
// recorded clicks, keys and cursor path counted from `epoch_ms`.
zoom::Rederived derive_zooms(const project::Project& project, const std::vector<store::CaptureEvent>& interactions,
                             const std::vector<store::CursorPoint>& cursor_path, std::uint64_t epoch_ms,
                             std::uint64_t duration_ms);
// Its recording half alone.
LoadedRecording load_recording_data(const std::filesystem::path& bundle);

// How one scrub step sounds, from the step before it: the speed and the
// direction of the pointer, and the length of the excerpt. The first step,
// or one after a rest of 180 ms, plays 80 ms forward at speed 1.
struct ScrubMotion {
  float speed = 1;
  std::uint64_t excerpt_ms = 80;
  bool reverse = false;
  bool operator==(const ScrubMotion&) const = default;
};
ScrubMotion scrub_motion(std::optional<Instant> last_at, std::uint64_t last_ms, Instant now, std::uint64_t t);
inline constexpr std::chrono::milliseconds kScrubRest{180};
inline constexpr std::chrono::milliseconds kScrubPictureEvery{45};
inline constexpr std::chrono::milliseconds kScrubSoundEvery{55};

// The moved-from husk of a view carries no teardown; only the live one does.
struct LiveView {
  bool live = false;
  LiveView() = default;
  explicit LiveView(bool l) : live(l) {}
  LiveView(LiveView&& o) noexcept : live(std::exchange(o.live, false)) {}
  LiveView& operator=(LiveView&& o) noexcept {
    live = std::exchange(o.live, false);
    return *this;
  }
};

struct EditorView final : windows::Editor, windows::Editor::Playback {
  // `playing`, `playhead_ms`, `duration_ms` and `play_started_at` are the
  // playback fields of windows::Editor::Playback, which the application's
  // editing actions reach through playback().

  // ---- construction and lifecycle (editor_view.cpp)

  // The view for the window opened on the state's current bundle.
  static EditorView create(StateHandle app_state, Cx& cx);
  // The one construction routine; a prewarmed view has no pending open.
  static EditorView assemble(StateHandle app_state, std::optional<PendingOpen> pending, Cx& cx);
  // The bundle and duration hint the application state names for the editor.
  static std::optional<PendingOpen> pending_from_state(const state::AppState& st);
  // The toast of the take a failure ended, once, when `bundle` is that take.
  void show_take_notice(const std::filesystem::path& bundle, Cx& cx);

  // Out of line: they make and let go of the view's parts (Part).
  EditorView();
  EditorView(EditorView&&) noexcept;
  EditorView& operator=(EditorView&&) = delete;
  ~EditorView() override;

  // The periodic tick task, started unless it runs (tick.cpp).
  void ensure_ticker(Cx& cx);
  // For a one-frame request of the screen: the `ready` of `preview::start_video`
  // that wakes a task taking the still the moment it is decoded, instead of
  // at the next tick (tick.cpp).
  std::function<void()> show_still_when_decoded(Cx& cx);
  // One tick (tick.cpp); only the ticker calls it.
  void on_tick(Cx& cx);
  // How long the ticker sleeps before the next tick: while playing, until
  // the next waiting frame is due, so that it shows on its time.
  std::chrono::milliseconds next_tick_in() const;
  // Whether the ticker goes on after a tick: something is in motion.
  bool tick_keeps_running() const;

  // ---- opening (open.cpp)
  void prepare_opening(Cx& cx);
  // The project the app state names opened in place of this one; asked
  // first where this one's edit cannot be saved (open_from_state opens it).
  void load_from_state(Cx& cx);
  void open_from_state(Cx& cx);
  void begin_open(std::filesystem::path bundle, std::optional<std::uint64_t> duration_hint, Cx& cx);
  // The loaded bundle and media installed, in that order (the foreground half).
  void install_project(LoadedProject loaded, const std::filesystem::path& bundle,
                       std::optional<std::uint64_t> duration_hint, Cx& cx);
  void install_recording(LoadedRecording loaded, Cx& cx);
  // The bundle the view shows, or is opening.
  std::optional<std::filesystem::path> bundle_path() const;
  // The bundle folder moved (a rename): the view follows it.
  void bundle_moved(const std::filesystem::path& to);

  // ---- playback and preview (playback.cpp)
  void toggle_play(Cx& cx);
  // Where Play starts from the playhead as it stands: the loop's start at
  // the end, the end of a gap, the next clip where none holds it.
  std::uint64_t play_from_ms() const;
  // What Play from the playhead at `head_ms` asks of the screen and camera
  // streams (the screen's box and frames due are the caller's to give) and
  // of the sound; none where it has none.
  std::optional<preview::VideoRequest> played_screen_request(std::uint64_t head_ms) const;
  std::optional<preview::VideoRequest> played_camera_request(std::uint64_t head_ms) const;
  std::optional<preview::AudioRequest> played_audio_request(std::uint64_t head_ms) const;
  // Paused, once the playhead has settled after a move or an edit: the
  // playback from play_from_ms kept ready, so that Play starts at once
  // (play_ready.cpp). Looked at with each frame of the window.
  void keep_play_ready(Cx& cx);
  void make_play_ready(Cx& cx);
  // An export or its size sample starts: the playback kept ready goes (its
  // ring of decoded frames and its decoder, some 85 MB at 1080p), and none
  // is kept again until the export has ended.
  void let_play_ready_go();
  // A step of a drag that moves the playhead (of the ruler, a scrub, a clip
  // slide): nothing is kept ready while more steps come. Let go, no more
  // come, so the playback from where it stands is kept ready at once rather
  // than once it has stood still.
  void playhead_dragged();
  void playhead_let_go(Cx& cx);
  // A frame-step key's step: its held repeats are a drag's steps, and the
  // key let go for good (the window passes on no release of a repeat) is
  // the drag let go. A tap's first step keeps it ready as any seek does.
  void playhead_key_stepped(const std::string& key, bool repeat);
  void key_let_go(const std::string& key, Cx& cx);
  // What Play from the playhead as it stands would start, as keys.
  ReadyKeys ready_keys() const;
  // A generation no stream has had: past the preview's, past that of the
  // streams kept ready and past every one given before.
  std::uint64_t fresh_generation();
  void set_playhead(std::uint64_t ms, Cx& cx);
  void start_preview(bool play, Cx& cx);
  void start_camera_preview(bool play, Cx& cx);
  // A camera stream ended without a frame: says why when its movie does not
  // open or decode ("editor-camera-preview-failed").
  void tell_camera_preview_failure();
  // The screen's stream from `start_ms` (source time), in place of the one
  // running. One that cannot decode ends without a frame (take_screen_frame says so).
  void start_screen_stream(bool play, std::uint64_t start_ms, Cx& cx);
  // After the tick showed the screen frame of `frame_ms` while playing:
  // the stream starts again ahead when it has fallen behind.
  void keep_screen_up(std::uint64_t frame_ms, Cx& cx);
  // `catching_up`: the picture goes on meanwhile (the sound mixed again
  // mid-play), and the mix is read faster than it plays until it is there.
  void start_preview_audio(std::uint64_t source_ms, float rate, Cx& cx, bool catching_up = false);
  // The sound's inputs, their gains those of the clip at `at_ms` (the playhead by default).
  std::vector<AudioSource> audio_sources(std::optional<std::uint64_t> at_ms = std::nullopt) const;
  // What the sound process of a playing preview is given; none without
  // sources. Made for the playhead at `at_ms` (the playhead by default).
  std::optional<preview::AudioRequest> preview_audio_request(std::uint64_t source_ms, float rate,
                                                             std::optional<std::uint64_t> at_ms = std::nullopt) const;
  // A playing or one-frame preview of one video track, from `start_ms`
  // (source time), for the playhead at `at_ms` (the playhead by default).
  preview::VideoRequest video_preview_request(const std::filesystem::path& media, std::uint64_t start_ms,
                                              std::pair<std::uint32_t, std::uint32_t> size, bool play,
                                              const std::vector<std::uint64_t>& times,
                                              std::optional<std::uint64_t> at_ms = std::nullopt) const;
  // Playing towards the cut at `cut_ms` (source time, the end of the clips
  // played): the streams of the clip `index` that playback goes on to,
  // opened and decoding ahead (kept in `next_run`), its sound queued behind
  // the sound playing now. Streams opened for what an edit has changed
  // since are let go first; false when their sound has started already
  // (the preview must then start again).
  bool open_next_run(std::size_t index, std::uint64_t cut_ms, Cx& cx);
  // Lets go of `next_run` and of its sound queued; false when that sound
  // has started playing.
  bool drop_next_run();
  // At the cut: the streams `open_next_run` opened for clip `index` take
  // over, the clock carried on from `cut_ms` (source time, the end of the
  // clips played). False when none were opened for it (the preview then
  // starts again there).
  bool enter_next_run(std::size_t index, std::uint64_t cut_ms, Cx& cx);
  // The camera's box for the layout at `at_ms` (the playhead by default).
  std::pair<std::uint32_t, std::uint32_t> camera_preview_target_size(std::optional<std::uint64_t> at_ms = std::nullopt) const;
  void set_pip_appearance(std::uint8_t appearance, Cx& cx);
  void toggle_camera(Cx& cx);
  void trim_after_and_pause(Cx& cx);
  void trim_before_and_pause(Cx& cx);
  // The playhead at `ms` (not past the end), the clock re-anchored while
  // playing, the preview restarted at once.
  void seek_to(std::uint64_t ms, Cx& cx);
  // Paused, the playhead `frames` frames of the take on along the edit's
  // timeline (back for a negative count): over a cut to the clip after it,
  // not onto what the cut took out.
  void step_frame(std::int64_t frames, Cx& cx);
  // The timeline arithmetic at the playhead.
  std::uint64_t media_epoch_ms() const;
  std::uint64_t source_position_ms() const;
  // A source time as the user reads it, on the edited timeline, and a time
  // the user typed (on that timeline) as the source time it names.
  std::uint64_t on_timeline(std::uint64_t source_ms) const;
  std::uint64_t from_timeline(std::uint64_t timeline_ms) const;
  // A copy of a timed item (start_ms, end_ms) with its times on the edited timeline, to show.
  template <class Timed>
  Timed on_timeline(Timed item) const {
    item.start_ms = on_timeline(item.start_ms);
    item.end_ms = on_timeline(item.end_ms);
    return item;
  }
  // Where a still frame of the playhead is decoded: its source position,
  // but no later than the movie's last frame (there is none after it).
  std::uint64_t still_position_ms() const;
  float effective_rate() const;
  // The same for the playhead at `at_ms`.
  float effective_rate_at(std::uint64_t at_ms) const;
  // The selected clip when valid, else the first clip holding the playhead.
  std::optional<std::size_t> current_clip() const;

  // ---- scrubbing (scrub.cpp)
  void scrub_to(std::uint64_t ms, Cx& cx);
  // The scrub's still at the playhead (a one-frame decode; the camera's with it).
  void start_scrub_picture(Instant at, Cx& cx);
  void stop_scrub();
  // The tick's share: the scrub's frame taken, its ended processes stopped;
  // true when anything changed.
  bool drain_scrub();
  // The timeline's time area fraction under a window x (0..1).
  float timeline_fraction_at(float window_x) const;

  // ---- toasts and transient state (toasts.cpp)
  void show_toast_text(std::string text, bool is_error);
  // An error toast of a save's trouble (it failed, the take's folder is
  // gone, the edit went beside edit.json), which the plain toast of the
  // change that saved does not cover.
  void show_save_notice(std::string text);
  // The toast's text (none while none shows) and whether it tells of an
  // error, for those that read or dismiss it without its record.
  std::optional<std::string>& toast_text();
  const std::optional<std::string>& toast_text() const;
  bool toast_is_error() const;
  void clear_interaction();
  // One timeline item selected at a time: what Delete removes is the one the user picked last.
  void clear_item_selections();
  void select_all_text();
  project::PipPlacement current_camera_placement() const;
  void forget_clip_index(std::size_t index);
  void step_to(std::uint64_t ms, Cx& cx);

  // ---- the render (frame.cpp)
  gui::Element render(gui::Window& window, Cx& cx);
  // The sizes this frame lays out with (Part of the render; exposed for the layout's callers).
  StageMetrics metrics_for(gui::Size viewport, float bounds_height) const;
  EditorTheme theme(gui::App& app) const;

  // ---- edit history and saving (history.cpp)
  void snapshot_for_undo();
  void commit_undo_snapshot();
  // Whether a change now goes on with the newest undo step: the same input
  // gesture made it (a drag's moves, a held key, a typing run).
  bool continues_newest_step() const;
  // The undo step of a change that took no snapshot of its own: the edit
  // as it was before (undo_base), at the save after the change.
  void open_step_for_change();
  // The edit as it stands now is what the next change is undone to.
  void settle_undo_base();
  void save_history();
  // Undo (false) or redo (true): the two are one move with the stacks swapped.
  void step_history(bool forward);
  void rederive_auto_zooms(bool report);
  void rederive_zooms_undoable();
  void transition_handles(Cx& cx);

  // ---- clip editing (clip_ops.cpp)
  void split_at_playhead();
  void trim_before_playhead();
  void trim_after_playhead();
  // One edit command in the undo history and saved; true when it changed
  // the edit or its view state.
  bool run_command(const command::Command& command);
  // The camera placement of the selected clip, else the clip at the
  // playhead, else the project's; no undo step and no save of its own.
  void set_clip_camera_placement(const project::PipPlacement& placement);
  void set_clip_value(const project::PipPlacement& placement);
  void drop_merged_transition(std::size_t clip);

  // ---- the title bar's file menu (file_menu.cpp)
  // Save, reveal, export, open and close as the file menu runs them.
  void save_from_menu();
  // Saves, then closes the window and returns the application to idle;
  // when the save fails the window and the edit stay and the toast says why,
  // as they do once when the save kept the edit beside an edit.json that
  // changed under it.
  void close_editor();
  // The take's folder is gone: the toast offers to save the edit elsewhere,
  // as a file the user names (save_edit_elsewhere).
  void offer_save_elsewhere();
  void save_edit_elsewhere(Cx& cx);

  // ---- keys (keys.cpp)
  void on_key_down(const gui::KeyDownEvent& e, gui::Window& window, Cx& cx);
  void on_key_up(const gui::KeyUpEvent& e, gui::Window& window, Cx& cx);

  // ---- timed segments and timeline drags (segments.cpp)
  void add_zoom_at(std::uint64_t ms);
  void add_overlay_at(std::uint64_t ms, overlay::OverlayMode mode, std::optional<gui::Point> at, Cx& cx);
  void add_transform3d_at(std::uint64_t ms, Cx& cx);
  void add_camera_layout_at(std::uint64_t ms, Cx& cx);
  void delete_camera_layout(std::size_t index);
  void delete_transform3d(std::size_t index);
  void remove_broll(std::size_t index);
  void delete_selected_mask();
  void select_overlay_at_playhead();
  void set_segment_time(FieldId field, std::uint64_t ms);
  void set_overlay_time(bool end, std::uint64_t ms);
  void begin_zoom_drag(std::size_t index, DragEdge edge, float x);
  void begin_overlay_drag(std::size_t index, DragEdge edge, float x);
  void begin_segment_drag(std::size_t index, DragEdge edge, float x);
  void begin_camera_layout_drag(std::size_t index, DragEdge edge, float x);
  void begin_broll_drag(std::size_t index, DragEdge edge, float x);
  void drag_zoom_edge(float x);
  void drag_overlay_segment(float x);
  void drag_transform3d_edge(float x);
  void drag_camera_layout_edge(float x);
  void drag_broll_edge(float x);
  // The asset put on the b-roll lane from `at_ms` for its own length (held
  // to the recording), selected and paused at its start; one undo step.
  // False (a toast says why) when it could not be placed.
  bool place_broll(std::uint64_t asset_id, std::uint64_t at_ms);
  // The assets put on the lane from `at_ms` one after the other
  // (lay_brolls_end_to_end), each its own undo step, the last selected and
  // paused at its start; how many were placed. A clip lengthened to the
  // shortest b-roll adds a line saying so to `notes`.
  std::size_t place_brolls(const std::vector<std::uint64_t>& asset_ids, std::uint64_t at_ms,
                           std::vector<std::string>& notes);

  // ---- overlays on the stage (stage/selection.cpp) and stage pointer (stage/pointer.cpp)
  void select_overlay(std::size_t index, bool additive);
  void begin_layer_drag(std::size_t index, std::uint8_t handle, gui::Point at, gui::Size stage);
  void drag_layer(gui::Point at);
  void zoom_canvas_by_scroll(const gui::ScrollWheelEvent& e, gui::Window& window, gui::Bounds bounds, Cx& cx);
  // The card fraction under a window point (through the card's tilt), when it is on the card.
  std::optional<gui::Point> canvas_hit(gui::Point at) const;
  // The window point of the flat card that a window point meets through the
  // card's tilt: what the overlays' drags measure; the point itself on a flat card.
  gui::Point flat_pointer(gui::Point at) const;

  // ---- inspector focus and nudges (inspector/focus.cpp, inspector/nudges.cpp)
  std::vector<InspectorFocus> focus_ring() const;
  void move_chip_focus(const std::string& chip, int delta);
  void move_color_focus(ColorTarget target, int delta);
  void cycle_option(std::uint8_t option, int delta);
  void cycle_placement(bool keystroke, int delta);
  // A slider's position 0..1 from its setting; none without an edit.
  std::optional<float> slider_value(std::uint8_t slider) const;
  // Whether the selected overlay offers palette swatches, and how many.
  std::size_t overlay_swatch_count() const;
  // The keys of the focus ring: Tab, Left and Right, Space and Enter (true: used).
  bool focus_ring_key(const gui::KeyDownEvent& e, Cx& cx);
  void activate_focus(const InspectorFocus& focus, Cx& cx);
  void activate_chip(const std::string& chip, Cx& cx);
  void apply_audio_preset(const std::string& chip);
  void set_transform3d_breathe(bool on);
  void set_transform3d_continuity(bool on);
  void apply_transform3d_action(transform3d::Transform3dAction action);
  // One twentieth of a numeric field's or a slider's range per step.
  void nudge_field(FieldId field, int direction);
  void nudge_slider(std::uint8_t slider, int direction);

  // ---- inline fields, text input and colours (inspector/fields.cpp, text_input.cpp, colors.cpp)
  void begin_inline_edit(FieldId field);
  // Before another text edit opens: the inline field committed, the hex
  // colour applied, the inspector's focus and the export name let go.
  void end_pending_text_edits();
  // The selection of an edit that opens on a text of `chars` characters:
  // kept (clamped to first..chars) when asked to, else the caret at the end.
  void place_caret_in_new_edit(std::uint64_t chars, std::uint64_t first = 0);
  void commit_inline_edit();
  void nudge_time_field(FieldId field, std::int64_t delta_ms);
  void ime_replace_text(std::optional<std::pair<std::size_t, std::size_t>> range_utf16, const std::string& text,
                        bool marked);
  void keystroke_text_key(const std::string& key, bool shift);
  // The first text input that takes the keys (the delete confirmation, the
  // inline field, the hex colour, the overlay, cue, keystroke and marker
  // texts, the export name, the assistant, the preset names, the palette).
  std::string* active_text_input();
  // The typing of the number, time and hex colour fields (true: used);
  // `pasted` is the clipboard's line for a paste.
  bool field_text_key(const gui::KeyDownEvent& e, std::optional<std::string> pasted = std::nullopt);
  // The platform's text input (typing, input methods, the emoji picker), for
  // the field served: the active text input but the number and hex fields.
  std::string* served_text_input();
  std::optional<std::string> text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted,
                                            gui::Window& w, Cx& cx);
  std::optional<gui::Utf16Selection> selected_text_range(gui::Window& w, Cx& cx);
  std::optional<gui::Utf16Range> marked_text_range(gui::Window& w, Cx& cx);
  void unmark_text(gui::Window& w, Cx& cx);
  void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window& w, Cx& cx);
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                      std::optional<gui::Utf16Range> selected, gui::Window& w, Cx& cx);
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range range, gui::Bounds element, gui::Window& w, Cx& cx);
  std::optional<std::size_t> character_index_for_point(gui::Point p, gui::Window& w, Cx& cx);
  void edit_overlay_text_key(const std::string& key, bool shift);
  void step_label_number(std::size_t overlay, int step);
  void set_target_color(ColorTarget target, const std::string& text);
  std::string color_of_target(ColorTarget target) const;
  void switch_color_target(ColorTarget target);
  void open_color_panel(ColorTarget target, Cx& cx);
  // The tick's share: the colour panel's pick applied while it is open.
  void follow_color_panel(gui::App& app);
  void apply_typed_color();
  void begin_delete_confirm(std::size_t index, bool overlay);

  // ---- dialogs (dialogs/delete_confirm.cpp, inspector/transitions.cpp)
  void confirm_delete_word(Cx& cx);
  void open_mask_delete_confirm(std::size_t overlay);
  void delete_transition(std::size_t cut);
  void set_transition_kind(std::size_t cut, project::TransitionKind kind);

  // ---- exports, imports and the assistant (jobs.cpp, import.cpp, ai_chat.cpp, camera_bg.cpp)
  // The Export button: the destination folder asked for, then start_export.
  void pick_export_path(Cx& cx);
  // `to_clipboard`: the GIF goes on the clipboard when done (Copy to clipboard).
  void start_export(std::filesystem::path out_dir, Cx& cx, bool to_clipboard = false);
  void start_audio_export(bool wav, Cx& cx);
  // The export's chosen settings (the stage draws at their resolution) and
  // whether an export runs, for those that read them without the dialog's record.
  settings::QuickExportSettings& export_settings();
  const settings::QuickExportSettings& export_settings() const;
  bool& exporting();
  bool exporting() const;
  // The dialog shown, the file name typed and whether it has the keyboard,
  // and how far the export is, for the title bar, the fields and the keys.
  bool& export_dialog_open();
  bool export_dialog_open() const;
  std::string& export_file_name();
  const std::string& export_file_name() const;
  bool& export_name_editing();
  bool export_name_editing() const;
  std::uint8_t export_percent() const;
  void import_files(Import kind, const std::string& prompt, Cx& cx);
  void paste_clipboard_image(Cx& cx);
  void pick_bg_music(Cx& cx);
  // A file outside the bundle's assets folder is copied in first, off the UI
  // thread, and becomes the music once listed; none (or no file) clears it.
  void set_background_music(std::optional<std::filesystem::path> path, Cx& cx);
  // The music set at once, one undo step, the Audio tab shown.
  void apply_background_music(std::optional<std::filesystem::path> music, Cx& cx);
  void add_broll_file(const std::filesystem::path& file, Cx& cx);
  // Enter in the assistant's input: a quick command at once, else a request.
  void send_ai_request(Cx& cx);
  // One tool call on the open project: one undo step (none for seeking),
  // saved, the timeline, selection and preview following; the tool's answer,
  // or the answer text (indented JSON, or the error).
  std::expected<json::Value, std::string> run_ai_call(const std::string& tool, const json::Value& arguments, Cx& cx);
  std::string run_ai_tool(const std::string& tool, const json::Value& arguments, Cx& cx);
  // The tick's share: the assistant's reply taken and its calls run.
  void take_ai_reply(Cx& cx);
  // The assistant's panel shown or hidden: it is shown while its input has
  // the keyboard (`ai_input_active`).
  void toggle_ai_panel();
  // Enter, Escape and Ctrl+Backspace of the assistant's input (true: used).
  bool handle_ai_chat_key(const gui::KeyDownEvent& e, Cx& cx);
  void remove_pip_background(Cx& cx);
  // The tick's share: a background removal started when one is due.
  void tick_pip_cutout(Cx& cx);

  // ---- presets, markers, captions and cutting tools
  void reload_presets();                                      // inspector/presets.cpp
  void select_marker(std::size_t index, Cx& cx);              // markers.cpp
  void start_transcription(Cx& cx);                           // inspector/captions.cpp
  void prompt_caption_import(Cx& cx);
  // A picked SRT or VTT file made the project's captions (every cue in the
  // project's look, the captions shown), or the toast saying why not.
  void import_caption_file(const std::filesystem::path& file);
  void export_captions(bool vtt, Cx& cx);
  void save_cue_styles();
  // captions.srt, then caption_styles.json, then edit.json; a failed
  // captions.srt stops the other two.
  void save_captions_srt();
  // A cue row: the cue selected and the playhead at its start, playing on
  // when it was playing.
  void select_and_seek_cue(std::size_t index, Cx& cx);
  void begin_cue_edit(std::size_t index);                     // inspector/cue_editor.cpp
  // Enter, Escape and the caret keys of the cue text being typed.
  void handle_cue_key(const std::string& key, bool shift);
  void set_cue_time(bool end, std::uint64_t ms);
  void split_selected_cue();
  // The cues live beside the edit, so a cue change keeps them with its undo
  // step: snapshot_for_undo plus the captions as they are now.
  void snapshot_captions_for_undo();
  bool holds_captions(const UndoStep& step) const;
  // Undo or redo moved from step `from` to a new step `to`: captions kept
  // with `from` come back (and are written), the ones shown go with `to`.
  void step_captions(const UndoStep& from, const UndoStep& to);
  void seek_to_transcript_segment(std::size_t index, Cx& cx);  // inspector/text_editing.cpp
  void cut_transcript_segment(std::size_t index);
  void load_audio_levels(Cx& cx);                             // dialogs/smart_clip.cpp
  void analyze_smart_clip();
  void analyze_typing_speed();                                // dialogs/typing_speed.cpp
  // What transcript sentence `index` plays moved before the one above (up)
  // or after the one below, one undo step (inspector/transcript.cpp).
  void move_transcript_range(std::size_t index, bool up);

  // ---- windows::Editor: the application's editing actions
  bool has_project() const override { return project.has_value(); }
  bool opening() const override { return !project && (loading || stage_message); }
  bool has_project_folder() const override { return project && project->bundle_dir.has_value(); }
  windows::Editor::Playback& playback() override { return *this; }
  void save_edit() override;
  // What the toolkit's b-roll steppers reach the view by.
  project::EditItems<broll::BrollSegment>* brolls() { return project ? &project->edit.brolls : nullptr; }
  void save_edit(Cx&) { save_edit(); }
  // A drag's step: saved as any edit, except past kBackgroundSaveItems,
  // where the step is left for the release's save (or the next, or the
  // window's close) to write: a copy handed to the writer at each move
  // would make the next move copy the dragged list again.
  void save_drag_step();
  // Waits for a write still under way: the caller (closing, Save) acts on it.
  std::optional<std::string> last_save_error() const override;
  // Takes up what the edit writer finished: its error, the history held back;
  // true when that changed what the window shows.
  bool collect_edit_save();
  void show_toast(const std::string& text, bool is_error = false) override { show_toast_text(text, is_error); }
  void kill_preview() override;
  void start_preview(bool play) override;
  void toggle_export_dialog() override;
  void import_files(Import kind, const std::string& prompt) override;
  void paste_clipboard_image() override;
  void undo() override;
  void redo() override;
  void cut(Cut kind) override;
  void close_window() override;
  void notify() override;

  // ================================================================ state

  // ---- the application and the view's own handles
  StateHandle app_state;
  gui::App* app = nullptr;
  gui::WeakEntity<EditorView> self;
  gui::FocusHandle focus_handle;
  // The application menu across the window's top (set by the window flows).
  float menu_height = 0;
  // The monotonic clock (a test's own in tests).
  std::function<Instant()> now = [] { return Clock::now(); };
  LiveView alive;

  // ---- project, history and opening
  std::optional<project::Project> project;
  UndoStack undo_stack;
  UndoStack redo_stack{undo_stack.memory()};  // one count: a list both hold counts once
  bool undo_pending = false;
  // The memory undo's steps may hold (a test's own in tests).
  std::size_t undo_budget = kUndoBytes;
  // Writes history.json off the UI thread (made at the first save).
  std::unique_ptr<HistoryWriter> history_writer;
  // Writes edit.json off the UI thread (made at the first save).
  std::unique_ptr<EditWriter> edit_writer;
  // The copy of the edit the last save handed the writer; the step undo or
  // redo just put in place, for the save that follows to hand over as it is.
  UndoStep saved_edit, reuse_for_save;
  // The edit as the newest undo step left it (the last save outside a
  // gesture, an undo or redo, the opening): every save that finds the edit
  // changed from it makes it an undo step, so that no change, whatever
  // control made it, is left out of undo or leaves a stale redo.
  UndoStep undo_base;
  // The input gestures of the window (history.h), and the one whose changes
  // the newest undo step holds (0: none, or a step not of a gesture).
  InputGestures gestures;
  std::uint64_t step_gesture = 0;
  // The user was told that undo reaches back further than history.json keeps.
  bool told_undo_not_kept = false;
  // The user was told that undo keeps fewer steps of this project (kUndoBytes).
  bool told_undo_fewer_steps = false;
  // Why the last write of edit.json failed; none after one that succeeded.
  std::optional<std::string> edit_save_error;
  // The edit as last saved elsewhere (its take's folder gone); none before.
  UndoStep saved_elsewhere;
  // How many times the toast said that edit.json changed under this window
  // and its edit went beside it.
  std::uint32_t edit_kept_beside_told = 0;
  std::optional<PendingOpen> pending_open;
  bool ui_ready = false;
  bool loading = false;
  std::optional<std::string> loading_text;
  std::optional<std::string> stage_message;
  job::JobManager jobs;
  // The screen movie has a sound track (probed when the project opened).
  bool screen_has_audio = false;
  TrackPresence tracks_present;
  // The bundle of the open in flight or the project shown.
  std::optional<std::filesystem::path> open_bundle;
  // Every begin_open counts up; a load of an older count is dropped.
  std::uint64_t open_generation = 0;
  std::shared_ptr<std::atomic<bool>> open_cancelled;
  // What opening reads off the UI thread (tests hold it back or stand in).
  std::function<OpenLoad(const OpenRequest&)> open_loader = &load_open;
  std::uint32_t render_count = 0;

  // ---- timeline position and playback (with the inherited fields)
  std::uint64_t play_start_ms = 0;
  float playback_rate = 1;
  float anim_phase = 0;
  std::uint64_t preview_generation = 0;

  // ---- view switches saved with the project
  float timeline_zoom = 0;
  bool qorm_enabled = true;
  bool loop_enabled = false;
  bool show_overlays = true;
  bool show_brolls = false;
  bool show_markers = true;
  project::PreviewQuality preview_quality = project::PreviewQuality::high;
  float timeline_well_h = 0;
  // Not saved.
  bool show_zoom_track = true;
  bool show_transform3d_track = true;

  // ---- recording data of the open project
  store::TimelineIndex timeline;
  // Replaced as a whole when a recording opens; what the stage works out from them follows its version.
  base::Versioned<std::vector<store::CaptureEvent>> interactions;
  std::vector<EventMarker> event_markers;
  std::vector<store::CursorPoint> cursor_path;
  std::vector<scene::NormalizedSample> cursor_path_norm;
  std::shared_ptr<const std::vector<float>> mic_peaks = std::make_shared<const std::vector<float>>();
  std::shared_ptr<const std::vector<float>> sys_peaks = std::make_shared<const std::vector<float>>();
  std::optional<transcribe::Transcript> transcript;
  // Shared with the captions' undo steps; its version keeps the places of the caption lane's bars.
  project::EditItems<captions::CaptionCue> caption_cues;
  std::vector<captions::CueStyle> cue_styles;
  asset::AssetLibrary assets;
  std::vector<project::StylePreset> presets;
  std::optional<std::string> default_preset_id;

  // ---- preview processes and frames (playback_state.h: the sound and its
  // clock, the streams and their frames, the clip after the next cut, the
  // scrub)
  Part<PlaybackState> playback_state;
  // The frame handed over at `handed` was handled by the display server at
  // `at` (drawn into the window; a compositor shows it later still).
  void frame_presented(Instant handed, Instant at);
  // The source time up to which frames are due now: the playhead, and the
  // paint's lead while playing.
  std::uint64_t frames_due_ms() const;
  // Whether the stage holds a frame of the screen (the preview's first came).
  bool has_screen_frame() const;
  // How much of the playing preview's sound the sound device has played, in
  // ms of output (the clock the picture follows); none before it plays.
  std::optional<double> sound_played_ms() const;
  // What the stage, the timeline's controls, the tests and the benches read
  // of playback's state without its record (playback_state.cpp): the frames
  // on the stage, the preview's size, the scrub's last step, the screen
  // stream and how many of its frames were shown.
  std::optional<Image>& screen_frame();
  const std::optional<Image>& screen_frame() const;
  std::optional<Image>& camera_frame();
  const std::optional<Image>& camera_frame() const;
  std::pair<std::uint32_t, std::uint32_t>& preview_size();
  const std::pair<std::uint32_t, std::uint32_t>& preview_size() const;
  std::optional<Instant>& last_scrub_at();
  const std::optional<Instant>& last_scrub_at() const;
  std::uint64_t screen_frames_shown() const;
  const std::optional<std::uint64_t>& screen_frame_ms() const;
  bool preview_restart_pending() const;
  const std::optional<preview::FrameStream>& screen_frames() const;
  const std::shared_ptr<preview::StreamSize>& screen_stream_size() const;
  // The panels beside the stage (title bar, inspector, the timeline's
  // tracks) are kept from frame to frame while only the playback moves
  // (gui::Window::keep): `panel_revision` counts the frames asked for by
  // anything else, `quiet_notifications` the view's notifications as of
  // the last frame built or the playback's last advance of its own.
  std::uint64_t panel_revision = 0;
  std::uint64_t quiet_notifications = 0;
  // An edit took away the source time under the playhead: the next render
  // shows the stage the frame now at the playhead's place.
  bool stage_refresh_due = false;
  // The undo history waits for the next edit.json that saves (see save_history).
  bool history_held_back = false;
  std::map<std::size_t, TransitionFrames> transition_frames;
  std::map<std::uint64_t, Image> image_cache;
  std::set<std::uint64_t> image_cache_pending;

  // ---- selection
  std::optional<std::size_t> selected_zoom;
  std::optional<std::size_t> selected_overlay;
  std::set<std::size_t> selected_overlays;
  std::optional<std::size_t> selected_marker;
  std::optional<std::size_t> selected_broll;
  std::optional<std::uint64_t> library_pick;  // the asset chosen in the library, by id
  std::optional<std::size_t> selected_camera_layout;
  std::optional<std::size_t> selected_transform3d;
  std::optional<std::size_t> selected_cue;
  std::optional<std::size_t> selected_cut;  // the selected transition, by the cut it sits on
  std::optional<std::size_t> transition_popover;  // the cut whose transition picker is open
  std::optional<std::size_t> selected_clip;
  std::optional<std::size_t> selected_keystroke;
  std::set<std::size_t> transcript_selection;  // word indices

  // ---- inspector, dialogs and text inputs
  // Which tab the inspector shows: the chips, the stage and the keys switch
  // it as they select. The rest of the inspector's state is its own
  // (inspector/inspector_state.h), as are the presets panel's, the
  // library's and the 3D move's (presets_state.h, library_state.h,
  // transform3d_state.h beside it).
  InspectorTab inspector_tab = InspectorTab::Background;
  Part<InspectorState> inspector_state;
  Part<PresetsState> presets_state;
  Part<LibraryState> library_state;
  Part<Transform3dPanelState> transform3d_state;
  // What the rest of the editor reads and sets of the inspector's state
  // (inspector/focus.cpp): the control with the keyboard focus, the colour
  // panel open, the inspector's scroll; what a click elsewhere ends of it
  // (the presets' naming and menu, the font list, a dropdown, a slider's
  // value being typed, the library's filter being typed).
  const std::optional<InspectorFocus>& inspector_focus() const;
  void set_inspector_focus(std::optional<InspectorFocus> focus);
  std::optional<ColorTarget> color_panel_target() const;
  void set_color_panel_target(std::optional<ColorTarget> target);
  gui::ScrollHandle& inspector_scroll();
  const gui::ScrollHandle& inspector_scroll() const;
  void let_go_of_inspector();
  // The wallpaper pack the background inspector shows (inspector/background_swatches.cpp).
  project::WallpaperPack wallpaper_tab() const;
  void show_wallpaper_pack(project::WallpaperPack pack);
  // The number, time or hex colour being typed into an inspector field (or
  // the transition's duration), with the colour the hex field is for.
  std::optional<InlineEdit> inline_edit;
  std::optional<ColorTarget> hex_color_target;
  std::optional<std::string> hex_color_input;
  std::string overlay_color = "#EF4444";
  float overlay_stroke_px = 8;
  // A text's stroke is its size: the text tool keeps a size of its own, one
  // that reads on the stage (a line's 8 px makes a text too small to read).
  float overlay_text_px = kTextToolPx;
  // The current stroke of a tool: the text size for text, else the line width.
  float& tool_stroke_px(overlay::OverlayMode mode) {
    return mode == overlay::OverlayMode::text ? overlay_text_px : overlay_stroke_px;
  }
  overlay::OverlayMode overlay_tool = overlay::OverlayMode::arrow;
  // The overlay panel's state: it works on highlight layers; a press on the
  // canvas adds an annotation (armed) or edits the selected overlay.
  bool overlay_panel_highlight = false;
  bool overlay_panel_annotate = false;
  bool overlay_editing = true;
  std::optional<std::string> overlay_text_input;
  std::optional<std::size_t> overlay_text_for;  // the overlay the text entry was opened for
  std::optional<CueTextInput> cue_text_input;
  std::optional<KeystrokeTextInput> keystroke_text_input;
  std::optional<MarkerTextInput> marker_text_input;
  std::optional<DeleteConfirm> delete_confirm;
  std::string palette_query;
  bool palette_open = false;
  std::size_t palette_selected = 0;
  std::string ai_input;
  bool ai_input_active = false;
  TextSelection text_selection;
  // The next edit that opens keeps the selection (clamped) instead of the caret at the end.
  bool keep_text_selection = false;
  std::optional<TextSelection> marked_range;  // the input method's composition
  // The export dialog, its file name and settings, and the export under way (dialogs/export_state.h)
  Part<ExportState> export_state;
  // Transcription and the transcript editor
  std::optional<job::JobHandle> transcription_job;
  bool transcribing = false;
  bool transcribe_downloading_model = false;
  std::uint8_t transcribe_percent = 0;
  bool transcript_editor_open = false;
  bool open_transcript_editor_when_done = false;
  // The captions before each undo step that changed them, by step.
  struct CaptionUndo {
    std::weak_ptr<const project::EditDecision> step;
    project::EditItems<captions::CaptionCue> cues;
    std::vector<captions::CueStyle> styles;
  };
  std::vector<CaptionUndo> caption_undo;
  // Starts the transcription's thread; empty: a thread of the system's (tests stand in).
  std::function<void(std::function<void()> body)> transcription_thread_starter;
  // The assistant, and its list of lines (it follows new lines; see assistant_panel)
  ai_chat::ChatSession ai_chat;
  gui::ScrollHandle ai_lines_scroll;
  // The marker dialog (dialogs/marker_state.h)
  Part<MarkerState> marker_ui;
  // The analysis dialogs: smart clip and the typing speed-up (dialogs/cutting_state.h)
  Part<CuttingState> cutting;
  // Transitions
  std::optional<std::size_t> transition_panel;
  bool transition_duration_menu_open = false;
  bool transition_custom_open = false;
  // Floating dialogs dragged by their headers (marker, export, export
  // progress, presets, palette, transition duration, smart clip, typing speed).
  std::array<gui::Point, 8> dialog_offsets{};
  std::optional<DialogDrag> dialog_drag;
  // The context menus opened at a press (on a chip, a cut, a marker, an
  // overlay on the stage, an audio row), drawn above the click-away layer
  // (menus.cpp) and closed by clear_interaction.
  std::optional<MenuAt> clip_menu;
  std::uint8_t clip_menu_state = 2;  // open submenu: 0 speed, 1 volume, 2 none
  std::optional<MenuAt> cut_menu;
  std::optional<MenuAt> zoom_menu;
  std::optional<MenuAt> overlay_menu;
  std::optional<MenuAt> caption_menu;
  std::optional<MenuAt> marker_menu;
  std::optional<gui::Point> sys_track_menu, mic_track_menu;
  // The file menu and the toolbar's menus and popovers
  bool file_menu_open = false;
  bool rate_menu_open = false;
  bool quality_menu_open = false;
  bool tracks_popover_open = false;
  bool layers_menu_open = false;
  // Camera background removal
  std::optional<std::pair<std::uint64_t, Image>> pip_cutout;  // the cut-out with its 200 ms key
  std::optional<preview::PreviewFrame> pip_cutout_pending;
  bool pip_cutout_busy = false;
  bool pip_cutout_failed = false;
  std::uint64_t pip_cutout_generation = 0;
  std::optional<Instant> pip_cutout_started_at;
  camera_bg::Service pip_cutout_service = camera_bg::Service::maker();  // a test's own server in tests

  // ---- the stage: its zoom, menus, crop, annotation bar, scroll, the
  // geometry its paint leaves for the handlers, its composed picture and
  // gestures (stage/canvas_state.h)
  Part<CanvasState> canvas_state;
  // What the toolbar, the keys, the palette, the inspector, playback, the
  // tests and the benches read and set of the stage without its record
  // (stage/canvas_state.cpp): its fit and zoom, the crop, its menus, the
  // annotation bar, the pulse, the gestures in flight, the composed picture,
  // the geometry its paint measured, the keystroke overlay and whether the
  // hint of the playback keys is done with.
  bool& fit_canvas();
  bool fit_canvas() const;
  float& canvas_zoom();
  float canvas_zoom() const;
  bool& canvas_zoom_active();
  bool canvas_zoom_active() const;
  bool& crop_mode();
  bool crop_mode() const;
  bool& hint_hidden();
  bool hint_hidden() const;
  std::uint8_t& crop_handle();
  std::uint8_t crop_handle() const;
  bool& scale_menu_open();
  bool scale_menu_open() const;
  bool& aspect_menu_open();
  bool aspect_menu_open() const;
  bool& annotate_bar_open();
  bool annotate_bar_open() const;
  bool& annotate_select();
  bool annotate_select() const;
  bool& annotate_emoji_open();
  bool annotate_emoji_open() const;
  bool& stage_pulse();
  bool stage_pulse() const;
  std::optional<Marquee>& canvas_marquee();
  const std::optional<Marquee>& canvas_marquee() const;
  std::optional<AnchoredDrag>& annotate_bar_drag();
  const std::optional<AnchoredDrag>& annotate_bar_drag() const;
  std::optional<LayerDrag>& layer_drag();
  const std::optional<LayerDrag>& layer_drag() const;
  stage::State& stage_state() const;
  StageGeometry& stage_geometry() const;
  stage::HudPicture& keystroke_hud() const;
  // The other scrolling panels: the command palette's list, the timeline's lanes.
  gui::ScrollHandle palette_scroll, lanes_scroll;
  // Written during paint, read by the handlers.
  std::shared_ptr<std::mutex> geometry_lock = std::make_shared<std::mutex>();
  std::shared_ptr<TimelineBounds> timeline_bounds = std::make_shared<TimelineBounds>();

  // ---- the timeline's tools, gestures and scrolling (timeline/timeline_state.h;
  // its height is `timeline_well_h`, saved with the view switches)
  Part<TimelineState> timeline_state;

  // ---- ticker and background work
  bool ticker_running = false;

  // ---- the status toast
  // What stops the take from opening or showing, with the ways on the user
  // is offered: buttons under the text, on the opening screen or the stage.
  struct WayOn {
    const char* id;
    const char* label_id;
    void (*run)(EditorView&, Cx&);
  };
  struct Blocker {
    std::string text;
    std::vector<WayOn> ways;
  };
  std::optional<Blocker> blocker;
  // The next project waits for the edit to be saved elsewhere.
  bool replace_waits = false;
  std::optional<project::EditDecision> last_good_edit;  // what "open the last good edit" opens
  std::optional<project::SessionManifest> movie_alone;  // what "open the movie alone" writes
  // The toast itself (toast_state.h)
  Part<ToastState> toast_state;

  // ---- the pointer's gestures in flight (pointer_state.h) and the presses
  // on the timeline's chips that may become drags (timeline/chip_presses.h,
  // let go of by clear_interaction)
  Part<PointerState> pointer_state;
  Part<ChipPresses> chip_presses;
  // The audio row last pressed (the audio inspector's track): 0 system sound, 1 microphone.
  std::optional<std::uint8_t> audio_source;
};

}  // namespace pivra::editor
