// The action handlers against a real AppState and a window layer that writes
// down what it is asked: which windows open in which phase, what the state
// keeps, and how the editing actions reach the editor.

#include "ui/app/handlers.h"

#include "ui/app/actions.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tests/app_harness.h"

namespace pivra::lib {
namespace {

using state::RecordingPhase;
using testing::AppHarness;
using testing::ScopedNoDisplay;
using Phase = RecordingPhase;
using Strings = std::vector<std::string>;

// Puts the state in a phase without a capture behind it.
void force_phase(AppHarness& h, Phase p) {
  h.update([p](state::AppState& s, auto&) { s.phase = p; });
}

TEST(RecordingHandlersTest, RecordActionsOpenThePickerOnlyBeforeTheCaptureBegins) {
  struct Case {
    std::unique_ptr<gui::Action> action;
    const char* picker;
  };
  std::vector<Case> actions;
  actions.push_back({std::make_unique<RecordArea>(), "area picker"});
  actions.push_back({std::make_unique<RecordWindow>(), "window picker"});
  actions.push_back({std::make_unique<RecordFullScreen>(), "display picker"});
  const std::vector<std::pair<Phase, bool>> phases{{Phase::Idle, true},      {Phase::Countdown, true},
                                                  {Phase::Starting, false}, {Phase::Recording, false},
                                                  {Phase::Paused, false},   {Phase::Saving, false}};
  for (const auto& c : actions) {
    for (const auto& [phase, picker] : phases) {
      SCOPED_TRACE(std::string(c.action->name()) + " in phase " + std::to_string(int(phase)));
      AppHarness h;
      h.start();
      force_phase(h, phase);
      EXPECT_TRUE(h.dispatch(*c.action));
      Strings expected{"record bar"};
      if (picker) expected.push_back(c.picker);
      EXPECT_EQ(h.ops->calls, expected);
    }
  }
}

TEST(RecordingHandlersTest, StopFoldsTheRunningStretchBeforeTheSave) {
  AppHarness h;
  h.start();
  auto session = h.record();
  ASSERT_TRUE(session);
  h.desktop->advance(std::chrono::milliseconds(2500));
  h.ops->calls.clear();
  EXPECT_TRUE(h.dispatch(StopRecording{}));
  EXPECT_EQ(h.read().elapsed_ms, 2500u);
  EXPECT_FALSE(h.read().segment_anchor);
  EXPECT_EQ(h.read().phase, Phase::Saving);
  EXPECT_EQ(h.ops->calls, (Strings{"close area guide", "close camera pip", "close speaker notes"}));
  EXPECT_TRUE(h.wait([](const state::AppState& s) { return s.phase == Phase::Idle; }));
  EXPECT_EQ(session->stops(), 1);
}

TEST(RecordingHandlersTest, StopWhilePausedAddsNothingAndStopWhileStartingOnlyAsksToCancel) {
  {
    AppHarness h;
    h.start();
    ASSERT_TRUE(h.record());
    h.desktop->advance(std::chrono::milliseconds(1200));
    EXPECT_TRUE(h.dispatch(PauseRecording{}));
    EXPECT_EQ(h.read().phase, Phase::Paused);
    h.desktop->advance(std::chrono::milliseconds(5000));
    EXPECT_TRUE(h.dispatch(StopRecording{}));
    EXPECT_EQ(h.read().elapsed_ms, 1200u);
    EXPECT_EQ(h.read().phase, Phase::Saving);
  }
  for (Phase phase : {Phase::Starting, Phase::Idle, Phase::Countdown}) {
    SCOPED_TRACE(int(phase));
    AppHarness h;
    h.start();
    force_phase(h, phase);
    EXPECT_TRUE(h.dispatch(StopRecording{}));
    EXPECT_EQ(h.read().cancel_requested, phase == Phase::Starting);
    EXPECT_EQ(h.read().phase, phase);
    EXPECT_EQ(h.ops->calls, (Strings{"close area guide", "close camera pip", "close speaker notes"}));
  }
}

TEST(RecordingHandlersTest, PauseTwiceResumesAndRestartKeepsTheHelpersOpenWhereCancelClosesThem) {
  AppHarness h;
  h.start();
  ASSERT_TRUE(h.record());
  EXPECT_TRUE(h.dispatch(PauseRecording{}));
  EXPECT_TRUE(h.dispatch(PauseRecording{}));
  EXPECT_EQ(h.read().phase, Phase::Recording);
  h.ops->calls.clear();
  EXPECT_TRUE(h.dispatch(RestartRecording{}));
  EXPECT_TRUE(h.ops->calls.empty());
  EXPECT_TRUE(h.wait([](const state::AppState& s) { return s.phase == Phase::Recording && !s.busy; }));
  h.ops->calls.clear();
  EXPECT_TRUE(h.dispatch(CancelRecording{}));
  EXPECT_EQ(h.ops->calls, (Strings{"close area guide", "close camera pip", "close speaker notes"}));
}

TEST(RecordingHandlersTest, HidingTheBarDuringARecordingClosesItsWindowAndMarksItHidden) {
  struct Case {
    Phase phase;
    bool window_open;
    Strings calls;
    bool hidden;
  };
  const std::vector<Case> cases{
      {Phase::Idle, false, {"hide capture bar"}, false},  // the stand-in's own flag is the window layer's
      {Phase::Paused, true, {"close record bar"}, true},
      {Phase::Recording, false, {"close record bar"}, true},  // already gone: still marked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.phase));
    AppHarness h;
    h.start();
    force_phase(h, c.phase);
    h.ops->record_bar_open = c.window_open;
    EXPECT_TRUE(h.dispatch(HideRecordBar{}));
    EXPECT_EQ(h.ops->calls, c.calls);
    EXPECT_EQ(h.read().bar_hidden, c.hidden);
    EXPECT_FALSE(h.ops->record_bar_open);
  }
}

TEST(WindowHandlersTest, EachWindowActionOpensItsWindow) {
  std::vector<std::pair<std::unique_ptr<gui::Action>, Strings>> cases;
  cases.emplace_back(std::make_unique<NewRecording>(), Strings{"record bar"});
  cases.emplace_back(std::make_unique<OpenSettings>(), Strings{"settings"});
  cases.emplace_back(std::make_unique<OpenPermissions>(), Strings{"permissions"});  // never the launch flag
  cases.emplace_back(std::make_unique<ShowHome>(), Strings{"home"});
  cases.emplace_back(std::make_unique<ShowAbout>(), Strings{"about"});
  cases.emplace_back(std::make_unique<CheckUpdates>(), Strings{"updater"});
  cases.emplace_back(std::make_unique<OpenRecents>(), Strings{"recents"});
  cases.emplace_back(std::make_unique<RecordMobile>(), Strings{"record mobile"});
  cases.emplace_back(std::make_unique<NewProject>(), Strings{"new project"});
  cases.emplace_back(std::make_unique<OpenProject>(), Strings{"open project"});
  cases.emplace_back(std::make_unique<RenameProject>(), Strings{"rename project"});
  cases.emplace_back(std::make_unique<RevealInFinder>(), Strings{"reveal project"});
  auto recent = std::make_unique<OpenRecentProject>();
  recent->path = "/v/take.cobrune";
  cases.emplace_back(std::move(recent), Strings{"open /v/take.cobrune"});
  cases.emplace_back(std::make_unique<ScreenshotArea>(), Strings{"shot hotkey 0"});
  cases.emplace_back(std::make_unique<ScreenshotFullscreen>(), Strings{"shot hotkey 1"});
  cases.emplace_back(std::make_unique<ScreenshotWindow>(), Strings{"shot hotkey 2"});
  cases.emplace_back(std::make_unique<RestoreShotOverlay>(), Strings{"restore shot"});
  cases.emplace_back(std::make_unique<OpenShotHistory>(), Strings{"shot history"});
  cases.emplace_back(std::make_unique<ShotUiWindows>(), Strings{"ui shot toggle"});
  cases.emplace_back(std::make_unique<ShotUiCancel>(), Strings{"ui shot stop"});
  auto pick = std::make_unique<ShotUiPick>();
  pick->window = 3;
  cases.emplace_back(std::move(pick), Strings{"ui shot 3"});
  AppHarness h;
  h.start();
  for (const auto& [action, calls] : cases) {
    SCOPED_TRACE(action->name());
    h.ops->calls.clear();
    EXPECT_TRUE(h.dispatch(*action));
    EXPECT_EQ(h.ops->calls, calls);
  }
}

TEST(ScreenshotHandlersTest, TheTakeoverPromptComesFirstUntilItIsAnswered) {
  struct Case {
    std::unique_ptr<gui::Action> action;
    std::string capture;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<ScrollingCapture>(), "shot picker 5"});
  cases.push_back({std::make_unique<CaptureText>(), "shot picker 1"});  // not through the hotkey dispatcher
  cases.push_back({std::make_unique<TranslateText>(), "translate"});
  cases.push_back({std::make_unique<ScreenshotPreviousArea>(), "shot picker 0"});  // nothing remembered
  // A desktop where no key can be grabbed has no shortcuts to take over: it is not asked there.
  for (const auto& c : cases) {
    for (bool keys_grabbed : {true, false}) {
      for (bool prompted : {false, true}) {
        SCOPED_TRACE(std::string(c.action->name()) + (prompted ? " prompted" : " not prompted") +
                     (keys_grabbed ? "" : ", no key grabbed"));
        std::optional<ScopedNoDisplay> no_x_server;
        if (!keys_grabbed) no_x_server.emplace();
        AppHarness h;
        h.start();
        if (!keys_grabbed) start_shot_hotkeys(h.app);
        h.update([prompted](state::AppState& s, auto&) { s.settings.screenshot.takeover_prompted = prompted; });
        EXPECT_TRUE(h.dispatch(*c.action));
        Strings expected;
        if (!prompted && keys_grabbed) expected.push_back("takeover prompt");
        expected.push_back(c.capture);
        EXPECT_EQ(h.ops->calls, expected);
      }
    }
  }
}

// A remembered area is taken only where a display holds it whole (the test
// platform has one display at the origin, 800 × 600 points at least).
TEST(ScreenshotHandlersTest, ThePreviousAreaIsCapturedAsItWasRememberedWhenADisplayHoldsIt) {
  struct Case {
    settings::CaptureArea area;
    const char* call;
  } const cases[] = {
      {{100, 50, 640, 480}, "capture area 100 50 640 480"},
      {{0, 0, 800, 600}, "capture area 0 0 800 600"},
      {{-99733, -59854, 200320, 120200}, "shot picker 0"},  // a size typed past the screen and saved
      {{-50, 10, 200, 200}, "shot picker 0"},               // off the display's left edge
      {{100, 100, 0, 40}, "shot picker 0"},
  };
  for (const Case& c : cases) {
    AppHarness h;
    h.start();
    ASSERT_EQ(gui::displays().size(), 1u);
    const gui::Bounds display = gui::displays().front().bounds;
    ASSERT_EQ(display.origin, (gui::Point{0, 0}));
    ASSERT_TRUE(display.size.width >= 800 && display.size.height >= 600);
    h.update([&](state::AppState& s, auto&) {
      s.settings.screenshot.takeover_prompted = true;
      s.settings.screenshot.last_area = c.area;
    });
    EXPECT_TRUE(h.dispatch(ScreenshotPreviousArea{}));
    EXPECT_EQ(h.ops->calls, Strings{c.call}) << c.area.x << " " << c.area.width;
  }
}

TEST(EditorHandlersTest, WithoutAnEditorTheEditingActionsDoNothing) {
  AppHarness h;
  h.start();
  std::vector<std::unique_ptr<gui::Action>> actions;
  actions.push_back(std::make_unique<UndoEdit>());
  actions.push_back(std::make_unique<SaveProject>());
  actions.push_back(std::make_unique<CloseProject>());
  actions.push_back(std::make_unique<SplitAtPlayhead>());
  actions.push_back(std::make_unique<ImportMedia>());
  actions.push_back(std::make_unique<PasteFromClipboard>());
  for (const auto& a : actions) EXPECT_TRUE(h.dispatch(*a)) << a->name();
  EXPECT_TRUE(h.ops->calls.empty());
}

TEST(EditorHandlersTest, EditingActionsRunInsideTheEditor) {
  struct Case {
    std::unique_ptr<gui::Action> action;
    bool project, folder;
    Strings calls;
    bool opening_screen = false;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<SaveProject>(), true, true, {"editor save", "editor toast Saved", "editor notify"}});
  cases.push_back({std::make_unique<SaveProject>(), false, false, {}});
  cases.push_back({std::make_unique<UndoEdit>(), true, true, {"editor undo", "editor notify"}});
  cases.push_back({std::make_unique<RedoEdit>(), true, true, {"editor redo", "editor notify"}});
  cases.push_back({std::make_unique<ExportProject>(), true, true, {"editor export dialog", "editor notify"}});
  cases.push_back({std::make_unique<ExportProject>(), true, false, {}});
  cases.push_back({std::make_unique<ImportMedia>(), true, true, {"editor import media Import media"}});
  cases.push_back({std::make_unique<ImportImage>(), true, true, {"editor import image Import image"}});
  cases.push_back({std::make_unique<ImportMedia>(), false, false, {"editor toast No project is open"}});
  cases.push_back({std::make_unique<ImportImage>(), true, false, {"editor toast No project is open"}});
  cases.push_back({std::make_unique<PasteFromClipboard>(), true, true, {"editor paste"}});
  cases.push_back({std::make_unique<CloseProject>(), false, false, {}});
  // On the opening screen (a project being read, or why it could not be)
  // there is nothing to save: the window closes.
  cases.push_back({std::make_unique<CloseProject>(), false, false, {"editor close"}, true});
  cases.push_back({std::make_unique<SaveProject>(), false, false, {}, true});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action->name()) + (c.project ? " with project" : " without") +
                 (c.opening_screen ? " on the opening screen" : ""));
    AppHarness h;
    h.start();
    auto& editor = h.ops->with_editor();
    editor.project = c.project;
    editor.folder = c.folder;
    editor.opening_screen = c.opening_screen;
    EXPECT_TRUE(h.dispatch(*c.action));
    EXPECT_EQ(h.ops->calls, c.calls);
  }
}

TEST(EditorHandlersTest, ACutStopsPlaybackAndKeepsThePlayheadInsideTheShortenedEdit) {
  struct Case {
    std::unique_ptr<gui::Action> action;
    int kind;
    std::uint64_t playhead, shortened_to, expected_playhead;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<SplitAtPlayhead>(), 0, 4000, 10000, 4000});
  cases.push_back({std::make_unique<SplitBeforePlayhead>(), 1, 4000, 6000, 4000});
  cases.push_back({std::make_unique<SplitAfterPlayhead>(), 2, 9000, 7000, 7000});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action->name());
    AppHarness h;
    h.start();
    auto& editor = h.ops->with_editor();
    editor.play = {true, c.playhead, 10000, std::chrono::steady_clock::now()};
    editor.shortened_to = c.shortened_to;
    EXPECT_TRUE(h.dispatch(*c.action));
    EXPECT_FALSE(editor.play.playing);
    EXPECT_FALSE(editor.play.play_started_at);
    EXPECT_EQ(editor.play.playhead_ms, c.expected_playhead);
    EXPECT_EQ(h.ops->calls,
              (Strings{fmt::format("editor cut {}", c.kind), "editor preview still", "editor notify"}));
  }
}

TEST(EditorHandlersTest, ClosingTheEditorSavesAndReturnsToIdleButNeverDropsARecording) {
  {
    AppHarness h;
    h.start();
    h.ops->with_editor();
    h.update([](state::AppState& s, auto&) { s.current_bundle = "/v/idle.cobrune"; });
    EXPECT_TRUE(h.dispatch(CloseProject{}));
    h.app.run_until([&] { return h.ops->saw("after editor"); }, std::chrono::seconds(2));
    EXPECT_EQ(h.ops->calls, (Strings{"editor kill preview", "editor save", "editor close", "taskbar hidden",
                                     "after editor"}));
    EXPECT_FALSE(h.read().current_bundle);  // back to idle
  }
  {
    AppHarness h;
    h.start();
    auto session = h.record();
    ASSERT_TRUE(session);
    h.ops->with_editor();
    EXPECT_TRUE(h.dispatch(CloseProject{}));
    h.app.run_until([&] { return h.ops->saw("after editor"); }, std::chrono::seconds(2));
    EXPECT_TRUE(h.ops->saw("after editor"));
    EXPECT_EQ(h.read().phase, Phase::Recording);
    EXPECT_TRUE(h.read().live);
    EXPECT_EQ(session->stops(), 0);
  }
}

}  // namespace
}  // namespace pivra::lib
