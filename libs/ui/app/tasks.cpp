#include "ui/app/tasks.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/diag_repeat.h"
#include "capture/x11/global_hotkeys.h"
#include "gui/doorbell.h"
#include "ui/app/quit.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tray.h"
#include "ui/app/url_handler.h"
#include "ui/app/windows.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/quit.h"
#include "update/rollout.h"

#ifndef PIVRA_VERSION
#define PIVRA_VERSION "0.0.0"
#endif

namespace pivra::lib {

namespace {

using state::AppState;
using state::RecordingPhase;
using windows::ShotHotkey;
using Weak = gui::WeakEntity<AppState>;

// The update server and this product's word in its paths.
constexpr std::string_view kUpdateOrigin = "https://updates.cobrune.app";
constexpr std::string_view kUpdateAppId = "cobrune";

std::string_view phase_name(RecordingPhase p) {
  switch (p) {
    case RecordingPhase::Idle: return "Idle";
    case RecordingPhase::Countdown: return "Countdown";
    case RecordingPhase::Starting: return "Starting";
    case RecordingPhase::Recording: return "Recording";
    case RecordingPhase::Paused: return "Paused";
    case RecordingPhase::Saving: return "Saving";
  }
  return "Idle";
}

void stop_from_tray(const windows::StateHandle& s, gui::App& app) {
  (void)s.update(app, [](AppState& st, gui::Context<AppState>& cx) {
    if (st.phase == RecordingPhase::Recording) st.fold_running_stretch();
    // A start still under way is left alone.
    if (state::capturing(st.phase)) st.begin_save(cx);
  });
  windows::Windows& w = windows::ops(app);
  w.close_area_guide(s, app);
  w.close_camera_pip(s, app);
  w.close_speaker_notes(s, app);
}

// GCC 12 destroys the temporaries of a co_await expression twice: await named awaiters only.
gui::Task<void> url_task(gui::AsyncApp async, base::Receiver<std::string> urls) {
  gui::Doorbell bell;
  urls.on_send([bell] { bell.ring(); });
  for (;;) {
    std::vector<std::string> taken = drain(urls);
    if (!taken.empty()) {
      auto done = async.update([&](gui::App& app) {
        for (std::string& url : taken) {
          if (url.empty()) windows::ops(app).bring_forward(state::app_state(app), app);  // a later copy without URLs
          else url_scheme::handle(app, std::exchange(url, {}));
        }
      });
      if (!done) co_return;
    }
    auto rung = bell.wait();
    co_await rung;
  }
}

gui::Task<void> hotkey_task(gui::AsyncApp async, std::chrono::milliseconds revival) {
  for (;;) {
    bool revive = false;
    std::optional<gui::Doorbell> bell;
    auto done = async.update([&](gui::App& app) {
      bell = watch_global_hotkeys(app);
      std::vector<std::uint8_t> codes;
      std::optional<std::string> chord;
      if (HotkeySlot* h = app.try_global<HotkeySlot>()) {
        if (h->actions) codes = drain(*h->actions);
        if (h->captured)
          while (auto c = h->captured->try_recv()) chord = std::move(*c);
        revive = h->hotkeys && h->hotkeys->needs_revival() && !capture::hotkeys_quitting();
      }
      hotkey_cycle(app, codes, std::move(chord));
    });
    if (!done) co_return;
    if (revive) {
      // A thread that ended (no X server, a lost connection) is started
      // again a second later, not in a loop.
      auto pause = gui::sleep_for(revival);
      co_await pause;
      if (!async.update([](gui::App& app) { keep_shot_hotkeys_alive(app); })) co_return;
      continue;
    }
    auto rung = bell->wait();
    co_await rung;
  }
}

gui::Task<void> tray_task(gui::AsyncApp async, base::Receiver<std::uint8_t> commands) {
  gui::Doorbell bell;
  commands.on_send([bell] { bell.ring(); });
  x11_win::on_reveal_request([bell] { bell.ring(); });
  for (;;) {
    const std::vector<std::uint8_t> codes = drain(commands);
    // Several reveal requests before this turn make one reveal; a quit drops it.
    const bool reveal = x11_win::take_reveal_request() && !x11_win::quit_begun();
    // 1 the application went to the background, 2 it became active; only
    // taken down while a region playback runs.
    const std::uint8_t activation = x11_win::take_activation_change();
    if (!codes.empty() || reveal || activation) {
      auto done = async.update([&](gui::App& app) {
        if (activation == 1 || activation == 2) windows::ops(app).region_playback_app_active(activation == 2, app);
        for (std::uint8_t code : codes) carry_out_tray_command(app, code);
        if (reveal) windows::ops(app).reveal_from_dock(state::app_state(app), app);
      });
      if (!done) co_return;
    }
    auto rung = bell.wait();
    co_await rung;
  }
}

// After every notification of the state the recording ticker is rung (the
// phase may have left idle); the tray menu follows each change of the
// phase, the global hotkeys the start and end of a recording.
struct PhaseFollower {
  std::vector<gui::Doorbell> bells;  // one for each task that follows the state
  RecordingPhase phase = RecordingPhase::Idle;
};
struct PhaseFollowerSlot {
  gui::Entity<PhaseFollower> follower;
};

void follow_recording_phase(gui::App& app, const windows::StateHandle& s, std::vector<gui::Doorbell> bells) {
  auto follower = app.new_entity<PhaseFollower>([&](gui::Context<PhaseFollower>& cx) {
    cx.observe(s, [](PhaseFollower& f, const windows::StateHandle& st, gui::Context<PhaseFollower>& fcx) {
        for (const gui::Doorbell& bell : f.bells) bell.ring();
        const AppState* a = st.read(fcx.app());
        if (!a || a->phase == f.phase) return;
        const bool began_or_ended = recording_under_way(a->phase) != recording_under_way(f.phase);
        f.phase = a->phase;
        fcx.defer([began_or_ended](gui::App& app) {
          if (began_or_ended) register_global_hotkeys(app);
          refresh_tray(app);
        });
      }).detach();
    return PhaseFollower{std::move(bells), s.read(app)->phase};
  });
  app.set_global(PhaseFollowerSlot{std::move(follower)});
}

// While `due` holds for the state, `step` runs on it every `every` (in an
// update, while it still holds); asleep on the state's doorbell otherwise.
// Ends with the state.
gui::Task<void> while_due_task(gui::AsyncApp async, Weak state, gui::Doorbell bell, std::chrono::milliseconds every,
                               bool (*due)(const AppState&), void (*step)(AppState&, gui::Context<AppState>&)) {
  for (;;) {
    auto now_due = async.update([&](gui::App& app) -> std::optional<bool> {
      auto s = state.upgrade();
      if (!s) return std::nullopt;
      return due(*s->read(app));
    });
    if (!now_due || !*now_due) co_return;
    if (!**now_due) {
      auto rung = bell.wait();
      co_await rung;
      continue;
    }
    auto wait = gui::sleep_for(every);
    co_await wait;
    auto done = async.update([&](gui::App& app) {
      auto s = state.upgrade();
      if (!s) return false;
      (void)s->update(app, [&](AppState& st, gui::Context<AppState>& cx) {
        if (due(st)) step(st, cx);
      });
      return true;
    });
    if (!done || !*done) co_return;
  }
}

// Every 250 ms while a recording counts down, starts, runs or saves.
bool recording_under_way_now(const AppState& st) { return st.phase != RecordingPhase::Idle; }
void tick_recording(AppState& st, gui::Context<AppState>& cx) {
  if (st.phase == RecordingPhase::Starting) return;
  st.tick_recording(cx);
  cx.notify();
}

// The disk warning is worked out before a take and during one; while idle
// with the warning up, the free space is looked at every few seconds, so
// that the warning goes (or says the new figures) once space is freed, by
// whatever means.
bool idle_with_disk_warning(const AppState& st) {
  return st.disk_warning.has_value() && st.phase == RecordingPhase::Idle;
}
void recheck_disk_warning(AppState& st, gui::Context<AppState>& cx) {
  // A failed query counts as no space, as before a take.
  const auto free = st.services().desktop->free_disk_space(st.recordings_folder());
  auto warning = state::disk_warning_for(free ? *free : 0, st.recording_rate());
  if (warning == st.disk_warning) return;
  st.disk_warning = std::move(warning);
  cx.notify();
}

gui::Task<void> editor_prewarm_task(gui::AsyncApp async, Weak state, std::chrono::milliseconds after) {
  auto wait = gui::sleep_for(after);
  co_await wait;
  (void)async.update([&](gui::App& app) {
    auto s = state.upgrade();
    if (!s) return;
    windows::ops(app).prewarm_editor(*s, app);
    diag::log("launch: editor prewarmed");
  });
}

gui::Task<void> heartbeat_task(gui::AsyncApp async, Weak state, std::chrono::milliseconds every) {
  for (std::uint64_t number = 0;;) {
    auto wait = gui::sleep_for(every);
    co_await wait;
    ++number;
    auto done = async.update([&](gui::App& app) {
      auto s = state.upgrade();
      if (!s) return false;
      // One line per quiet run in the ring: a crash record keeps the events before it.
      const RecordingPhase phase = s->read(app)->phase;
      diag::log_repeat(fmt::format("heartbeat phase={}", phase_name(phase)), heartbeat_line(number, phase));
      return true;
    });
    if (!done || !*done) co_return;
  }
}

gui::Task<void> update_check_task(gui::AsyncApp async, Weak state, std::chrono::milliseconds after) {
  auto wait = gui::sleep_for(after);
  co_await wait;
  UpdateCheckRequest request{update_manifest_url(), PIVRA_VERSION, {}, "Cobrune", std::nullopt};
  std::function<bool(const UpdateCheckRequest&)> check;
  auto gathered = async.update([&](gui::App& app) {
    auto s = state.upgrade();
    if (!s) return;
    (void)s->update(app, [&](AppState& st, gui::Context<AppState>& cx) {
      if (st.settings.general.installation_id.empty()) {
        st.settings.general.installation_id = new_installation_id();
        st.persist_settings(cx);
      }
      request.installation_id = st.settings.general.installation_id;
      // A proxy of white space only is none.
      if (auto uri = st.settings.advanced.proxy.uri(); uri && !base::trim_space(*uri).empty()) request.proxy = *uri;
    });
    if (const UpdateCheckSlot* slot = app.try_global<UpdateCheckSlot>()) check = slot->check;
  });
  if (!gathered || !check) co_return;
  auto run = async.background().run([check, request] { return check(request); });
  const bool available = co_await run;
  if (!available) co_return;
  (void)async.update([&](gui::App& app) {
    if (auto s = state.upgrade()) windows::ops(app).open_updater(*s, app);
  });
}

}  // namespace

std::string update_manifest_url() {
  return fmt::format("{}/{}/linux/updates/stable.json", kUpdateOrigin, kUpdateAppId);
}

std::string new_installation_id() { return rollout::new_installation_id(); }

std::string heartbeat_line(std::uint64_t number, RecordingPhase phase) {
  return fmt::format("heartbeat #{} phase={}", number, phase_name(phase));
}

void carry_out_tray_command(gui::App& app, std::uint8_t code) {
  const windows::StateHandle s = state::app_state(app);
  windows::Windows& w = windows::ops(app);
  switch (static_cast<TrayCommand>(code)) {
    case TrayCommand::Record:
    case TrayCommand::ShowBar: w.open_record_bar(s, app); break;
    case TrayCommand::Stop: stop_from_tray(s, app); break;
    case TrayCommand::Pause:
      // The recording tick's next notify refreshes the views.
      (void)s.update(app, [](AppState& st, gui::Context<AppState>&) { st.toggle_pause(); });
      break;
    case TrayCommand::Home: w.open_home(s, app); break;
    case TrayCommand::Settings: w.open_settings(s, app); break;
    case TrayCommand::Permissions: w.open_permissions(s, false, app); break;
    case TrayCommand::ShotArea: w.dispatch_shot_hotkey(s, ShotHotkey::Area, app); break;
    case TrayCommand::ShotFullscreen: w.dispatch_shot_hotkey(s, ShotHotkey::Fullscreen, app); break;
    case TrayCommand::ShotWindow: w.dispatch_shot_hotkey(s, ShotHotkey::Window, app); break;
    case TrayCommand::ShotPrevious: w.dispatch_shot_hotkey(s, ShotHotkey::PreviousArea, app); break;
    case TrayCommand::ShotScrolling: w.dispatch_shot_hotkey(s, ShotHotkey::Scrolling, app); break;
    case TrayCommand::ShotHistory: w.open_shot_history(s, app); break;
    case TrayCommand::Quit: quit_app(app); break;
    default: diag::log(fmt::format("tray: unknown command {}", code)); break;
  }
}

void hotkey_cycle(gui::App& app, const std::vector<std::uint8_t>& codes, std::optional<std::string> last_chord) {
  const windows::StateHandle s = state::app_state(app);
  for (std::uint8_t code : codes) {
    if (code <= static_cast<std::uint8_t>(ShotHotkey::Translate))
      windows::ops(app).dispatch_shot_hotkey(s, static_cast<ShotHotkey>(code), app);
    else
      dispatch_recording_hotkey(app, code);
  }
  follow_desktop_shortcuts(app);
  if (!last_chord) return;
  (void)s.update(app, [&](AppState& st, gui::Context<AppState>& cx) {
    if (st.hotkey_capture_id == 0) return;
    st.hotkey_captured_chord = std::move(*last_chord);
    cx.notify();
  });
}

void spawn_background_tasks(gui::App& app, TaskSources sources, TaskIntervals every) {
  const gui::AsyncApp async = app.to_async();
  const windows::StateHandle s = state::app_state(app);
  gui::ForegroundExecutor& fg = app.foreground();
  const gui::Doorbell phase_bell, disk_bell;
  follow_recording_phase(app, s, {phase_bell, disk_bell});
  fg.spawn(url_task(async, std::move(sources.urls))).detach();
  fg.spawn(hotkey_task(async, every.hotkey_revival)).detach();
  fg.spawn(tray_task(async, std::move(sources.tray_commands))).detach();
  fg.spawn(while_due_task(async, s.downgrade(), phase_bell, every.recording_tick, &recording_under_way_now,
                          &tick_recording))
      .detach();
  fg.spawn(while_due_task(async, s.downgrade(), disk_bell, every.disk_recheck, &idle_with_disk_warning,
                          &recheck_disk_warning))
      .detach();
  fg.spawn(editor_prewarm_task(async, s.downgrade(), every.editor_prewarm)).detach();
  if (s.read(app)->settings.general.auto_check_updates)
    fg.spawn(update_check_task(async, s.downgrade(), every.update_check)).detach();
  fg.spawn(heartbeat_task(async, s.downgrade(), every.heartbeat)).detach();
}

}  // namespace pivra::lib
