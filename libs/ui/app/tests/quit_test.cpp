// The quit: a running take is saved before the process may end, once, with
// a visible message while the quit waits; the watchdog itself is tested
// with the window helpers (ui/x11_win), in a process of its own.

#include "ui/app/quit.h"

#include "base/diag.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "model/jobs/running_exports.h"
#include "ui/app/actions.h"
#include "ui/app/tests/app_harness.h"

namespace pivra::lib {
namespace {

using state::RecordingPhase;
using testing::AppHarness;
using namespace std::chrono_literals;

// The breadcrumbs after the last "quit: begin", without their time stamps.
std::vector<std::string> quit_lines() {
  std::vector<std::string> out;
  for (const std::string& crumb : diag::breadcrumbs()) {
    const std::string line = crumb.substr(crumb.find(' ') + 1);
    if (line == "quit: begin") out.clear();
    out.push_back(line);
  }
  return out;
}

bool logged(std::string_view line) {
  const auto lines = quit_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(QuitTest, QuittingWhileRecordingSavesTheTakeOnceWithItsRunningStretch) {
  AppHarness h;
  h.start();
  auto session = h.record();
  ASSERT_TRUE(session);
  h.desktop->advance(1800ms);
  EXPECT_TRUE(h.dispatch(QuitApp{}));
  EXPECT_EQ(quit_lines().front(), "quit: begin");
  EXPECT_EQ(h.read().elapsed_ms, 1800u);
  EXPECT_EQ(h.native_quit->begun, 1);
  EXPECT_FALSE(h.tray->visible);
  // The application-quit hook runs the same steps again: nothing more is saved.
  save_recording_now(h.app);
  begin_native_quit(h.app);
  EXPECT_TRUE(h.app.run_until([] { return logged("quit: nothing left to save"); }, 30s));
  EXPECT_EQ(session->stops(), 1);
  EXPECT_EQ(h.read().phase, RecordingPhase::Idle);
  EXPECT_TRUE(logged("quit: waiting for the recording to be saved"));
  EXPECT_EQ(h.read().elapsed_ms, 1800u);
}

TEST(QuitTest, QuittingWhilePausedSavesWithoutChangingTheLength) {
  AppHarness h;
  h.start();
  ASSERT_TRUE(h.record());
  h.desktop->advance(700ms);
  h.dispatch(PauseRecording{});
  h.desktop->advance(4000ms);
  save_recording_now(h.app);
  EXPECT_EQ(h.read().elapsed_ms, 700u);
  EXPECT_EQ(h.read().phase, RecordingPhase::Saving);
}

TEST(QuitTest, TheQuitWaitsForTheSaveWithAVisibleMessage) {
  AppHarness h;
  h.start();
  // Harnesses of other tests that ended mid-save may keep theirs.
  const int held_before = x11_win::quit_holds();
  auto session = h.record();
  ASSERT_TRUE(session);
  session->hold_stop(true);  // the save takes its time
  EXPECT_TRUE(h.dispatch(QuitApp{}));
  h.app.run_until([] { return false; }, 200ms);
  EXPECT_EQ(h.read().phase, RecordingPhase::Saving);
  EXPECT_EQ(x11_win::quit_holds(), held_before + 1);  // the watchdog waits too
  EXPECT_FALSE(logged("quit: nothing left to save"));
  const auto open = h.app.windows();
  ASSERT_EQ(open.size(), 1u);
  open[0]->draw();
  const gui::Node* text = open[0]->tree().find("quit-wait-text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "Saving…");

  session->hold_stop(false);
  EXPECT_TRUE(h.app.run_until([] { return logged("quit: nothing left to save"); }, 30s));
  EXPECT_EQ(x11_win::quit_holds(), held_before);
  h.app.run_until([&] { return h.app.windows().empty(); }, 1s);
  EXPECT_TRUE(h.app.windows().empty());
}

// Settings whose save failed are saved once more at the quit; when that
// fails too the user reads so before the process ends, and the watchdog
// waits for the window.
TEST(QuitTest, SettingsThatStillDoNotSaveAreToldBeforeTheQuit) {
  AppHarness h;
  h.start();
  const int held_before = x11_win::quit_holds();
  h.desktop->save_error = "Device or resource busy";
  (void)state::app_state(h.app).update(h.app, [](state::AppState& s, gui::Context<state::AppState>& cx) {
    s.settings.recording.speaker_notes = "lost at the quit";
    s.persist_settings(cx);
  });
  ASSERT_TRUE(h.app.run_until([&] { return h.read().save_failure.has_value(); }, 3s));
  const int saves_before = h.desktop->saves_begun;
  EXPECT_TRUE(h.dispatch(QuitApp{}));
  ASSERT_TRUE(h.app.run_until([] { return logged("quit: the settings were not saved: " +
                                                 manager::t_with_error("error-settings-save-at-quit", "Device or resource busy")); },
                              3s));
  EXPECT_GT(h.desktop->saves_begun, saves_before) << "tried again at the quit";
  EXPECT_FALSE(logged("quit: nothing left to save"));
  gui::Window* told = nullptr;
  for (gui::Window* w : h.app.windows()) {
    w->draw();
    if (w->tree().find("quit-notice-text")) told = w;
  }
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->tree().find("quit-notice-text")->text,
            manager::t_with_error("error-settings-save-at-quit", "Device or resource busy"));
  EXPECT_NE(told->tree().find("quit-unsaved-quit"), nullptr);
  EXPECT_EQ(x11_win::quit_holds(), held_before + 1);
  told->close();
  EXPECT_TRUE(h.app.run_until([&] { return x11_win::quit_holds() == held_before; }, 3s));
}

// The open window holding `id`, drawn.
gui::Window* window_with(AppHarness& h, std::string_view id) {
  for (gui::Window* w : h.app.windows()) {
    w->draw();
    if (w->tree().find(id)) return w;
  }
  return nullptr;
}

void click(gui::Window& w, std::string_view id) {
  const gui::Point at = w.tree().find(id)->bounds.center();
  w.dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
  w.dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
}

// Quit while an export runs asks first; closing the question keeps the
// application running. Cancel cancels the export, Finish lets it run; either
// way the quit waits (the watchdog too) until the export has ended, its
// files with it, and says which it waits for meanwhile.
TEST(QuitTest, QuitWhileAnExportRunsAsksAndWaitsForTheExportToEnd) {
  const struct {
    const char* choice;
    bool cancelled;
    const char* waiting;
  } cases[] = {{"quit-export-cancel", true, "quit-export-cancelling"},
               {"quit-export-finish", false, "quit-export-finishing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    AppHarness h;
    h.start();
    const int held_before = x11_win::quit_holds();
    job::JobManager jobs;
    auto handle = jobs.start(command::job_kind_export());
    ASSERT_TRUE(handle);
    std::optional<job::RunningExport> running(std::in_place, *handle);

    EXPECT_TRUE(h.dispatch(QuitApp{}));
    gui::Window* asked = window_with(h, "quit-notice-text");
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->tree().find("quit-notice-text")->text, manager::t("quit-export-running"));
    asked->close();
    h.app.run_until([] { return false; }, 100ms);
    EXPECT_TRUE(logged("quit: declined while an export runs"));
    EXPECT_EQ(h.native_quit->begun, 0) << "still running";

    EXPECT_TRUE(h.dispatch(QuitApp{}));
    asked = window_with(h, c.choice);
    ASSERT_NE(asked, nullptr);
    click(*asked, c.choice);
    ASSERT_TRUE(h.app.run_until([] { return logged("quit: waiting for the exports to end"); }, 3s));
    EXPECT_EQ(handle->cancelled(), c.cancelled);
    EXPECT_EQ(h.native_quit->begun, 1);
    h.app.run_until([] { return false; }, 200ms);
    EXPECT_FALSE(logged("quit: nothing left to save"));
    EXPECT_EQ(x11_win::quit_holds(), held_before + 1) << "the watchdog waits for the export";
    gui::Window* waiting = window_with(h, "quit-wait-text");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->tree().find("quit-wait-text")->text, manager::t(c.waiting));

    running.reset();  // the export's worker ends
    EXPECT_TRUE(h.app.run_until([] { return logged("quit: nothing left to save"); }, 3s));
    EXPECT_EQ(x11_win::quit_holds(), held_before);
  }
}

TEST(QuitTest, NothingRunningOnlyShutsTheHotkeysDown) {
  AppHarness h;
  h.start();
  save_recording_now(h.app);
  EXPECT_EQ(h.read().phase, RecordingPhase::Idle);
  EXPECT_EQ(h.backend->sessions().size(), 0u);
}

}  // namespace
}  // namespace pivra::lib
