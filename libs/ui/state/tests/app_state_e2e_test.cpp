// The application state drives the real live session under the test X server
// and sound server: start, pause, resume and stop land in a project that
// opens, with the last bundle in settings.json; a cancelled re-take leaves
// the project in place.

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "model/project/project.h"
#include "ui/state/app_state.h"
#include "ui/state/system_desktop.h"

namespace pivra::state {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Recorder {
  gui::App app;
  pivra::testing::TempDir config;
  pivra::testing::TempDir recordings;
  settings::MemoryCredentialStore credentials;
  gui::Entity<AppState> state;
  gui::Ticker ticker;

  Recorder() {
    settings::Settings s;
    s.general.locale = "en-US";
    s.advanced.recordings_folder = recordings.path();
    s.recording.countdown_secs = 0;
    s.recording.mic = true;
    s.recording.sys_audio_mode = settings::SysAudioMode::all_apps;
    s.recording.sys_audio = true;
    EXPECT_TRUE(s.save_to(config.path(), credentials));
    auto desktop = std::make_shared<SystemDesktop>(config.path(), credentials);
    state = app.new_entity<AppState>([&] {
      return AppState::create({desktop, live_recording_backend(), std::make_shared<NoWindowSteps>()});
    });
    // The application's recording ticker.
    ticker = gui::Ticker(app.foreground(), 250ms, [this] {
      (void)state.update(app, [](AppState& s, gui::Context<AppState>& cx) {
        s.tick_recording(cx);
        cx.notify();
      });
    });
  }

  const AppState& read() { return *state.read(app); }
  template <class F>
  auto update(F&& fn) {
    return *state.update(app, [&](AppState& s, gui::Context<AppState>& cx) { return fn(s, cx); });
  }
  bool wait_for(RecordingPhase phase, std::chrono::milliseconds timeout = 10s) {
    return app.run_until([&] {
      const AppState* s = state.read(app);
      return s && s->phase == phase && !s->busy;
    }, timeout);
  }
  void run_for(std::chrono::milliseconds d) {
    app.run_until([] { return false; }, d);
  }
};

TEST(AppStateE2eTest, RecordPauseResumeStopOpensAsAProject) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
  Recorder r;
  r.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
  ASSERT_TRUE(r.wait_for(RecordingPhase::Recording)) << r.read().notice.value_or("");
  EXPECT_TRUE(r.read().mic_live);
  EXPECT_TRUE(r.read().sys_audio_live);
  r.run_for(1000ms);
  r.update([](AppState& s, gui::Context<AppState>&) { s.toggle_pause(); });
  EXPECT_EQ(r.read().phase, RecordingPhase::Paused);
  r.run_for(600ms);
  r.update([](AppState& s, gui::Context<AppState>&) { s.toggle_pause(); });
  r.run_for(1000ms);
  EXPECT_EQ(r.read().format_elapsed(), "00:02");
  EXPECT_GT(r.read().live_bytes, 0u);  // the ticker copies the telemetry
  const fs::path bundle = *r.read().current_bundle;

  r.update([](AppState& s, gui::Context<AppState>& cx) { s.begin_save(cx); });
  EXPECT_EQ(r.read().phase, RecordingPhase::Saving);
  ASSERT_TRUE(r.wait_for(RecordingPhase::Idle));
  ASSERT_FALSE(r.read().notice) << *r.read().notice;
  ASSERT_TRUE(r.read().last_take);
  EXPECT_EQ(r.read().last_take->bundle, bundle);
  EXPECT_NEAR(double(r.read().last_take->duration_ms), 2000.0, 400.0);  // the pause left out

  auto project = project::Project::open(bundle);
  ASSERT_TRUE(project) << project.error();
  // The settings are written off the UI thread when a write may block: the
  // project is in them once that write is done, not at the phase change.
  settings::MemoryCredentialStore none;
  EXPECT_TRUE(r.app.run_until([&] { return settings::Settings::load_from(r.config.path(), none).last_bundle == bundle; },
                              30s));
}

TEST(AppStateE2eTest, CancellingARetakeKeepsTheProject) {
  Recorder r;
  r.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
  ASSERT_TRUE(r.wait_for(RecordingPhase::Recording)) << r.read().notice.value_or("");
  const fs::path bundle = *r.read().current_bundle;
  r.run_for(700ms);
  EXPECT_TRUE(r.update([](AppState& s, gui::Context<AppState>& cx) { return s.request_rerecord(cx); }));
  ASSERT_TRUE(r.wait_for(RecordingPhase::Recording)) << r.read().notice.value_or("");
  EXPECT_TRUE(r.read().reuse_bundle);
  EXPECT_EQ(r.read().current_bundle, bundle);
  r.run_for(500ms);
  const fs::path take = live::take_folder(bundle, true);
  EXPECT_TRUE(fs::is_directory(take));
  r.update([](AppState& s, gui::Context<AppState>& cx) { s.discard_recording(cx, false); });
  // The take folder beside the project goes; the project stays.
  EXPECT_TRUE(r.app.run_until([&] { return !fs::exists(take); }, 30s));
  r.run_for(300ms);
  EXPECT_TRUE(fs::is_directory(bundle));
}

}  // namespace
}  // namespace pivra::state
