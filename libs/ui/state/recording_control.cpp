// Recording control: from the record button through the countdown, the
// start of the capture, pauses, restarts and discards to the saved take, and
// the tasks that do the slow half of each step off the UI thread.

#include <fmt/format.h>

#include <limits>

#include "base/diag.h"
#include "base/saturating.h"
#include "i18n/manager.h"
#include "model/library/library.h"
#include "ui/state/app_state.h"
#include "ui/state/capture_consent.h"
#include "ui/state/capture_switches.h"
#include "ui/x11_win/quit.h"

namespace pivra::state {

using namespace std::chrono_literals;
using capture::PermissionState;
using settings::CaptureSourceKind;
using settings::SysAudioMode;
using Steps = std::initializer_list<WindowStep>;

namespace {

// The largest camera picture a take asks for, at least 2x2.
std::pair<std::uint32_t, std::uint32_t> camera_size(const settings::RecordingSettings& rec) {
  return {std::max(rec.camera_max_resolution.width, 2u), std::max(rec.camera_max_resolution.height, 2u)};
}

std::uint64_t whole_ms(Clock::duration d) {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::string_view yes_no(bool v) { return v ? "true" : "false"; }

// The audio tracks of a take of `request`'s target, as the settings and permissions allow.
// System audio rides on screen capture: it goes where a picture may be captured.
void choose_audio(live::LiveRequest& request, const settings::RecordingSettings& rec, PermissionState microphone,
                  bool screen_may_start) {
  const bool device = std::holds_alternative<capture::IosDeviceSource>(request.target);
  request.mic = rec.mic && !permission_missing(microphone);
  request.sys_audio = rec.sys_audio_mode != SysAudioMode::off && !device && screen_may_start;
  if (rec.sys_audio_mode == SysAudioMode::app) request.sys_audio_app = rec.sys_audio_app;
}

}  // namespace

// ------------------------------------------------------------ small steps

void AppState::defer_steps(gui::Context<AppState>& cx, Steps steps) {
  cx.defer([windows = services_.windows, entity = cx.entity(), list = std::vector<WindowStep>(steps)](gui::App& app) {
    for (WindowStep step : list) windows->run(step, entity, app);
  });
}

AppState::Session AppState::take_live() {
  Session session = std::move(live);
  live.reset();
  return session;
}

AppState::Session AppState::stop_for_task(std::string_view log_line) {
  Session session = take_live();
  session->send({live::LiveCommandKind::Stop});
  phase = RecordingPhase::Starting;
  busy = true;
  cancel_requested = false;
  saving = false;
  diag::log(log_line);
  return session;
}

void AppState::set_capture_switches(bool running, bool own_windows, gui::Context<AppState>& cx) {
  capture_switches::recording_running.store(running, std::memory_order_release);
  capture_switches::own_windows_in_recording.store(own_windows, std::memory_order_release);
  services_.desktop->exclude_windows_from_capture();
  // A window opened before (the capture control bar) holds the verdict of then.
  defer_steps(cx, {running ? WindowStep::SyncCaptureExclusion : WindowStep::ClearCaptureExclusion});
}

void AppState::sync_capture_switches(gui::Context<AppState>& cx) {
  const bool running = phase >= RecordingPhase::Countdown && phase <= RecordingPhase::Saving;
  set_capture_switches(running, running && !settings.recording.hide_pivra, cx);
}

std::uint64_t AppState::running_stretch_ms() const {
  if (!segment_anchor) return 0;
  const auto now = services_.desktop->now();
  return now < *segment_anchor ? 0 : whole_ms(now - *segment_anchor);
}

void AppState::fold_running_stretch() {
  elapsed_ms = base::add_sat(elapsed_ms, running_stretch_ms());
  segment_anchor.reset();
}

std::uint64_t AppState::take_elapsed_ms() const {
  switch (phase) {
    case RecordingPhase::Paused:
    case RecordingPhase::Saving: return elapsed_ms;
    case RecordingPhase::Recording: return base::add_sat(elapsed_ms, running_stretch_ms());
    case RecordingPhase::Idle:
    case RecordingPhase::Countdown:
    case RecordingPhase::Starting: break;
  }
  return 0;
}

std::string AppState::format_elapsed() const { return format_clock(take_elapsed_ms()); }

void AppState::forget_bundle(const std::filesystem::path& bundle) {
  // path equality goes by components: "a//b" names "a/b".
  if (settings.last_bundle == bundle) settings.last_bundle.reset();
  if (last_bundle == bundle) last_bundle.reset();
  if (last_take && last_take->bundle == bundle) last_take.reset();
  // The bar's Restore offers what is on disk: the next interrupted take, if any.
  if (incomplete && incomplete->path == bundle) scan_incomplete_recordings();
}

void AppState::store_saved_take(const live::LiveOutcome& outcome) {
  settings.last_bundle = outcome.bundle;
  last_bundle = outcome.bundle;
  last_take = LastTake{outcome.bundle,        std::uint64_t(outcome.duration.count()), outcome.bytes,
                       outcome.events,        outcome.screen_frames,                   outcome.camera_frames};
}

// ------------------------------------------------------------ start

void AppState::start_or_countdown(gui::Context<AppState>& cx) {
  // A start while a take runs or starts would leave it without its phase.
  if (phase != RecordingPhase::Idle) return;
  const auto& rec = settings.recording;
  const bool device = settings.last_source == CaptureSourceKind::ios_device;
  const bool picture = rec.screen || rec.sys_audio_mode != SysAudioMode::off || device;
  if (!picture && !rec.mic && !rec.camera) {
    notice = manager::t("error-select-a-track");
    return;
  }
  if (device) {
    if (permission_missing(permissions.camera)) {
      notice = manager::t("error-camera-for-ios");
      return;
    }
    if (!settings.last_ios_device || settings.last_ios_device->empty()) {
      notice = manager::t("error-select-ios");
      return;
    }
  } else if (picture) {
    // The permission windows ask for it; nothing to say here. Where the
    // capture start asks (the desktop's screen-sharing dialog), it goes on.
    if (!screen_capture_may_start(*this)) return;
    if (settings.last_source == CaptureSourceKind::window && !settings.last_window) {
      notice = manager::t("error-select-window");
      return;
    }
    if (settings.last_source == CaptureSourceKind::area && !settings.last_area) {
      notice = manager::t("error-select-area");
      return;
    }
  }
  notice.reset();
  refresh_preflight_warnings();
  // Checked before the countdown: the bar says which source is missing and
  // offers the take without it.
  if (missing_audio) {
    cx.notify();
    return;
  }
  if (rec.countdown_secs > 0) {
    if (settings.last_source == CaptureSourceKind::display)
      services_.desktop->apply_stage_in_background(rec.stage_options());
    phase = RecordingPhase::Countdown;
    countdown_left = rec.countdown_secs;
    countdown_anchor = services_.desktop->now();
    // The card of the take before goes as the countdown begins.
    defer_steps(cx, {WindowStep::CloseQuickExports});
    // The encoder's first trial on a machine runs now, not after the countdown.
    prepare_recording(cx);
  } else {
    begin_recording(cx);
  }
  defer_steps(cx, {WindowStep::SyncAreaGuide, WindowStep::SwitchToRecordBar});
  // The phase left idle: whoever follows it (the recording ticker, the bars) wakes now.
  cx.notify();
}

std::optional<capture::CaptureTarget> AppState::chosen_target() const {
  switch (settings.last_source) {
    case CaptureSourceKind::display:
      return capture::DisplaySource{settings.last_display};
    case CaptureSourceKind::window:
      if (settings.last_window && *settings.last_window <= std::numeric_limits<std::uint32_t>::max())
        return capture::WindowSource{std::uint32_t(*settings.last_window)};
      break;
    case CaptureSourceKind::area:
      if (const auto& a = settings.last_area) return capture::AreaSource{a->x, a->y, a->width, a->height};
      break;
    case CaptureSourceKind::ios_device:
      if (settings.last_ios_device && !settings.last_ios_device->empty())
        return capture::IosDeviceSource{*settings.last_ios_device};
      break;
  }
  return std::nullopt;
}

live::LiveRequest AppState::planned_request() const {
  live::LiveRequest request;
  request.target = chosen_target().value_or(capture::DisplaySource{settings.last_display});
  const bool device = std::holds_alternative<capture::IosDeviceSource>(request.target);
  request.screen = settings.recording.screen || device;
  request.camera = settings.recording.camera;
  request.camera_max_resolution = camera_size(settings.recording);
  choose_audio(request, settings.recording, permissions.microphone, screen_capture_may_start(*this));
  return request;
}

void AppState::prepare_recording(gui::Context<AppState>& cx) {
  const auto target = chosen_target();
  if (!target || std::holds_alternative<capture::IosDeviceSource>(*target)) return;
  // Its audio streams open now (the start takes them over), for the tracks the take will have.
  detach_task(cx, &AppState::prepare_task, services_.recorder,
              std::make_shared<const live::LiveRequest>(planned_request()));
}

gui::Task<void> AppState::prepare_task(Weak, gui::AsyncApp async, std::shared_ptr<RecordingBackend> recorder,
                                       std::shared_ptr<const live::LiveRequest> request) {
  auto prepare = off_ui(async, [recorder, request] { recorder->prepare(*request); });
  co_await prepare;
}

gui::Task<void> AppState::unprepare_task(Weak, gui::AsyncApp async, std::shared_ptr<RecordingBackend> recorder) {
  auto unprepare = off_ui(async, [recorder] { recorder->unprepare(); });
  co_await unprepare;
}

void AppState::begin_recording(gui::Context<AppState>& cx) {
  if (live || busy) return;
  bar_dropdown = BarDropdownKind::None;
  Desktop& desktop = *services_.desktop;
  const auto& rec = settings.recording;

  if (settings.last_source == CaptureSourceKind::window &&
      (!settings.last_window || !desktop.window_exists(*settings.last_window))) {
    if (auto under = desktop.window_under_cursor()) {
      diag::log(fmt::format("begin_recording: stale window pick, fell back to {}", *under));
      settings.last_window = *under;
    }
  }

  std::optional<capture::CaptureTarget> target = chosen_target();
  if (settings.last_source == CaptureSourceKind::display) desktop.apply_stage_in_background(rec.stage_options());
  if (!target) {
    if (rec.screen || rec.sys_audio_mode != SysAudioMode::off) {
      notice = manager::t("error-select-target");
      phase = RecordingPhase::Idle;
      return;
    }
    target = capture::DisplaySource{0};  // camera or microphone only
  }
  const bool device = std::holds_alternative<capture::IosDeviceSource>(*target);

  live::LiveRequest request;
  const bool reuse = pending_bundle.has_value();
  request.bundle = reuse ? *std::exchange(pending_bundle, std::nullopt) : live::next_bundle_path_in(recordings_folder());
  request.keep_title = reuse;
  request.target = *target;
  request.screen = rec.screen || device;
  choose_audio(request, rec, permissions.microphone, screen_capture_may_start(*this));
  request.camera = rec.camera;
  request.camera_index = camera_index_for(rec.camera_device, [&] { return desktop.camera_devices(); });
  request.camera_max_resolution = camera_size(rec);
  request.capture_keystrokes = rec.capture_keystrokes;
  request.include_menu_bar = rec.include_menu_bar;
  request.hide_desktop_icons = rec.hide_desktop_icons;
  request.hide_dock = rec.hide_dock;
  request.hide_menu_bar = rec.hide_menu_bar;
  request.hide_other_apps = rec.hide_other_apps;
  if (rec.hide_system_icons) request.hide_menu_bar_items = rec.hide_menu_bar_icons.keys_to_hide();
  request.exclude_own_windows = rec.hide_pivra;

  mic_live = request.mic;
  sys_audio_live = request.sys_audio;
  camera_live = request.camera;
  live_rate = services_.recorder ? services_.recorder->bytes_per_second(request) : 0;
  current_bundle = request.bundle;
  reuse_bundle = reuse;
  busy = true;
  cancel_requested = false;
  phase = RecordingPhase::Starting;
  countdown_left = 0;
  saving = false;
  if (!quit_hold) quit_hold = std::make_shared<x11_win::QuitHold>();
  diag::log(fmt::format("begin_recording: mic={} cam={} sys={}", yes_no(request.mic), yes_no(request.camera),
                        yes_no(request.sys_audio)));
  set_capture_switches(true, !rec.hide_pivra, cx);

  // The quick-export card of a take before goes too: it is never in this one.
  defer_steps(cx, {WindowStep::CloseSourcePickers, WindowStep::CloseBarDropdown, WindowStep::CloseQuickExports});
  cx.defer([windows = services_.windows, entity = cx.entity()](gui::App& app) {
    const AppState* s = entity.read(app);
    const bool notes = s && s->settings.recording.show_speaker_notes && s->phase < RecordingPhase::Saving;
    windows->run(notes ? WindowStep::OpenSpeakerNotes : WindowStep::CloseSpeakerNotes, entity, app);
  });
  detach_task(cx, &AppState::start_task, services_, std::make_shared<const live::LiveRequest>(std::move(request)));
}

gui::Task<void> AppState::start_task(Weak self, gui::AsyncApp async, StateServices services,
                                     std::shared_ptr<const live::LiveRequest> shared_request) {
  diag::log("begin_recording: LiveSession::start off UI");
  auto start = off_ui(async, [recorder = services.recorder, shared_request] { return recorder->start(*shared_request); });
  auto started = co_await start;
  // The desktop comes back before the error shows, so the user does not
  // read it over hidden icons, panels and windows.
  if (!started) {
    auto restore = off_ui(async, [desktop = services.desktop] { desktop->restore_stage(); });
    co_await restore;
  }

  std::shared_ptr<RecordingSession> unwanted;
  auto updated = async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    s.busy = false;
    // A start that asked the desktop's screen-sharing dialog leaves its answer.
    s.refresh_permissions(cx);
    if (!started) {
      diag::log(fmt::format("begin_recording: err={}", started.error()));
      s.notice = started.error();
      s.phase = RecordingPhase::Idle;
      s.live.reset();
      s.saving = false;
    } else if (s.cancel_requested) {
      diag::log("begin_recording: cancelled while starting");
      s.cancel_requested = false;
      s.reset_to_idle(cx);
      unwanted = std::move(*started);
    } else {
      diag::log("begin_recording: live ready");
      s.live = std::move(*started);
      // A quit the UI thread cannot answer finishes the take this way.
      if (s.quit_hold) s.quit_hold->set_wind_up(s.live->wind_up());
      s.phase = RecordingPhase::Recording;
      s.bar_hidden = false;
      s.segment_anchor = s.services_.desktop->now();
      s.elapsed_ms = 0;
      s.live_bytes = 0;
      s.live_fps.reset();
      s.sound_interrupted = false;
      s.saving = false;
      s.notice.reset();
    }
    cx.notify();
  });
  if (!updated) co_return;  // the state is gone: a started capture stops as it drops

  (void)async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    s.sync_capture_switches(cx);
    if (s.phase >= RecordingPhase::Countdown && s.phase <= RecordingPhase::Saving)
      s.defer_steps(cx, {WindowStep::SyncAreaGuide, WindowStep::SwitchToRecordBar});
    else
      s.defer_steps(cx, {WindowStep::CloseAreaGuide, WindowStep::SwitchToCaptureControlBar});
  });

  // A discard came while the capture was starting: throw exactly this
  // take away (for a re-record, only the take; the project stays).
  if (unwanted) {
    auto cancel = off_ui(async, [unwanted] { (void)unwanted->cancel(); });
    co_await cancel;
  }
}

// ------------------------------------------------------------ ticker, pause

void AppState::tick_recording(gui::Context<AppState>& cx) {
  if (phase == RecordingPhase::Countdown) {
    if (busy || !countdown_anchor) return;
    const auto now = services_.desktop->now();
    if (now < *countdown_anchor || now - *countdown_anchor < 1s) return;
    if (countdown_left < 2) {
      countdown_left = 0;
      countdown_anchor.reset();
      begin_recording(cx);
    } else {
      --countdown_left;
      countdown_anchor = now;
    }
    return;
  }
  if (!capturing(phase)) return;
  if (live) {
    const auto telemetry = live->telemetry();
    live_bytes = telemetry.bytes;
    if (telemetry.fps) live_fps = telemetry.fps;
    // The camera's notice shows once, while its track can still be switched.
    if (telemetry.camera_error && camera_live) {
      camera_live = false;
      notice = *telemetry.camera_error;
    }
    if (telemetry.camera_failed && camera_live) camera_live = false;
    // The record bar says so while the sound server is away.
    sound_interrupted = telemetry.sound_interrupted;
    if (telemetry.error) {
      notice = *telemetry.error;
      begin_save(cx);
    }
  }
  // Advice only: lack of space never stops the capture here.
  disk_warning = disk_warning_for(free_bytes(), recording_rate());
}

void AppState::toggle_pause() {
  if (phase == RecordingPhase::Recording) {
    fold_running_stretch();
    phase = RecordingPhase::Paused;
    if (live) live->send({live::LiveCommandKind::Pause});
  } else if (phase == RecordingPhase::Paused) {
    segment_anchor = services_.desktop->now();
    phase = RecordingPhase::Recording;
    if (live) live->send({live::LiveCommandKind::Resume});
  }
}

// ------------------------------------------------------------ save

void AppState::begin_save(gui::Context<AppState>& cx) {
  Session session = take_live();
  if (!session) {
    reset_to_idle(cx);
    defer_steps(cx, {WindowStep::CloseAreaGuide, WindowStep::CloseCameraPip});
    return;
  }
  if (current_bundle) {
    last_bundle = *current_bundle;
    settings.last_bundle = *current_bundle;  // persisted by the save task
  }
  diag::log("begin_save: enter");
  session->send({live::LiveCommandKind::Stop});
  diag::log("begin_save: stop command sent");
  phase = RecordingPhase::Saving;
  saving = true;
  bar_hidden = true;
  services_.desktop->restore_stage_in_background();
  cx.notify();
  // The editor's opening screen comes up at once, unless the quick-export
  // widget is to be offered first.
  defer_steps(cx, {WindowStep::CloseAreaGuide, WindowStep::CloseCameraPip, WindowStep::CloseSpeakerNotes});
  if (!settings.quick_export.show_widget_after_record) defer_steps(cx, {WindowStep::RevealEditorLoading});
  detach_task(cx, &AppState::save_task, services_.windows, std::move(session), std::move(quit_hold));
}

gui::Task<void> AppState::save_task(Weak self, gui::AsyncApp async, std::shared_ptr<WindowSteps> windows,
                                    Session session, std::shared_ptr<x11_win::QuitHold> quit_hold) {
  diag::log("begin_save: joining capture thread off UI");
  // The files are whole once stop returns: a stalled UI thread must not keep
  // the quit watchdog waiting for the update that follows.
  auto stop = off_ui(async, [session, quit_hold] {
    auto finished = session->stop();
    if (quit_hold) quit_hold->release();
    return finished;
  });
  auto outcome = co_await stop;
  diag::log(fmt::format("begin_save: live.stop returned ok={}", yes_no(outcome.has_value())));
  auto updated = async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    if (!outcome) {
      s.notice = outcome.error().message();
      s.reset_to_idle(cx);
    } else {
      s.store_saved_take(*outcome);
      s.persist_settings(cx);
      s.notice.reset();
      s.take_notice.reset();
      if (outcome->stopped_by) {
        // The bar said the failure while it stopped; the editor the take opens in says it was kept.
        s.take_notice = TakeNotice{outcome->bundle,
                                   stopped_take_notice(*outcome->stopped_by, std::uint64_t(outcome->duration.count()))};
        diag::log(fmt::format("begin_save: kept a take stopped by a failure: {}", s.take_notice->text));
      }
      s.segment_anchor.reset();
      s.mic_live = s.sys_audio_live = s.camera_live = false;
      s.live.reset();
      s.phase = RecordingPhase::Idle;
      s.bar_hidden = false;
      // `saving` stays set until the next start or reset: the capture
      // control bar does not come back over the editor.
      s.sync_capture_switches(cx);
    }
    cx.notify();
  });
  (void)async.update([&](gui::App& app) { windows->install_menus(app); });
  if (!updated) co_return;
  (void)async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    s.defer_steps(cx, {WindowStep::CloseAreaGuide, WindowStep::CloseCameraPip, WindowStep::CloseSpeakerNotes});
    // A take a failure ended opens in the editor, which says where it
    // stopped and that it was kept.
    if (outcome && s.settings.quick_export.show_widget_after_record && !s.take_notice) {
      // The widget exports the take or opens the editor; the bar comes back meanwhile.
      s.saving = false;
      s.defer_steps(cx, {WindowStep::SwitchToCaptureControlBar, WindowStep::ShowQuickExport});
    } else if (outcome) {
      // Where begin_save did not reveal the editor's loading, which puts the
      // record bar away (the widget was to come instead), the editor opens
      // that way now: else the bar stays over it.
      s.defer_steps(cx, {s.settings.quick_export.show_widget_after_record ? WindowStep::OpenEditor
                                                                          : WindowStep::PresentEditor});
    } else {
      s.defer_steps(cx, {WindowStep::AbandonEditorLoading, WindowStep::SwitchToCaptureControlBar});
    }
  });
}

// ------------------------------------------------------------ cancel, restart, discard

void AppState::cancel_countdown(gui::Context<AppState>& cx) {
  if (phase != RecordingPhase::Countdown) return;
  phase = RecordingPhase::Idle;
  countdown_left = 0;
  countdown_anchor.reset();
  busy = false;
  cancel_requested = false;
  services_.desktop->restore_stage_in_background();
  // The microphone and sound streams opened for the take close now, not when their wait runs out.
  detach_task(cx, &AppState::unprepare_task, services_.recorder);
  defer_steps(cx, {WindowStep::SwitchToCaptureControlBar});
}

bool AppState::request_rerecord(gui::Context<AppState>& cx) {
  if (!capturing(phase) || !live) return false;
  auto bundle = current_bundle;
  if (phase == RecordingPhase::Recording) fold_running_stretch();
  Session session = stop_for_task("request_rerecord: stopping current take");
  defer_steps(cx, {WindowStep::CloseAreaGuide});
  detach_task(cx, &AppState::restart_task, std::move(session), std::move(bundle));
  return true;
}

gui::Task<void> AppState::restart_task(Weak self, gui::AsyncApp async, Session session,
                                       Bundle bundle) {
  auto stop = off_ui(async, [session] { return session->stop(); });
  auto stopped = co_await stop;
  if (!stopped) diag::log(fmt::format("request_rerecord: stop err={}", stopped.error().message()));
  if (bundle) {
    auto clear = off_ui(async, [b = *bundle] { (void)library::clear_recording_keep_title(b); });
    co_await clear;
  }
  (void)async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    s.busy = false;
    s.live.reset();
    if (s.cancel_requested) {
      // A discard came while the old take was stopping: no new take.
      s.reset_to_idle(cx);
      s.defer_steps(cx, {WindowStep::CloseCameraPip, WindowStep::CloseSpeakerNotes, WindowStep::CloseSourcePickers,
                         WindowStep::SwitchToCaptureControlBar});
    } else {
      s.pending_bundle = bundle;
      s.notice.reset();
      s.begin_recording(cx);
    }
    cx.notify();
  });
}

void AppState::discard_recording(gui::Context<AppState>& cx, bool restart) {
  if (phase == RecordingPhase::Starting) {
    cancel_requested = true;  // the start or restart task gives the take up
    cx.notify();
    return;
  }
  if (!capturing(phase)) return;
  Session session = take_live();
  // A new take's folder stays until the cancel has removed it (a re-recorded
  // project's is kept): the bar that comes back must not offer it as interrupted.
  if (!reuse_bundle) discarding_bundle = current_bundle;
  reset_to_idle(cx);
  cx.notify();
  defer_steps(cx, {WindowStep::CloseAreaGuide, WindowStep::CloseCameraPip, WindowStep::CloseSpeakerNotes,
                   WindowStep::CloseSourcePickers, WindowStep::SwitchToCaptureControlBar});
  detach_task(cx, &AppState::discard_task, std::move(session), restart);
}

gui::Task<void> AppState::discard_task(Weak self, gui::AsyncApp async, Session session,
                                       bool restart) {
  // Cancelling throws away the take alone: a new bundle goes with it, a
  // re-recorded project keeps its folder, title and media.
  auto cancel = off_ui(async, [session] { (void)session->cancel(); });
  co_await cancel;
  (void)async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    s.discarding_bundle.reset();
    if (restart) s.start_or_countdown(cx);
    cx.notify();
  });
}

bool AppState::request_discard_project(gui::Context<AppState>& cx) {
  if (!capturing(phase) || !live) return false;
  auto bundle = current_bundle;
  Session session = stop_for_task("request_discard_project: stopping to remove bundle");
  defer_steps(cx, {WindowStep::CloseAreaGuide, WindowStep::CloseCameraPip});
  detach_task(cx, &AppState::discard_project_task, services_.windows, std::move(session), std::move(bundle));
  return true;
}

gui::Task<void> AppState::discard_project_task(Weak self, gui::AsyncApp async,
                                               std::shared_ptr<WindowSteps> windows, Session session,
                                               Bundle bundle) {
  auto stop = off_ui(async, [session] { (void)session->stop(); });
  co_await stop;
  if (bundle) {
    auto remove = off_ui(async, [b = *bundle] { (void)library::delete_recording(b); });
    co_await remove;
  }
  auto updated = async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    if (bundle) {
      s.forget_bundle(*bundle);
      s.persist_settings(cx);
    }
    s.reset_to_idle(cx);
    cx.notify();
  });
  (void)async.update([&](gui::App& app) { windows->install_menus(app); });
  if (!updated) co_return;
  (void)async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    s.defer_steps(cx, {WindowStep::CloseAreaGuide, WindowStep::CloseCameraPip,
                       WindowStep::SwitchToCaptureControlBar});
  });
}

void AppState::reset_to_idle(gui::Context<AppState>& cx) {
  phase = RecordingPhase::Idle;
  countdown_left = 0;
  countdown_anchor.reset();
  segment_anchor.reset();
  elapsed_ms = 0;
  live_bytes = 0;
  saving = mic_live = sys_audio_live = camera_live = busy = cancel_requested = reuse_bundle = bar_hidden = false;
  sound_interrupted = false;
  live.reset();  // a session still held here stops as it drops
  if (quit_hold) quit_hold->release();
  quit_hold.reset();
  current_bundle.reset();
  pending_bundle.reset();
  set_capture_switches(false, false, cx);
  services_.desktop->restore_stage_in_background();
}

}  // namespace pivra::state
