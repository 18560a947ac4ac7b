#pragma once
// The application's one state object, an entity on the UI thread reached
// through the AppHandle global: the working copy of the settings, the
// permission snapshot, the preflight disk warning, the recording phase with
// its clocks and the running capture, the current and the last take, and the
// interrupted recording found at start-up.
//
// Every operation runs inside an update of the entity. Slow work (starting,
// stopping and joining the capture, deleting bundles, the full permission
// probe) runs on the background executor in tasks that write their outcome
// back in one update; window steps run once the update has ended.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_size.h"
#include "capture/desktop_shortcuts.h"
#include "capture/permissions.h"
#include "gui/window.h"
#include "gui/window_slot.h"
#include "gui/app.h"
#include "model/library/recovery.h"
#include "model/settings/settings.h"
#include "model/url_scheme/url_scheme.h"
#include "ui/state/desktop.h"
#include "ui/state/recording_backend.h"
#include "ui/state/shot_record.h"
#include "ui/state/window_steps.h"

namespace pivra::x11_win {
class QuitHold;
}

namespace pivra::state {

enum class RecordingPhase : std::uint8_t {
  Idle = 0,
  Countdown = 1,
  Starting = 2,
  Recording = 3,
  Paused = 4,
  Saving = 5,
};

// The capture runs (paused or not).
inline bool capturing(RecordingPhase p) { return p == RecordingPhase::Recording || p == RecordingPhase::Paused; }

// Denied and not yet asked; granted counts as usable.
inline bool permission_missing(capture::PermissionState s) {
  return s == capture::PermissionState::Denied || s == capture::PermissionState::NotDetermined;
}

// Which dropdown of the capture control bar is open.
enum class BarDropdownKind : std::uint8_t { None = 0, Camera = 1, SysAudio = 2, CleanDesktop = 3, Home = 4 };

// Advice shown before and during a recording when the recordings folder's
// disk fills up.
struct DiskWarning {
  std::string free;  // format_bytes of the free space
  std::uint64_t minutes = 0;
  bool critical = false;

  std::string message() const;
  bool operator==(const DiskWarning&) const = default;
};

// The last saved or restored take, for the bars.
struct LastTake {
  std::filesystem::path bundle;
  std::uint64_t duration_ms = 0;
  std::uint64_t bytes = 0;
  std::uint64_t events = 0;
  std::uint64_t screen_frames = 0;
  std::uint64_t camera_frames = 0;
};

struct StateServices {
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<RecordingBackend> recorder;
  std::shared_ptr<WindowSteps> windows;

  // The system, the live session and no windows yet. `loaded`: the settings
  // the process read at its start, which the state takes instead of reading
  // the file and the credential store a second time.
  static StateServices system(std::optional<settings::Settings> loaded = std::nullopt);
};

// "1023 B", "1.5 KB", "300.0 MB", "2.0 GB".
using base::format_bytes;
// The notice of a take that `stop` ended at `kept_ms` of recording: a full
// disk's, else the failure's own text; either says the take was kept.
std::string stopped_take_notice(const live::TakeStop& stop, std::uint64_t kept_ms);
// Milliseconds as the record bar's clock: "07:05", from an hour on "1:00:00".
std::string format_clock(std::uint64_t ms);
// Free space and recording rate (bytes per second) to the warning, if any.
std::optional<DiskWarning> disk_warning_for(std::uint64_t free_bytes, std::uint64_t bytes_per_second);
// "+2" and "2" name camera 2; any other text is a device id, looked up;
// nothing found gives camera 0.
// The cameras are listed only for a device id.
std::uint32_t camera_index_for(const std::optional<std::string>& device,
                               const std::function<std::vector<capture::CameraDevice>()>& list_cameras);

// The sound sources a take asks for that the sound server cannot give, and why.
struct MissingAudio {
  bool microphone = false;
  bool system_audio = false;
  std::string reason;  // localised

  std::string message() const;
  std::string record_without_label() const;
  bool operator==(const MissingAudio&) const = default;
};
// None when the server gives every source asked for.
std::optional<MissingAudio> missing_audio_for(const capture::audio::SoundSources& sources, bool microphone,
                                              bool system_audio);

class AppState {
 public:
  // Loads the settings, initialises localisation, probes permissions, the
  // disk and interrupted recordings.
  static AppState create(StateServices services);

  AppState(AppState&&) = default;
  AppState& operator=(AppState&&) = default;

  // ---- settings and permissions
  settings::Settings settings;
  capture::PermissionRoduzeda permissions;
  bool probe_running = false;

  // ---- preflight
  std::optional<DiskWarning> disk_warning;
  bool bluetooth_mic = false;
  // Sound the take asks for that the sound server cannot give; a start is
  // refused while it is set, before the countdown, with a way on without it.
  std::optional<MissingAudio> missing_audio;

  // ---- recording control
  RecordingPhase phase = RecordingPhase::Idle;
  std::uint8_t countdown_left = 0;
  std::optional<Clock::time_point> countdown_anchor;
  std::optional<Clock::time_point> segment_anchor;
  std::uint64_t elapsed_ms = 0;  // ended stretches, pauses left out
  std::shared_ptr<RecordingSession> live;
  std::uint64_t live_bytes = 0;
  std::optional<float> live_fps;  // none until the take has a measured rate
  bool mic_live = false;
  bool sys_audio_live = false;
  bool camera_live = false;  // a camera track that can still be switched
  bool sound_interrupted = false;  // the take's sound server is away: the record bar says so
  std::uint64_t live_rate = 0;    // the bytes a second the running take writes
  bool busy = false;              // a start or restart is under way
  bool cancel_requested = false;  // a stop or discard came while starting
  bool saving = false;            // the stop of a save has been sent
  bool bar_hidden = false;        // the user hid the bar; a new bar window or recording shows it again
  // Keeps the quit watchdog from ending the process from the start of a
  // recording until its files are finished or it is given up.
  std::shared_ptr<x11_win::QuitHold> quit_hold;
  std::optional<std::filesystem::path> current_bundle;
  std::optional<std::filesystem::path> pending_bundle;  // the next start records into it
  // The folder of a take a cancel is throwing away, until it is gone: no
  // interrupted recording to offer, no poster to make.
  std::optional<std::filesystem::path> discarding_bundle;
  bool reuse_bundle = false;
  std::optional<std::filesystem::path> last_bundle;
  std::optional<LastTake> last_take;
  std::optional<std::string> notice;
  // What the editor says when it opens a take a failure ended (a full disk):
  // where it stopped, and that it was kept. Taken by the editor that shows it.
  struct TakeNotice {
    std::filesystem::path bundle;
    std::string text;
  };
  std::optional<TakeNotice> take_notice;

  // ---- interrupted recordings
  std::optional<recovery::IncompleteRecording> incomplete;

  // ---- windows and the projects they show
  // The handle slots of the windows of which at most one is open (empty
  // means not open), and the lists of those that come once per display or
  // per capture, in opening order. A slot or list entry may hold a window
  // that has closed since; lists are pruned before they are used.
  struct WindowSlots {
    gui::WindowHandleSlot editor;
    gui::WindowHandleSlot recents;
    gui::WindowHandleSlot updater;
    gui::WindowHandleSlot settings;
    gui::WindowHandleSlot permissions;
    gui::WindowHandleSlot home;
    gui::WindowHandleSlot capture_bar;
    gui::WindowHandleSlot record_bar;
    gui::WindowHandleSlot bar_dropdown;
    gui::WindowHandleSlot transcribe_setup;
    gui::WindowHandleSlot camera_pip;
    gui::WindowHandleSlot speaker_notes;
    gui::WindowHandleSlot shot_toast;
    gui::WindowHandleSlot takeover_prompt;
    gui::WindowHandleSlot shot_history;
    gui::WindowHandleSlot shot_scroller;
    gui::WindowHandleSlot scroll_preview;
    gui::WindowHandleSlot shot_ocr;
    gui::WindowHandleSlot shot_menu;
    gui::WindowHandleSlot shot_countdown;
    gui::WindowHandleSlot shot_target_frame;
    gui::WindowHandleSlot fixed_size_manager;
    gui::WindowHandleSlot fixed_size_name;
    // The recording source pickers (at most one kind open at a time) and
    // the area guide with the rectangle it frames.
    gui::WindowHandleList area_picker_windows;
    gui::WindowHandleList window_picker_windows;
    gui::WindowHandleList display_picker_windows;
    gui::WindowHandleSlot area_guide_window;
    std::optional<settings::CaptureArea> area_guide_frame;
    std::uint32_t display_count = 0;  // displays the display picker found
    gui::WindowHandleList shot_overlays;
    gui::WindowHandleList shot_area_pickers;
    gui::WindowHandleList shot_window_pickers;
    gui::WindowHandleList shot_annotates;
    gui::WindowHandleList shot_pins;
    // The quick-export cards, oldest (lowest in their stack) first.
    gui::WindowHandleList quick_exports;
  } window_slots;
  // The bundle the editor is to show next.
  std::optional<std::filesystem::path> last_project_path;
  // The display text of the latest failure no window could show.
  std::optional<std::string> last_error;
  bool editor_front = false;
  // How the last editor window was left, for the next one: maximised, else
  // its size.
  struct EditorFrame {
    bool maximized = false;
    gui::Size size;
  };
  std::optional<EditorFrame> editor_frame;
  // The movie export's frame rate while a GIF's is chosen (export_dialog.h).
  std::optional<std::uint32_t> movie_export_fps;
  // The editor has the stage: no bar comes back when a recording ends.
  bool editor_owns_stage = false;
  // The capture control bar was up when an annotate window put it away: it
  // comes back when the last annotate window goes (a bar closed before
  // stays closed).
  bool annotate_took_bar = false;

  // The shot presented last (the text-recognition window's too).
  std::optional<ShotRecord> last_shot;

  // ---- screenshots
  // The takeover prompt a hotkey asked for, opened once the shot's pickers
  // are up or its capture is done (so that no still shows it).
  bool takeover_prompt_pending = false;
  // The mode byte the open screenshot area pickers were opened in.
  std::uint8_t shot_picker_mode = 0;
  // Raised whenever the screenshot pickers close: an opening that still
  // waits for its frozen desktop sees it and opens nothing.
  std::uint64_t shot_picker_generation = 0;
  bool shot_picker_opening = false;
  // An area picker plays a region recording back: while it does, the
  // application's activation changes go to the pickers.
  bool region_playback_active = false;
  // The annotations drawn in the area picker, for the next shot.
  std::optional<PickerAnnotations> pending_picker_annotations;
  // The id of the overlay opened last and the serial of the annotate window
  // opened last (both only grow).
  std::uint64_t shot_overlay_counter = 0;
  std::uint64_t next_annotate_serial = 0;
  // The annotate window that receives the next appended capture.
  std::optional<std::uint64_t> append_target;
  // Raised at every start and cancel of a timed shot: a countdown started
  // under an older value ends without a shot.
  std::uint64_t timed_shot_generation = 0;
  // The language of the next translate run; 5 chooses it from the settings.
  std::uint8_t translate_target = 5;

  // ---- requests from URLs and the shortcut recorder
  // What the next screenshot does once taken; every URL resets it.
  std::optional<url_scheme::UrlShotAction> pending_shot_action;
  // Whether the next text recognition keeps its line breaks.
  bool keep_line_breaks = true;
  // The capture control bar's buttons prepare a recording (else screenshots).
  bool capture_bar_records = true;
  // The capture control bar's open dropdown; a recording's start and the
  // switch of the bar's mode close it.
  BarDropdownKind bar_dropdown = BarDropdownKind::None;
  // The capture id under which the chord being recorded is expected, and
  // the chord the hotkey interceptor captured for it.
  std::uint64_t hotkey_capture_id = 0;
  std::optional<std::string> hotkey_captured_chord;
  // What became of the global shortcuts the desktop was asked to bind
  // (Wayland's portal), for the settings to say; none where the keys are
  // grabbed instead.
  std::optional<capture::ShortcutsBound> desktop_shortcuts;
  // Counts the speech models downloaded into the models folder since the
  // start: the windows that show whether a model is there look again.
  std::uint32_t speech_models_added = 0;

  // ---- one recording setting each, saved; the caller notifies
  void toggle_mic(gui::Context<AppState>& cx);
  void toggle_camera(gui::Context<AppState>& cx);
  void set_bar_style(settings::BarStyle style, gui::Context<AppState>& cx);
  void set_camera_device(std::optional<std::string> device, gui::Context<AppState>& cx);
  void set_sys_audio_mode(settings::SysAudioMode mode, gui::Context<AppState>& cx);
  void set_sys_audio_app(std::optional<std::string> app, gui::Context<AppState>& cx);

  // ---- saving the settings
  // Writes a copy of the settings (the proxy applied first); off the UI
  // thread when the desktop's saves can block, a burst of changes writing
  // only the newest copy. The change stays in memory whatever happens. A
  // failure is told once per failing run (until a save succeeds): in
  // `origin`, the window that made the change, while it is open (it shows
  // `save_failure`, see save_notice.h), else in the capture control bar's
  // `notice`.
  void persist_settings(gui::Context<AppState>& cx, gui::WindowId origin = {});
  // A copy waits or is being written: quitting waits for it.
  bool settings_saving() const { return save_running_ || pending_save_.has_value(); }
  struct SaveFailure {
    std::string text;     // "error-settings-save" with the error
    std::string error;    // the error alone, for what the quit says
    gui::WindowId window;  // the window showing it; none: it went to `notice`
    bool dismissed = false;
  };
  std::optional<SaveFailure> save_failure;
  // The credentials the keyring did not take at the last save: they live in
  // memory only, for this session.
  std::vector<settings::Credential> credentials_in_memory;

  // ---- the credentials
  // The keys that the keyring keeps are not read at the start (nothing on
  // the first window needs one, and the session bus may have to start the
  // keyring first): the first window or action that shows or sends a key
  // calls `need_credentials`, which asks the keyring once, off the UI thread,
  // and merges its answer into `settings` (a key typed meanwhile stays) and
  // redraws. `wait_for_credentials` is for an action that sends a key at
  // once: it asks when nothing has, and takes the answer now.
  void need_credentials(gui::Context<AppState>& cx);
  void wait_for_credentials(gui::Context<AppState>& cx);
  // Whether the keyring has been asked in this run.
  bool credentials_asked() const { return credentials_answer_.valid() || credentials_merged_; }

  // ---- recording control
  void start_or_countdown(gui::Context<AppState>& cx);
  void begin_recording(gui::Context<AppState>& cx);
  // The capture target the settings choose; none when the source has nothing chosen.
  std::optional<capture::CaptureTarget> chosen_target() const;
  // Has the recorder make ahead what the coming take's start would wait for.
  void prepare_recording(gui::Context<AppState>& cx);
  // A take of what the settings choose now, as far as the source and the
  // tracks go (the display when no source is chosen).
  live::LiveRequest planned_request() const;
  // One step of the 250 ms recording ticker.
  void tick_recording(gui::Context<AppState>& cx);
  void toggle_pause();
  // Adds the running stretch to elapsed_ms and clears its anchor.
  void fold_running_stretch();
  // The take's time: the ended stretches while paused or saving, plus the
  // running one while recording; 0 in other phases.
  std::uint64_t take_elapsed_ms() const;
  // take_elapsed_ms as the record bar's clock.
  std::string format_elapsed() const;
  void begin_save(gui::Context<AppState>& cx);
  void cancel_countdown(gui::Context<AppState>& cx);
  // True when a restart began.
  bool request_rerecord(gui::Context<AppState>& cx);
  void discard_recording(gui::Context<AppState>& cx, bool restart);
  // True when the removal began.
  bool request_discard_project(gui::Context<AppState>& cx);
  void reset_to_idle(gui::Context<AppState>& cx);

  // ---- permissions, preflight warnings, interrupted recordings
  void refresh_permissions(gui::Context<AppState>& cx);
  void refresh_preflight_warnings();
  // Turns off the sources the sound server cannot give, then starts as the
  // record button does.
  void record_without_missing_audio(gui::Context<AppState>& cx);
  // Whole minutes of recording that fit in the free space; 0 when it is unknown.
  std::uint64_t estimated_minutes() const;
  // The bytes a second a take writes: the running take's, else those of a
  // take of what the settings choose now.
  std::uint64_t recording_rate() const;
  void scan_incomplete_recordings();
  void recover_incomplete(gui::Context<AppState>& cx);
  // The interrupted take in `bundle` restored as the bar's Restore does
  // (a card of it chosen in Home); false when `bundle` holds none.
  bool recover_incomplete_at(const std::filesystem::path& bundle, gui::Context<AppState>& cx);
  void discard_incomplete();

  // The advanced setting's folder when set, else the default one.
  std::filesystem::path recordings_folder() const;
  // Clears the settings' and the state's last_bundle and last_take where they
  // name `bundle` (a deleted one); the caller saves the settings.
  void forget_bundle(const std::filesystem::path& bundle);
  StateServices services() const { return services_; }

 private:
  struct PendingSave {
    settings::Settings settings;
    gui::WindowId origin;
  };
  std::optional<PendingSave> pending_save_;
  bool save_running_ = false;
  // The outcome of a write, on the UI thread.
  void settings_saved(std::expected<settings::SaveReport, std::string> saved, gui::WindowId origin,
                      gui::Context<AppState>& cx);

  explicit AppState(StateServices services);
  // Free bytes of the recordings folder; a failed query counts as none.
  std::uint64_t free_bytes() const;
  std::uint64_t running_stretch_ms() const;
  // Takes the running session out of the state.
  std::shared_ptr<RecordingSession> take_live();
  // Takes it out, sends Stop and holds the state in Starting (busy) while a task finishes it.
  std::shared_ptr<RecordingSession> stop_for_task(std::string_view log_line);
  // The switches stored, then the windows' verdicts brought up to date by the
  // window steps once the update has ended.
  void set_capture_switches(bool running, bool own_windows, gui::Context<AppState>& cx);
  // The switches as the phase wants them, then applied.
  void sync_capture_switches(gui::Context<AppState>& cx);
  void defer_steps(gui::Context<AppState>& cx, std::initializer_list<WindowStep> steps);
  void store_saved_take(const live::LiveOutcome& outcome);

  // The tasks of the slow steps, started on the foreground executor and
  // detached; their inputs are copied into the coroutine frames. GCC 12
  // destroys the temporaries of a co_await expression twice, so the tasks
  // await only named awaiters made by off_ui.
  using Weak = gui::WeakEntity<AppState>;
  using Session = std::shared_ptr<RecordingSession>;
  using Bundle = std::optional<std::filesystem::path>;
  template <class... Args>
  static void detach_task(gui::Context<AppState>& cx, gui::Task<void> (*task)(Weak, gui::AsyncApp, Args...),
                          std::type_identity_t<Args>... args) {
    cx.spawn([task, args...](Weak self, gui::AsyncApp async) { return task(std::move(self), std::move(async), args...); })
        .detach();
  }
  // Runs `work` on the background executor when awaited.
  template <class F>
  static auto off_ui(const gui::AsyncApp& async, F work) {
    return async.background().run(std::move(work));
  }
  static gui::Task<void> start_task(Weak self, gui::AsyncApp async, StateServices services,
                                    std::shared_ptr<const live::LiveRequest> request);
  static gui::Task<void> prepare_task(Weak self, gui::AsyncApp async, std::shared_ptr<RecordingBackend> recorder,
                                      std::shared_ptr<const live::LiveRequest> request);
  static gui::Task<void> unprepare_task(Weak self, gui::AsyncApp async, std::shared_ptr<RecordingBackend> recorder);
  static gui::Task<void> save_task(Weak self, gui::AsyncApp async, std::shared_ptr<WindowSteps> windows,
                                   Session session, std::shared_ptr<x11_win::QuitHold> quit_hold);
  static gui::Task<void> restart_task(Weak self, gui::AsyncApp async, Session session,
                                      Bundle bundle);
  static gui::Task<void> discard_task(Weak self, gui::AsyncApp async, Session session,
                                      bool restart);
  static gui::Task<void> discard_project_task(Weak self, gui::AsyncApp async,
                                              std::shared_ptr<WindowSteps> windows, Session session,
                                              Bundle bundle);
  static gui::Task<void> probe_task(Weak self, gui::AsyncApp async,
                                    std::shared_ptr<Desktop> desktop);
  // Writes the waiting copies one after the other until none waits.
  static gui::Task<void> settings_save_task(Weak self, gui::AsyncApp async, std::shared_ptr<Desktop> desktop);
  static gui::Task<void> credentials_task(Weak self, gui::AsyncApp async,
                                          std::shared_future<settings::Settings> answer);
  void merge_credentials(const settings::Settings& read, gui::Context<AppState>& cx);
  std::shared_future<settings::Settings> credentials_answer_;
  bool credentials_merged_ = false;

  StateServices services_;
};

// The UI global holding the one AppState entity.
struct AppHandle {
  gui::Entity<AppState> state;
};

// From a view: AppState::need_credentials and wait_for_credentials.
void need_credentials(const gui::Entity<AppState>& state, gui::App& app);
void wait_for_credentials(const gui::Entity<AppState>& state, gui::App& app);

// The AppState of the application; the setup sequence sets the global before
// anything can ask, so a missing one is a programming error and stops.
gui::Entity<AppState> app_state(gui::App& app);

}  // namespace pivra::state
