// The recording state machine against a scripted capture: countdown, source
// checks, pauses, saves, restarts and discards.

#include <fstream>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/library/recovery.h"
#include "ui/state/tests/fakes.h"
#include "ui/x11_win/quit.h"

namespace pivra::state {
namespace {

using namespace fakes;
using Cmd = live::LiveCommandKind;
using Phase = RecordingPhase;
using settings::CaptureSourceKind;
using settings::SysAudioMode;
namespace fs = std::filesystem;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// The folder of the take `session` records, with its movie on disk.
fs::path take_on_disk(const FakeSession& session) {
  const fs::path bundle = session.request.bundle;
  fs::create_directories(bundle);
  touch(bundle / "screen.mov");
  return bundle;
}

// ---------------------------------------------------------------- countdown

struct CountdownStep {
  int advance_ms;
  Phase phase;
  int left;
};

TEST(RecordingControlTest, CountdownStepsOncePerWholeSecondThenStarts) {
  struct Case {
    std::uint8_t secs;
    std::vector<CountdownStep> steps;
  };
  const std::vector<Case> cases{
      {3,
       {{0, Phase::Countdown, 3},
        {999, Phase::Countdown, 3},
        {1, Phase::Countdown, 2},  // 1 s after the start
        {500, Phase::Countdown, 2},
        {500, Phase::Countdown, 1},  // one whole second after the previous step
        {999, Phase::Countdown, 1},
        {1, Phase::Starting, 0}}},  // the third step starts the capture
      {1, {{0, Phase::Countdown, 1}, {1000, Phase::Starting, 0}}},
      // A late tick starts the next second from itself, not from the schedule.
      {2, {{1700, Phase::Countdown, 1}, {400, Phase::Countdown, 1}, {600, Phase::Starting, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.secs));
    Harness h;
    h.desktop->stored.recording.countdown_secs = c.secs;
    h.build();
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
    EXPECT_TRUE(h.journal->has("stage apply"));  // a display source is staged during the countdown
    EXPECT_TRUE(h.windows->saw(WindowStep::SwitchToRecordBar));
    for (const auto& step : c.steps) {
      h.desktop->advance(std::chrono::milliseconds(step.advance_ms));
      h.update([](AppState& s, gui::Context<AppState>& cx) { s.tick_recording(cx); });
      EXPECT_EQ(h.read().phase, step.phase) << step.advance_ms;
      EXPECT_EQ(h.read().countdown_left, step.left) << step.advance_ms;
    }
    EXPECT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Recording; }));
    ASSERT_EQ(h.backend->requests().size(), 1u);
    // The countdown had the recorder make ahead what the start would wait
    // for (the encoder's trial on a first take), for the same target.
    EXPECT_TRUE(h.app.run_until([&] { return !h.backend->prepared().empty(); }, 30s));
    const auto prepared = h.backend->prepared();
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].target, h.backend->requests()[0].target);
    EXPECT_EQ(prepared[0].screen, h.backend->requests()[0].screen);
    // Its audio streams too: the tracks the take has are the ones opened ahead.
    EXPECT_EQ(prepared[0].mic, h.backend->requests()[0].mic);
    EXPECT_EQ(prepared[0].sys_audio, h.backend->requests()[0].sys_audio);
    EXPECT_EQ(h.backend->unprepared(), 0);
  }
}

TEST(RecordingControlTest, CancelledCountdownReturnsToIdleAndRestoresTheDesktop) {
  Harness h;
  h.desktop->stored.recording.countdown_secs = 3;
  h.build();
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
  h.desktop->advance(1500ms);
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.tick_recording(cx);
    s.cancel_countdown(cx);
  });
  EXPECT_EQ(h.read().phase, Phase::Idle);
  EXPECT_FALSE(h.read().countdown_anchor);
  EXPECT_TRUE(h.journal->has("stage restore (background)"));
  h.desktop->advance(5s);
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.tick_recording(cx); });
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_TRUE(h.backend->requests().empty());
  EXPECT_EQ(h.windows->steps.back(), WindowStep::SwitchToCaptureControlBar);
  // What the countdown opened ahead (the microphone's stream) is let go.
  EXPECT_TRUE(h.app.run_until([&] { return h.backend->unprepared() == 1; }, 5s));
}

// ---------------------------------------------------------------- sources

TEST(RecordingControlTest, SourceChecksTellWhatIsMissingOrStartTheRightTarget) {
  using capture::PermissionState;
  struct Case {
    const char* name;
    std::function<void(settings::Settings&, FakeDesktop&)> setup;
    const char* notice;                          // message id, or none when it starts
    std::optional<capture::CaptureTarget> target;  // when it starts
    bool screen = true, mic = false, camera = false;
  };
  const std::vector<Case> cases{
      {"nothing to record",
       [](auto& s, auto&) { s.recording.screen = false; }, "error-select-a-track", {}},
      {"device without camera permission",
       [](auto& s, auto& d) {
         s.last_source = CaptureSourceKind::ios_device;
         s.last_ios_device = "dev1";
         d.fast.camera = PermissionState::Denied;
       },
       "error-camera-for-ios", {}},
      {"device not chosen",
       [](auto& s, auto&) { s.last_source = CaptureSourceKind::ios_device; }, "error-select-ios", {}},
      {"window not chosen",
       [](auto& s, auto&) { s.last_source = CaptureSourceKind::window; }, "error-select-window", {}},
      {"area not drawn",
       [](auto& s, auto&) { s.last_source = CaptureSourceKind::area; }, "error-select-area", {}},
      {"camera only, area source without an area: display 0",
       [](auto& s, auto&) {
         s.recording.screen = false;
         s.recording.camera = true;
         s.last_source = CaptureSourceKind::area;
       },
       nullptr, capture::DisplaySource{0}, false, false, true},
      {"microphone only, window source, nothing under the pointer: display 0",
       [](auto& s, auto&) {
         s.recording.screen = false;
         s.recording.mic = true;
         s.last_source = CaptureSourceKind::window;
       },
       nullptr, capture::DisplaySource{0}, false, true, false},
      {"stored window closed, one under the pointer",
       [](auto& s, auto& d) {
         s.last_source = CaptureSourceKind::window;
         s.last_window = 0x400001;
         d.under_cursor = 0x600002;
       },
       nullptr, capture::WindowSource{0x600002}},
      {"stored window closed, none under the pointer: the stored one is asked for",
       [](auto& s, auto&) {
         s.last_source = CaptureSourceKind::window;
         s.last_window = 0x400001;
       },
       nullptr, capture::WindowSource{0x400001}},
      {"second display", [](auto& s, auto&) { s.last_display = 1; }, nullptr, capture::DisplaySource{1}},
      {"area", [](auto& s, auto&) {
         s.last_source = CaptureSourceKind::area;
         s.last_area = settings::CaptureArea{-10, 20, 640, 480};
       },
       nullptr, capture::AreaSource{-10, 20, 640, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.setup(h.desktop->stored, *h.desktop);
    h.build();
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
    if (c.notice) {
      EXPECT_EQ(h.read().notice, manager::t(c.notice));
      EXPECT_EQ(h.read().phase, Phase::Idle);
      EXPECT_TRUE(h.windows->steps.empty());
      continue;
    }
    ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Recording; }));
    const auto requests = h.backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, *c.target);
    EXPECT_EQ(requests[0].screen, c.screen);
    EXPECT_EQ(requests[0].mic, c.mic);
    EXPECT_EQ(requests[0].camera, c.camera);
    EXPECT_FALSE(requests[0].keep_title);
    EXPECT_EQ(requests[0].bundle.parent_path(), h.dir.path());
    EXPECT_FALSE(h.read().notice);
  }
}

// Screen capture not granted yet: a start goes on only where the capture
// start asks the user itself (the desktop's screen-sharing dialog, whose
// answer is the permission); elsewhere it stays idle. System audio goes
// with the picture it rides on.
TEST(RecordingControlTest, AStartWithoutAGrantGoesOnWhereTheCaptureAsks) {
  using capture::PermissionState;
  struct Case {
    PermissionState screen;
    bool start_asks;
    bool starts;
  };
  const Case cases[] = {
      {PermissionState::NotDetermined, true, true},
      {PermissionState::Denied, true, true},  // declined once: the dialog asks again
      {PermissionState::NotDetermined, false, false},
      {PermissionState::Denied, false, false},
      {PermissionState::Granted, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("screen={} asks={}", int(c.screen), c.start_asks));
    Harness h;
    h.desktop->fast.screen_recording = h.desktop->full.screen_recording = c.screen;
    h.desktop->start_asks = c.start_asks;
    h.desktop->stored.recording.sys_audio_mode = SysAudioMode::all_apps;
    h.build();
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
    if (!c.starts) {
      EXPECT_EQ(h.read().phase, Phase::Idle);
      EXPECT_TRUE(h.backend->requests().empty());
      continue;
    }
    ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Recording; }));
    const auto requests = h.backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, capture::CaptureTarget{capture::DisplaySource{0}});
    EXPECT_TRUE(requests[0].sys_audio);
  }
}

TEST(RecordingControlTest, BeginRecordingWithoutAnAreaSaysSelectTarget) {
  Harness h;
  h.desktop->stored.last_source = CaptureSourceKind::area;
  h.build();
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.begin_recording(cx); });
  EXPECT_EQ(h.read().notice, manager::t("error-select-target"));
  EXPECT_EQ(h.read().phase, Phase::Idle);
  EXPECT_TRUE(h.backend->requests().empty());
}

TEST(RecordingControlTest, CameraDeviceTextPicksTheIndex) {
  const std::vector<capture::CameraDevice> cameras{{"front", "Front", 1}, {"-2", "Odd", 3}, {"4294967296", "Big", 4}};
  const std::vector<std::pair<std::optional<std::string>, std::uint32_t>> cases{
      {std::nullopt, 0}, {"", 0}, {"+2", 2}, {"7", 7}, {"-2", 3}, {"front", 1}, {"4294967296", 4},
      {"4294967295", 4294967295u}, {"unknown", 0}, {"+", 0}};
  for (const auto& [text, index] : cases) {
    int listed = 0;
    EXPECT_EQ(camera_index_for(text, [&] {
                ++listed;
                return cameras;
              }),
              index)
        << text.value_or("(none)");
  }
}

// ---------------------------------------------------------------- pauses and time

TEST(RecordingControlTest, PausesFoldTheRunningStretchIntoTheElapsedTime) {
  Harness h;
  auto session = h.record();
  ASSERT_TRUE(session);
  auto pause = [&] { h.update([](AppState& s, gui::Context<AppState>&) { s.toggle_pause(); }); };
  struct Step {
    int advance_ms;
    bool toggle;
    Phase phase;
    std::uint64_t elapsed_ms;
    const char* clock;
  };
  const std::vector<Step> steps{
      {1500, false, Phase::Recording, 0, "00:01"},
      {0, true, Phase::Paused, 1500, "00:01"},     // pause folds 1.5 s
      {7000, false, Phase::Paused, 1500, "00:01"}, // paused time does not count
      {0, true, Phase::Recording, 1500, "00:01"},  // resume
      {58600, false, Phase::Recording, 1500, "01:00"},
      {0, true, Phase::Paused, 60100, "01:00"},
  };
  for (const auto& step : steps) {
    h.desktop->advance(std::chrono::milliseconds(step.advance_ms));
    if (step.toggle) pause();
    EXPECT_EQ(h.read().phase, step.phase);
    EXPECT_EQ(h.read().elapsed_ms, step.elapsed_ms);
    EXPECT_EQ(h.read().format_elapsed(), step.clock);
  }
  EXPECT_EQ(session->command_kinds(), (std::vector<Cmd>{Cmd::Pause, Cmd::Resume, Cmd::Pause}));
  EXPECT_FALSE(h.read().segment_anchor);

  // A clock behind the anchor adds nothing.
  pause();
  h.desktop->advance(-10s);
  pause();
  EXPECT_EQ(h.read().elapsed_ms, 60100u);
}

TEST(RecordingControlTest, ElapsedClockText) {
  const std::vector<std::pair<std::uint64_t, const char*>> cases{
      {0, "00:00"},         {425'000, "07:05"},     {59'999, "00:59"},          {3'599'999, "59:59"},
      {3'600'000, "1:00:00"}, {36'000'000, "10:00:00"}, {UINT64_MAX, "5124095576030:25:51"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_clock(ms), text) << ms;
}

// ---------------------------------------------------------------- save

TEST(RecordingControlTest, StopReasonFromTheCaptureSavesTheTake) {
  Harness h;
  h.desktop->stored.quick_export.show_widget_after_record = false;  // the editor opens
  auto session = h.record();
  ASSERT_TRUE(session);
  EXPECT_EQ(x11_win::quit_holds(), 1);  // a quit now waits for the take
  const fs::path bundle = session->request.bundle;
  live::LiveTelemetry t;
  t.bytes = 777;
  t.fps = 59.5f;
  t.error = "iOS device disconnected; saving captured video";
  session->set_telemetry(t);
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.tick_recording(cx); });
  EXPECT_EQ(h.read().phase, Phase::Saving);
  EXPECT_EQ(h.read().notice, *t.error);
  EXPECT_EQ(h.read().live_bytes, 777u);
  EXPECT_TRUE(h.journal->has("stage restore (background)"));

  ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle && s.last_take; }));
  EXPECT_EQ(session->command_kinds(), std::vector<Cmd>{Cmd::Stop});
  EXPECT_EQ(session->stops(), 1);
  const AppState& s = h.read();
  EXPECT_EQ(s.last_bundle, bundle);
  EXPECT_EQ(s.last_take->duration_ms, 2500u);
  EXPECT_EQ(h.desktop->stored.last_bundle, bundle);  // persisted
  EXPECT_TRUE(s.saving);                              // until the next start
  EXPECT_FALSE(s.notice);
  EXPECT_FALSE(s.live);
  EXPECT_EQ(x11_win::quit_holds(), 0);
  h.app.run_until([&] { return h.windows->saw(WindowStep::PresentEditor); }, 1s);
  EXPECT_TRUE(h.windows->saw(WindowStep::PresentEditor));
  EXPECT_EQ(h.windows->menus, 1);
}

// A take that a failure ended keeps what was written: it opens in the
// editor, which is to say where it stopped and that it was kept.
TEST(RecordingControlTest, ATakeAFailureEndedIsKeptAndOpensWithWhereItStopped) {
  struct Case {
    live::TakeStop why;
    std::string notice;
  };
  using Cause = live::TakeStop::Cause;
  const Case cases[] = {
      {{"not enough disk space: need 8.0 KB, 4.0 KB available", Cause::disk_full},
       "The disk is full: the recording was stopped at 00:19 and kept"},
      {{"the sound server went away", Cause::failure},
       "The recording was stopped at 00:19 and kept: the sound server went away"},
      {{manager::translate("error-sharing-ended"), Cause::sharing_ended},
       "The screen sharing ended: the recording was stopped at 00:19 and kept"},
      {{manager::translate("error-window-closed"), Cause::window_closed},
       "The recorded window closed: the recording was stopped at 00:19 and kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why.text);
    Harness h;
    auto session = h.record();
    ASSERT_TRUE(session);
    const fs::path bundle = session->request.bundle;
    session->stop_early(c.why);
    live::LiveTelemetry t;
    t.error = c.why.text;
    session->set_telemetry(t);
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.tick_recording(cx); });
    EXPECT_EQ(h.read().notice, c.why.text);  // the bar says it as the take stops
    ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle && s.last_take; }));
    const AppState& s = h.read();
    EXPECT_EQ(s.last_take->duration_ms, 19'400u);
    EXPECT_EQ(s.last_bundle, bundle);
    ASSERT_TRUE(s.take_notice);
    EXPECT_EQ(s.take_notice->bundle, bundle);
    EXPECT_EQ(s.take_notice->text, c.notice);
    // With the quick-export widget on (as here), begin_save left the record
    // bar up for it: the editor opens the way that puts the bar away first.
    ASSERT_TRUE(h.read().settings.quick_export.show_widget_after_record);
    h.app.run_until([&] { return h.windows->saw(WindowStep::OpenEditor); }, 1s);
    EXPECT_TRUE(h.windows->saw(WindowStep::OpenEditor)) << "the editor presented with the record bar left over it";
    EXPECT_FALSE(h.windows->saw(WindowStep::AbandonEditorLoading));
    EXPECT_FALSE(h.windows->saw(WindowStep::ShowQuickExport)) << "not the quick export, which would not say it";
  }
}

// "Show Quick Export" on: the saved take brings up the quick-export widget
// and the capture bar; the editor neither loads nor comes to the front.
TEST(RecordingControlTest, ASavedTakeShowsTheQuickExportWhenTheSettingsAskForIt) {
  Harness h;
  h.desktop->stored.quick_export.show_widget_after_record = true;
  auto session = h.record();
  ASSERT_TRUE(session);
  const fs::path bundle = session->request.bundle;
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.begin_save(cx); });
  ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle && s.last_take; }));
  h.app.run_until([&] { return h.windows->saw(WindowStep::ShowQuickExport); }, 1s);
  EXPECT_TRUE(h.windows->saw(WindowStep::ShowQuickExport));
  EXPECT_TRUE(h.windows->saw(WindowStep::SwitchToCaptureControlBar));
  EXPECT_FALSE(h.windows->saw(WindowStep::RevealEditorLoading));
  EXPECT_FALSE(h.windows->saw(WindowStep::PresentEditor));
  EXPECT_EQ(h.read().last_bundle, bundle);
  EXPECT_FALSE(h.read().saving) << "the capture bar is back";
}

// Every way a take starts closes the quick-export card a take before left
// up (it would be in the new take and stay up under that take's card):
// started at once, when a countdown begins, restarted from the record bar,
// discarded and started again.
TEST(RecordingControlTest, EveryStartOfATakeClosesTheQuickExportCardLeftUp) {
  struct Case {
    const char* name;
    int countdown_secs;
    bool record_first;
    std::function<void(AppState&, gui::Context<AppState>&)> start;
  };
  const Case cases[] = {
      {"at once", 0, false, [](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); }},
      {"a countdown", 3, false, [](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); }},
      {"a restart", 0, true, [](AppState& s, gui::Context<AppState>& cx) { s.request_rerecord(cx); }},
      {"a discard and a new take", 0, true, [](AppState& s, gui::Context<AppState>& cx) { s.discard_recording(cx, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.desktop->stored.quick_export.show_widget_after_record = true;
    h.desktop->stored.recording.countdown_secs = c.countdown_secs;
    h.build();
    if (c.record_first) {
      ASSERT_TRUE(h.record());
    }
    h.windows->steps.clear();
    h.update([&](AppState& s, gui::Context<AppState>& cx) { c.start(s, cx); });
    EXPECT_TRUE(h.app.run_until([&] { return h.windows->saw(WindowStep::CloseQuickExports); }, 30s));
    if (c.countdown_secs > 0) {
      EXPECT_EQ(h.read().phase, Phase::Countdown) << "closed as the countdown begins";
    }
  }
}

TEST(RecordingControlTest, FailedSaveShowsTheStopErrorAndReturnsToTheBar) {
  Harness h;
  auto session = h.record();
  ASSERT_TRUE(session);
  session->fail_stop("capture thread panicked");
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.begin_save(cx); });
  ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle; }));
  EXPECT_EQ(h.read().notice, "capture thread panicked");
  EXPECT_EQ(x11_win::quit_holds(), 0);
  EXPECT_FALSE(h.read().saving);
  EXPECT_FALSE(h.read().last_take);
  h.app.run_until([&] { return h.windows->saw(WindowStep::SwitchToCaptureControlBar); }, 1s);
  EXPECT_TRUE(h.windows->saw(WindowStep::AbandonEditorLoading));
  EXPECT_FALSE(h.windows->saw(WindowStep::PresentEditor));
}

// ---------------------------------------------------------------- failed and cancelled starts

TEST(RecordingControlTest, FailedStartPutsTheDesktopBackBeforeTheErrorShows) {
  Harness h;
  h.desktop->stored.recording.countdown_secs = 1;
  h.build();
  h.backend->fail_next("no X server");
  struct Watcher {
    gui::Subscription notices;
  };
  auto watcher = h.app.new_entity<Watcher>([&](gui::Context<Watcher>& cx) {
    return Watcher{cx.observe(h.state, [&](Watcher&, gui::Entity<AppState> state, gui::Context<Watcher>& cx) {
      if (const AppState* s = state.read(cx.app()); s && s->notice) h.journal->add("notice " + *s->notice);
    })};
  });
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
  h.desktop->advance(1s);
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.tick_recording(cx); });
  ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle && s.notice; }));
  EXPECT_EQ(h.read().notice, "no X server");
  EXPECT_FALSE(h.read().busy);
  const auto lines = h.journal->read();
  const auto restore = std::find(lines.begin(), lines.end(), "stage restore");
  const auto notice = std::find(lines.begin(), lines.end(), "notice no X server");
  ASSERT_NE(restore, lines.end());
  ASSERT_NE(notice, lines.end());
  EXPECT_LT(restore, notice);
  h.app.run_until([&] { return h.windows->saw(WindowStep::SwitchToCaptureControlBar); }, 1s);
  EXPECT_TRUE(h.windows->saw(WindowStep::CloseAreaGuide));
}

TEST(RecordingControlTest, DiscardWhileStartingStopsTheCaptureThatComesUp) {
  Harness h;
  h.build();
  h.backend->hold(true);
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
  ASSERT_TRUE(h.app.run_until([&] { return h.backend->held_start_waiting(); }, 30s));
  EXPECT_EQ(h.read().phase, Phase::Starting);
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.discard_recording(cx, false);
    s.begin_recording(cx);  // busy: no second start
  });
  EXPECT_TRUE(h.read().cancel_requested);
  EXPECT_EQ(h.read().phase, Phase::Starting);
  h.backend->hold(false);
  ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle && !s.busy; }));
  ASSERT_EQ(h.backend->sessions().size(), 1u);
  auto session = h.backend->sessions()[0];
  ASSERT_TRUE(h.app.run_until([&] { return session->cancels() == 1; }, 30s));
  EXPECT_EQ(session->stops(), 0);
  EXPECT_FALSE(h.read().live);
  EXPECT_FALSE(h.read().cancel_requested);
  EXPECT_FALSE(h.read().current_bundle);
}

// ---------------------------------------------------------------- restart and discard

TEST(RecordingControlTest, RerecordClearsOnlyTheTakeAndCancellingItKeepsTheProject) {
  for (bool stop_fails : {false, true}) {
    SCOPED_TRACE(stop_fails);
    Harness h;
    auto first = h.record();
    ASSERT_TRUE(first);
    const fs::path bundle = first->request.bundle;
    fs::create_directories(bundle);
    touch(bundle / "name.json");
    touch(bundle / "screen.mov");
    touch(bundle / "session.json");
    if (stop_fails) first->fail_stop("stop failed");

    EXPECT_TRUE(h.update([](AppState& s, gui::Context<AppState>& cx) { return s.request_rerecord(cx); }));
    EXPECT_EQ(h.read().phase, Phase::Starting);
    ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Recording; }));
    const auto requests = h.backend->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].bundle, bundle);
    EXPECT_TRUE(requests[1].keep_title);
    EXPECT_TRUE(h.read().reuse_bundle);
    EXPECT_EQ(first->command_kinds(), std::vector<Cmd>{Cmd::Stop});
    EXPECT_TRUE(fs::exists(bundle / "name.json"));
    EXPECT_FALSE(fs::exists(bundle / "screen.mov"));
    EXPECT_FALSE(h.read().pending_bundle);

    auto second = h.backend->sessions().back();
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.discard_recording(cx, false); });
    EXPECT_EQ(h.read().phase, Phase::Idle);
    ASSERT_TRUE(h.app.run_until([&] { return second->cancels() == 1; }, 30s));
    EXPECT_EQ(second->stops(), 0);
    EXPECT_TRUE(fs::exists(bundle / "name.json"));  // the project is still there
  }
}

// A take cancelled mid-way is thrown away whole: until its folder is gone,
// the capture bar that comes back never offers it as an interrupted recording.
TEST(RecordingControlTest, ACancelledTakeIsNeverOfferedAsInterrupted) {
  Harness h;
  auto session = h.record();
  ASSERT_TRUE(session);
  // The take's folder as a running capture has it: its movie and its lock.
  const fs::path bundle = take_on_disk(*session);
  ASSERT_TRUE(recovery::write_recording_lock(bundle));
  session->hold_stop(true);  // the removal takes its time
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.discard_recording(cx, false);
    s.scan_incomplete_recordings();  // as the capture bar coming back does
  });
  EXPECT_EQ(h.read().phase, Phase::Idle);
  EXPECT_FALSE(h.read().incomplete);
  session->hold_stop(false);
  ASSERT_TRUE(h.wait([&](const AppState& s) { return !s.discarding_bundle && session->cancels() == 1; }));
}

TEST(RecordingControlTest, DiscardWithRestartStartsANewTake) {
  Harness h;
  auto first = h.record();
  ASSERT_TRUE(first);
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.discard_recording(cx, true); });
  ASSERT_TRUE(h.wait([&](const AppState& s) { return s.phase == Phase::Recording && h.backend->sessions().size() == 2; }));
  EXPECT_EQ(first->cancels(), 1);
  EXPECT_FALSE(h.backend->requests()[1].keep_title);
}

TEST(RecordingControlTest, DiscardDuringARestartEndsIt) {
  Harness h;
  auto first = h.record();
  ASSERT_TRUE(first);
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.request_rerecord(cx);
    s.discard_recording(cx, false);
  });
  ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle && !s.busy; }));
  h.app.run_until([] { return false; }, 50ms);
  EXPECT_EQ(h.backend->requests().size(), 1u);
  EXPECT_FALSE(h.read().pending_bundle);
}

TEST(RecordingControlTest, RemovingTheProjectForgetsItWhereItWasTheLastBundle) {
  Harness h;
  auto session = h.record();
  ASSERT_TRUE(session);
  const fs::path bundle = take_on_disk(*session);
  const fs::path other = h.dir.path() / "Other.cobrune";
  h.update([&](AppState& s, gui::Context<AppState>&) {
    s.settings.last_bundle = bundle.parent_path().string() + "//" + bundle.filename().string();
    s.last_bundle = other;
    s.last_take = LastTake{bundle};
  });
  EXPECT_TRUE(h.update([](AppState& s, gui::Context<AppState>& cx) { return s.request_discard_project(cx); }));
  EXPECT_EQ(h.read().phase, Phase::Starting);
  ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle && !s.busy; }));
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_FALSE(h.desktop->stored.last_bundle);
  EXPECT_EQ(h.read().last_bundle, other);
  EXPECT_FALSE(h.read().last_take);
  EXPECT_EQ(session->command_kinds(), std::vector<Cmd>{Cmd::Stop});
}

TEST(RecordingControlTest, ControlsOutsideARecordingChangeNothing) {
  Harness h;
  h.build();
  EXPECT_FALSE(h.update([](AppState& s, gui::Context<AppState>& cx) { return s.request_rerecord(cx); }));
  EXPECT_FALSE(h.update([](AppState& s, gui::Context<AppState>& cx) { return s.request_discard_project(cx); }));
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.toggle_pause();
    s.discard_recording(cx, true);
    s.cancel_countdown(cx);
  });
  EXPECT_EQ(h.read().phase, Phase::Idle);
  EXPECT_EQ(h.read().format_elapsed(), "00:00");
  EXPECT_TRUE(h.windows->steps.empty());
}

// ---------------------------------------------------------------- switches during a take

TEST(RecordingControlTest, MicAndCameraSwitchesDuringATakeGoToTheCaptureOnly) {
  Harness h;
  h.desktop->stored.recording.mic = true;
  h.desktop->stored.recording.camera = true;
  auto session = h.record();
  ASSERT_TRUE(session);
  const int saves = h.desktop->saves;
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.toggle_mic(cx);     // mutes: sends the value mic had
    s.toggle_camera(cx);  // hides
  });
  const auto commands = session->commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, Cmd::SetMicMuted);
  EXPECT_TRUE(commands[0].value);
  EXPECT_EQ(commands[1].kind, Cmd::SetCameraEnabled);
  EXPECT_FALSE(commands[1].value);
  EXPECT_FALSE(h.read().settings.recording.mic);
  EXPECT_EQ(h.desktop->saves, saves);  // not persisted

  // The camera's failure ends its switch; the notice shows once.
  live::LiveTelemetry t;
  t.camera_error = "camera did not open: busy";
  t.camera_failed = true;
  session->set_telemetry(t);
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.tick_recording(cx); });
  EXPECT_EQ(h.read().notice, "camera did not open: busy");
  EXPECT_FALSE(h.read().camera_live);
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.notice.reset();
    s.tick_recording(cx);
    s.toggle_camera(cx);  // no longer switchable
  });
  EXPECT_FALSE(h.read().notice);
  EXPECT_EQ(session->commands().size(), 2u);

  // Paused without a microphone track: nothing changes.
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.toggle_pause();
    s.mic_live = false;
    s.toggle_mic(cx);
  });
  EXPECT_FALSE(h.read().settings.recording.mic);
}

// The sound server going away does not end the take: the state says so
// while it is away (the record bar shows it) and no more once it is back.
TEST(RecordingControlTest, ASoundServerAwayIsHeldWhileItLastsAndTheTakeGoesOn) {
  Harness h;
  h.desktop->stored.recording.mic = true;
  auto session = h.record();
  ASSERT_TRUE(session);
  live::LiveTelemetry t;
  for (bool away : {true, false}) {
    t.sound_interrupted = away;
    session->set_telemetry(t);
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.tick_recording(cx); });
    EXPECT_EQ(h.read().sound_interrupted, away);
    EXPECT_EQ(h.read().phase, Phase::Recording);
  }
  EXPECT_TRUE(session->command_kinds().empty());
}

}  // namespace
}  // namespace pivra::state
