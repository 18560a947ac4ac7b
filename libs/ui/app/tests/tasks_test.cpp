// The background tasks: what each status-item command does, hotkeys and
// chords of one cycle, the URL queue, the update check and the heartbeat.

#include <cstdlib>
#include <regex>
#include <thread>

#include "base/diag.h"
#include "base/testing/private_bus.h"
#include "base/testing/scoped_env.h"
#include "base/testing/wait_for.h"
#include "base/testing/wakeups.h"
#include "capture/backends/backend.h"
#include "capture/wayland/testing/fake_portal.h"
#include "i18n/manager.h"
#include "ui/app/shortcuts.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tasks.h"
#include "ui/app/actions.h"
#include "ui/app/tests/app_harness.h"

namespace pivra::lib::testing {
namespace {

using namespace std::chrono_literals;
using state::AppState;
using state::RecordingPhase;

TEST(TasksTest, TrayCommandsOpenTheirWindows) {
  const std::vector<std::pair<TrayCommand, std::vector<std::string>>> cases{
      {TrayCommand::Record, {"record bar"}},
      {TrayCommand::ShowBar, {"record bar"}},
      {TrayCommand::Home, {"home"}},
      {TrayCommand::Settings, {"settings"}},
      {TrayCommand::Permissions, {"permissions"}},  // never the launch variant
      {TrayCommand::ShotArea, {"shot hotkey 0"}},
      {TrayCommand::ShotFullscreen, {"shot hotkey 1"}},
      {TrayCommand::ShotWindow, {"shot hotkey 2"}},
      {TrayCommand::ShotPrevious, {"shot hotkey 3"}},
      {TrayCommand::ShotScrolling, {"shot hotkey 4"}},
      {TrayCommand::ShotHistory, {"shot history"}},
      {static_cast<TrayCommand>(13), {}},  // no such command: nothing
      // Idle: no save, but the recording's side windows close all the same.
      {TrayCommand::Stop, {"close area guide", "close camera pip", "close speaker notes"}},
  };
  for (const auto& [command, calls] : cases) {
    SCOPED_TRACE(static_cast<int>(command));
    AppHarness h;
    h.start();
    h.ops->calls.clear();
    carry_out_tray_command(h.app, static_cast<std::uint8_t>(command));
    EXPECT_EQ(h.ops->calls, calls);
    EXPECT_EQ(h.read().phase, RecordingPhase::Idle);
  }
}

TEST(TasksTest, TrayStopFoldsTheRunningStretchOnlyWhileRecording) {
  struct Case {
    const char* name;
    bool pause_first;
    std::uint64_t elapsed;
  };
  for (const Case& c : {Case{"recording", false, 2500}, Case{"paused", true, 0}}) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.start();
    ASSERT_TRUE(h.record());
    if (c.pause_first) carry_out_tray_command(h.app, static_cast<std::uint8_t>(TrayCommand::Pause));
    EXPECT_EQ(h.read().phase, c.pause_first ? RecordingPhase::Paused : RecordingPhase::Recording);
    h.desktop->advance(2500ms);
    carry_out_tray_command(h.app, static_cast<std::uint8_t>(TrayCommand::Stop));
    EXPECT_EQ(h.read().elapsed_ms, c.elapsed);
    EXPECT_NE(h.read().phase, RecordingPhase::Recording) << "the save began";
    EXPECT_NE(h.read().phase, RecordingPhase::Paused);
    EXPECT_TRUE(h.ops->saw("close speaker notes"));
  }
}

TEST(TasksTest, TrayStopLeavesAStartUnderWayAlone) {
  AppHarness h;
  h.start();
  (void)h.state.update(h.app, [](AppState& s, gui::Context<AppState>&) {
    s.phase = RecordingPhase::Starting;
    s.busy = true;
  });
  carry_out_tray_command(h.app, static_cast<std::uint8_t>(TrayCommand::Stop));
  EXPECT_EQ(h.read().phase, RecordingPhase::Starting);
  EXPECT_TRUE(h.read().busy);
  EXPECT_FALSE(h.read().cancel_requested);
  EXPECT_TRUE(h.ops->saw("close camera pip"));
}

TEST(TasksTest, HotkeyTaskDispatchesOneCyclesCodesInOrderAndKeepsTheLastChord) {
  AppHarness h;
  h.start();
  auto actions = std::make_shared<capture::Channel<std::uint8_t>>();
  auto captured = std::make_shared<capture::Channel<std::string>>();
  h.app.set_global(HotkeySlot{nullptr, actions, captured});
  (void)h.state.update(h.app, [](AppState& s, gui::Context<AppState>&) {
    s.hotkey_capture_id = 7;
    s.hotkey_captured_chord = "old";
  });
  // Queued before the first cycle: all of it lands in one.
  actions->send(4);
  actions->send(1);
  for (const char* chord : {"cmd-1", "cmd-2", "double-shift"}) captured->send(chord);
  spawn_background_tasks(h.app, {}, TaskIntervals{.update_check = 1h});
  std::vector<std::string> shots;
  ASSERT_TRUE(h.app.run_until(
      [&] {
        shots.clear();
        std::copy_if(h.ops->calls.begin(), h.ops->calls.end(), std::back_inserter(shots),
                     [](const std::string& c) { return c.starts_with("shot hotkey"); });
        return shots.size() >= 2;
      }, 30s));
  EXPECT_EQ(shots, (std::vector<std::string>{"shot hotkey 4", "shot hotkey 1"}));
  EXPECT_EQ(h.read().hotkey_captured_chord, std::optional<std::string>("double-shift"));

  // While no chord is expected a captured one changes nothing.
  (void)h.state.update(h.app, [](AppState& s, gui::Context<AppState>&) { s.hotkey_capture_id = 0; });
  captured->send("cmd-9");
  h.app.run_until([] { return false; }, 300ms);
  EXPECT_EQ(h.read().hotkey_captured_chord, std::optional<std::string>("double-shift"));
}

TEST(TasksTest, UrlTaskHandlesQueuedUrlsInArrivalOrder) {
  AppHarness h;
  h.start();
  auto [tx, rx] = base::channel<std::string>();
  tx.send("cobrune:open-home");
  tx.send("cobrune:open-history");
  spawn_background_tasks(h.app, TaskSources{std::move(rx), {}}, TaskIntervals{.update_check = 1h});
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("shot history"); }, 30s));
  const auto home = std::find(h.ops->calls.begin(), h.ops->calls.end(), "home");
  EXPECT_LT(home, std::find(h.ops->calls.begin(), h.ops->calls.end(), "shot history"));
  // The queue's senders gone: the task goes on (a later URL still counts when one comes).
  tx.reset();
  h.app.run_until([] { return false; }, 150ms);
}

struct CheckProbe {
  std::mutex mutex;
  std::vector<UpdateCheckRequest> requests;
  bool offer = false;
};

void install_check(AppHarness& h, const std::shared_ptr<CheckProbe>& probe) {
  h.app.set_global(UpdateCheckSlot{[probe](const UpdateCheckRequest& r) {
    std::lock_guard lock(probe->mutex);
    probe->requests.push_back(r);
    return probe->offer;
  }});
}

std::size_t checks(const std::shared_ptr<CheckProbe>& p) {
  std::lock_guard lock(p->mutex);
  return p->requests.size();
}

TEST(TasksTest, UpdateCheckWaitsItsFifteenSeconds) {
  AppHarness h;
  h.start();
  auto probe = std::make_shared<CheckProbe>();
  install_check(h, probe);
  spawn_background_tasks(h.app, {});
  // The other tasks run meanwhile (the prewarm after 32 ms).
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("prewarm editor"); }, 30s));
  h.app.run_until([] { return false; }, 1s);
  EXPECT_EQ(checks(probe), 0u);
  EXPECT_TRUE(h.read().settings.general.installation_id.empty());
}

TEST(TasksTest, UpdateCheckGivesTheInstallationAnIdOnceAndOpensTheUpdaterOnAnOffer) {
  struct Case {
    const char* name;
    std::string id;
    std::string proxy_host;
    bool offer;
    std::optional<std::string> proxy;
  };
  const std::vector<Case> cases{
      {"first check", "", "", true, std::nullopt},
      {"id kept", "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "", false, std::nullopt},
      {"host of spaces", "x", "   ", false, std::nullopt},
      {"proxy", "x", "proxy.local", false, "http://proxy.local:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.desktop->stored.general.installation_id = c.id;
    h.start();
    (void)h.state.update(h.app, [&](AppState& s, gui::Context<AppState>&) {
      s.settings.advanced.proxy.kind = c.proxy_host.empty() ? settings::ProxyKind::off : settings::ProxyKind::http;
      s.settings.advanced.proxy.host = c.proxy_host;
      s.settings.advanced.proxy.port = 3128;
    });
    const int saves_before = h.desktop->saves;
    auto probe = std::make_shared<CheckProbe>();
    probe->offer = c.offer;
    install_check(h, probe);
    spawn_background_tasks(h.app, {}, TaskIntervals{.update_check = 20ms});
    ASSERT_TRUE(h.app.run_until([&] { return checks(probe) == 1; }, 30s));
    h.app.run_until([] { return false; }, 100ms);
    const UpdateCheckRequest r = probe->requests.front();
    EXPECT_EQ(r.manifest_url, update_manifest_url());
    EXPECT_EQ(r.app_name, "Cobrune");
    EXPECT_EQ(r.proxy, c.proxy);
    EXPECT_EQ(r.installation_id, h.read().settings.general.installation_id);
    if (c.id.empty()) {
      EXPECT_TRUE(std::regex_match(r.installation_id,
                                   std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
      EXPECT_EQ(h.desktop->stored.general.installation_id, r.installation_id) << "persisted";
    } else {
      EXPECT_EQ(r.installation_id, c.id);
      EXPECT_EQ(h.desktop->saves, saves_before) << "nothing to save";
    }
    EXPECT_EQ(h.ops->saw("updater"), c.offer);
  }
}

TEST(TasksTest, HeartbeatCountsFromOneWithThePhase) {
  AppHarness h;
  h.start();
  spawn_background_tasks(h.app, {}, TaskIntervals{.update_check = 1h, .heartbeat = 40ms});
  auto logged = [](std::string_view line) {
    const auto lines = diag::breadcrumbs();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(line) != l.npos; });
  };
  ASSERT_TRUE(h.app.run_until([&] { return logged("heartbeat #2 phase=Idle"); }, 30s));
  // The first was #1: its own line, or the one the second took the place of.
  EXPECT_TRUE(logged("heartbeat #1 phase=Idle") || logged("heartbeat #2 phase=Idle (2 in a row since +"));
  EXPECT_EQ(heartbeat_line(3, RecordingPhase::Recording), "heartbeat #3 phase=Recording");
}

// The low-storage warning of an idle application goes once space is freed
// (by a file manager, another program), and follows the figures while it
// stays; nothing looks while there is no warning.
TEST(TasksTest, AnIdleDiskWarningFollowsTheFreeSpace) {
  AppHarness h;
  h.desktop->free = 200ull << 20;
  h.start();
  ASSERT_TRUE(h.read().disk_warning);
  const std::string low = h.read().disk_warning->free;
  spawn_background_tasks(h.app, {}, TaskIntervals{.update_check = 1h, .disk_recheck = 20ms});
  h.desktop->free = 250ull << 20;
  EXPECT_TRUE(h.app.run_until([&] { return h.read().disk_warning && h.read().disk_warning->free != low; }, 30s));
  h.desktop->free = 100ull << 30;
  EXPECT_TRUE(h.app.run_until([&] { return !h.read().disk_warning; }, 30s)) << "the banner goes";
}

// With nothing arriving the tasks sleep: the UI thread is not woken on a
// timer (it used to be, some 47 times a second, by the polls of the URL,
// hotkey, status-item and recording-tick tasks).
TEST(TasksTest, AnIdleApplicationDoesNotWakeUp) {
  AppHarness h;
  h.start();
  auto [tx, rx] = base::channel<std::string>();
  spawn_background_tasks(h.app, TaskSources{std::move(rx), std::move(h.tray_commands)},
                         TaskIntervals{.update_check = 1h});
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("prewarm editor"); }, 30s));
  h.app.run_until([] { return false; }, 200ms);  // the start-up's own work done
  const long before = pivra::testing::wakeups_of_this_thread();
  h.app.run_for(1s);
  EXPECT_LE(pivra::testing::wakeups_of_this_thread() - before, 4);

  // Asleep, yet at once for what comes: a URL from another thread, a tray command.
  std::thread([tx = std::move(tx)] { tx.send("cobrune:open-home"); }).join();
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("home"); }, 30s));
  send_tray_command(h.app, TrayCommand::Settings);
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("settings"); }, 30s));
}

// Stop, pause, cancel and restart act from any program while a recording
// is under way: their chords join the global table then, and their numbers
// run the same actions as the key bindings.
TEST(TasksTest, RecordingChordsAreGlobalWhileATakeIsUnderWay) {
  settings::Settings s;
  const auto shots = windows::shot_hotkey_bindings(s);
  EXPECT_EQ(global_hotkey_bindings(s, false), shots);
  auto recording = shots;
  recording.emplace_back("cmd-shift-r", static_cast<std::uint8_t>(RecordingHotkey::Stop));
  recording.emplace_back("ctrl-shift-p", static_cast<std::uint8_t>(RecordingHotkey::Pause));
  recording.emplace_back("cmd-shift-backspace", static_cast<std::uint8_t>(RecordingHotkey::Cancel));
  recording.emplace_back("cmd-shift-n", static_cast<std::uint8_t>(RecordingHotkey::Restart));
  EXPECT_EQ(global_hotkey_bindings(s, true), recording);
  s.shortcuts.recording.pause = " ";
  EXPECT_EQ(global_hotkey_bindings(s, true).size(), recording.size() - 1) << "an empty chord is left out";

  // No X server for the interceptor: it must not grab keys of the shared
  // test display, and it holds its table all the same.
  ScopedNoDisplay no_display;
  AppHarness h;
  h.start();
  start_shot_hotkeys(h.app);
  spawn_background_tasks(h.app, TaskSources{{}, std::move(h.tray_commands)}, TaskIntervals{.update_check = 1h});
  auto registered = [&](RecordingHotkey code) {
    const auto table = h.app.try_global<HotkeySlot>()->hotkeys->bindings();
    return std::any_of(table.begin(), table.end(),
                       [&](const capture::HotkeyBinding& b) { return b.action == static_cast<std::uint8_t>(code); });
  };
  EXPECT_FALSE(registered(RecordingHotkey::Stop));
  // No thread to fail and be revived every second.
  EXPECT_FALSE(h.app.try_global<HotkeySlot>()->hotkeys->needs_revival());
  ASSERT_TRUE(h.record());
  ASSERT_TRUE(h.app.run_until([&] { return registered(RecordingHotkey::Stop); }, 30s)) << "registered at the start";

  auto actions = h.app.try_global<HotkeySlot>()->actions;
  actions->send(static_cast<std::uint8_t>(RecordingHotkey::Pause));
  ASSERT_TRUE(h.wait([](const AppState& st) { return st.phase == RecordingPhase::Paused; }));
  h.app.run_until([] { return false; }, 100ms);  // past the 80 ms in which a second press is one press
  actions->send(static_cast<std::uint8_t>(RecordingHotkey::Stop));
  ASSERT_TRUE(h.wait([](const AppState& st) { return st.phase == RecordingPhase::Idle; }, 10s));
  ASSERT_TRUE(h.app.run_until([&] { return !registered(RecordingHotkey::Stop); }, 30s)) << "gone once it ended";
}

// Where the desktop binds the shortcuts (Wayland's portal, played by a fake
// on a bus of the test's own), the whole set is bound once under the menus'
// names and kept: takes start and end, the hotkeys are suspended for a
// capture and resumed, and no new session asks the desktop; a recording's
// press while none runs does nothing. A changed chord binds anew, the old
// session closed.
// A desktop without an X server whose portal binds the shortcuts, played by
// a fake on a bus of the test's own; the application's hotkeys started on it.
struct PortalDesktop {
  pivra::testing::PrivateBus bus;
  pivra::testing::ScopedEnv session_bus{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  capture::testing::FakeShortcutsPortal fake;
  AppHarness h;

  explicit PortalDesktop(capture::testing::FakeShortcutsPortal::Options options = {})
      : fake(bus.address(), options) {
    h.start();
    set_shortcut_binder(h.app, capture::backend::of(capture::backend::Kind::Wayland).bind_shortcuts);
    start_shot_hotkeys(h.app, capture::DesktopSession::None);
    spawn_background_tasks(h.app, TaskSources{{}, std::move(h.tray_commands)}, TaskIntervals{.update_check = 1h});
  }

  // Whether the application's state comes to say `state` of the binding.
  bool reaches(capture::ShortcutsBound state) {
    return h.wait([state](const AppState& st) { return st.desktop_shortcuts == state; });
  }
};

TEST(TasksTest, TheDesktopBindsEveryGlobalChordOnceAndKeepsThem) {
  PortalDesktop desktop;
  ASSERT_TRUE(desktop.bus.up() && desktop.fake.named());
  auto& h = desktop.h;
  auto& fake = desktop.fake;
  ASSERT_TRUE(desktop.reaches(capture::ShortcutsBound::Bound));
  using Bound = capture::testing::FakeShortcutsPortal::Bound;
  const auto bound = fake.bound();
  ASSERT_EQ(bound.size(), 10u) << "six screenshot chords (Translate has none) and four of a recording";
  EXPECT_EQ(bound.front(), (Bound{"0", manager::t("shot-menu-area"), "CTRL+SHIFT+4"}));
  EXPECT_EQ(bound[6], (Bound{"16", manager::t("common-stop-recording"), "CTRL+SHIFT+r"}));
  EXPECT_EQ(bound.back(), (Bound{"19", manager::t("common-restart"), "CTRL+SHIFT+n"}));

  // Stop while nothing records: dropped (the shot after it shows it was handled).
  fake.press("16");
  fake.press("1");
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("shot hotkey 1"); }, 30s));
  EXPECT_FALSE(h.ops->saw("close speaker notes")) << "no stop ran";
  for (int take = 0; take < 2; ++take) {
    SCOPED_TRACE(take);
    ASSERT_TRUE(h.record());
    fake.press("16");
    ASSERT_TRUE(h.wait([](const AppState& st) { return st.phase == RecordingPhase::Idle; }, 30s));
  }
  suspend_shortcuts(h.app);
  apply_shortcuts(h.app);
  EXPECT_EQ(fake.sessions(), 1);
  EXPECT_EQ(fake.binds(), 1);
  EXPECT_EQ(fake.closes(), 0);

  h.update([](AppState& st, auto&) { st.settings.shortcuts.screenshot.area = "shift-cmd-7"; });
  register_global_hotkeys(h.app);
  ASSERT_TRUE(pivra::testing::wait_for([&] { return fake.binds() == 2; }));
  EXPECT_EQ(fake.closes(), 1);
  EXPECT_EQ(fake.bound().front(), (Bound{"0", manager::t("shot-menu-area"), "CTRL+SHIFT+7"}));
  shut_down_shot_hotkeys(h.app);
  EXPECT_TRUE(pivra::testing::wait_for([&] { return fake.closes() == 2; }));
}

// What the desktop answered is what the settings read; where it declined,
// they say the shortcuts are not bound.
TEST(TasksTest, ADeclinedBindingIsNotTakenForBound) {
  PortalDesktop desktop({.bind_answer = 1});
  ASSERT_TRUE(desktop.bus.up() && desktop.fake.named());
  ASSERT_TRUE(desktop.reaches(capture::ShortcutsBound::Declined));
  shut_down_shot_hotkeys(desktop.h.app);
}

// A session the desktop closes leaves the chords unbound: the settings say
// so, and the next change of a chord asks for a new session, as after a
// refusal.
TEST(TasksTest, ASessionTheDesktopClosedIsSaidAndAChangedChordBindsAnew) {
  PortalDesktop desktop;
  ASSERT_TRUE(desktop.bus.up() && desktop.fake.named());
  auto& h = desktop.h;
  auto& fake = desktop.fake;
  ASSERT_TRUE(desktop.reaches(capture::ShortcutsBound::Bound));
  fake.close_session();
  ASSERT_TRUE(desktop.reaches(capture::ShortcutsBound::Closed)) << "still said to be bound";
  EXPECT_EQ(fake.sessions(), 1);

  h.update([](AppState& st, auto&) { st.settings.shortcuts.screenshot.area = "shift-cmd-7"; });
  register_global_hotkeys(h.app);
  ASSERT_TRUE(desktop.reaches(capture::ShortcutsBound::Bound));
  EXPECT_EQ(fake.sessions(), 2);
  fake.press("1");
  EXPECT_TRUE(h.app.run_until([&] { return h.ops->saw("shot hotkey 1"); }, 30s)) << "the new session's chords act";
  shut_down_shot_hotkeys(h.app);
}

// One press that arrives twice (the global hotkey could only listen while
// a window of ours had focus, so the key binding saw it too) acts once.
TEST(TasksTest, ARecordingChordSeenByTheHotkeyAndTheKeyBindingActsOnce) {
  AppHarness h;
  h.start();
  ASSERT_TRUE(h.record());
  hotkey_cycle(h.app, {static_cast<std::uint8_t>(RecordingHotkey::Pause)}, std::nullopt);
  ASSERT_TRUE(h.dispatch(PauseRecording{}));
  EXPECT_EQ(h.read().phase, RecordingPhase::Paused);
}

}  // namespace
}  // namespace pivra::lib::testing
