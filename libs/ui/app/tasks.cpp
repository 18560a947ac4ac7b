#include "ui/app/tasks.h"

#include <fmt/format.h>


#include "base/ascii.h"
#include "base/diag.h"
#include "capture/x11/global_hotkeys.h"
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
gui::Task<void> url_task(gui::AsyncApp async, base::Receiver<std::string> urls, std::chrono::milliseconds every) {
  for (;;) {
    auto wait = gui::sleep_for(every);
    co_await wait;
    std::vector<std::string> taken = drain(urls);
    if (taken.empty()) continue;
    auto done = async.update([&](gui::App& app) {
      for (std::string& url : taken) url_scheme::handle(app, std::exchange(url, {}));
    });
    if (!done) co_return;
  }
}

gui::Task<void> hotkey_task(gui::AsyncApp async, std::chrono::milliseconds every) {
  for (std::uint32_t tick = 0;;) {
    auto wait = gui::sleep_for(every);
    co_await wait;
    ++tick;
    auto done = async.update([&](gui::App& app) {
      std::vector<std::uint8_t> codes;
      std::optional<std::string> chord;
      if (HotkeySlot* h = app.try_global<HotkeySlot>()) {
        if (h->actions) codes = drain(*h->actions);
        if (h->captured)
          while (auto c = h->captured->try_recv()) chord = std::move(*c);
      }
      hotkey_cycle(app, tick, codes, std::move(chord));
    });
    if (!done) co_return;
  }
}

gui::Task<void> tray_task(gui::AsyncApp async, base::Receiver<std::uint8_t> commands, std::chrono::milliseconds every) {
  for (;;) {
    auto wait = gui::sleep_for(every);
    co_await wait;
    const std::vector<std::uint8_t> codes = drain(commands);
    // Several reveal requests before this turn make one reveal; a quit drops it.
    const bool reveal = x11_win::take_reveal_request() && !x11_win::quit_begun();
    if (codes.empty() && !reveal) continue;
    auto done = async.update([&](gui::App& app) {
      for (std::uint8_t code : codes) carry_out_tray_command(app, code);
      if (reveal) windows::ops(app).reveal_from_dock(state::app_state(app), app);
    });
    if (!done) co_return;
  }
}

gui::Task<void> recording_tick_task(gui::AsyncApp async, Weak state, std::chrono::milliseconds every) {
  for (;;) {
    auto wait = gui::sleep_for(every);
    co_await wait;
    auto done = async.update([&](gui::App& app) {
      auto s = state.upgrade();
      if (!s) return false;
      const RecordingPhase phase = s->read(app)->phase;
      if (phase == RecordingPhase::Idle || phase == RecordingPhase::Starting) return true;
      (void)s->update(app, [](AppState& st, gui::Context<AppState>& cx) {
        st.tick_recording(cx);
        cx.notify();
      });
      return true;
    });
    if (!done || !*done) co_return;
  }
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
      diag::log(heartbeat_line(number, s->read(app)->phase));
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

void hotkey_cycle(gui::App& app, std::uint32_t tick, const std::vector<std::uint8_t>& codes,
                  std::optional<std::string> last_chord) {
  const windows::StateHandle s = state::app_state(app);
  if (tick % 10 == 0 && !capture::hotkeys_quitting()) keep_shot_hotkeys_alive(app);
  for (std::uint8_t code : codes) {
    if (code > static_cast<std::uint8_t>(ShotHotkey::Translate)) continue;
    windows::ops(app).dispatch_shot_hotkey(s, static_cast<ShotHotkey>(code), app);
  }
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
  fg.spawn(url_task(async, std::move(sources.urls), every.urls)).detach();
  fg.spawn(hotkey_task(async, every.hotkeys)).detach();
  fg.spawn(tray_task(async, std::move(sources.tray_commands), every.tray)).detach();
  fg.spawn(recording_tick_task(async, s.downgrade(), every.recording_tick)).detach();
  fg.spawn(editor_prewarm_task(async, s.downgrade(), every.editor_prewarm)).detach();
  if (s.read(app)->settings.general.auto_check_updates)
    fg.spawn(update_check_task(async, s.downgrade(), every.update_check)).detach();
  fg.spawn(heartbeat_task(async, s.downgrade(), every.heartbeat)).detach();
}

}  // namespace pivra::lib
