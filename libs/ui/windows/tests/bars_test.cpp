// The bars' hand-over and the editor's hosting against a real AppState and
// real windows (offscreen): which bar each recording phase shows, the
// retrying close, the dropdown, the editor prewarmed, reused, replaced and
// given back, and a recording that outlives the editor.

#include <gtest/gtest.h>

#include <functional>

#include "ui/capture_bar/capture_control_bar.h"
#include "ui/state/tests/fakes.h"
#include "ui/record_bar/record_bar.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/bar_dropdown/chips.h"
#include "ui/windows/tests/windows_harness.h"

namespace pivra::windows {
namespace {

using record_bar::RecordBarView;
using state::RecordingPhase;

void set_phase(WindowsHarness& h, RecordingPhase phase) {
  h.update([&](state::AppState& s, auto&) {
    if (phase != RecordingPhase::Idle && !s.live)
      s.live = std::make_shared<state::fakes::FakeSession>(live::LiveRequest{});
    s.phase = phase;
  });
}

bool open(WindowsHarness& h, Slot slot) { return (h.read().window_slots.*slot).is_open(h.app); }

template <class V>
std::size_t count(WindowsHarness& h) {
  return gui::windows_of<V>(h.app).size();
}

TEST(BarsHandOverTest, EachSituationShowsItsBar) {
  struct Case {
    const char* name;
    RecordingPhase phase;
    std::function<void(WindowsHarness&)> act;
    bool capture_bar, record_bar, speaker_notes;
  };
  const auto open_bar = [](WindowsHarness& h) { open_record_bar(h.state, h.app); };
  // The take ends with the editor on the stage, and the record bar hands over.
  const auto editor_after_take = [&](WindowsHarness& h) {
    open_bar(h);
    hide_record_bar_for_editor(h.state, h.app);
    set_phase(h, RecordingPhase::Idle);
    record_bar::hand_over_to_capture_control_bar(h.state, h.app);
  };
  const Case cases[] = {
      {"idle", RecordingPhase::Idle, open_bar, true, false, true},
      {"countdown", RecordingPhase::Countdown, open_bar, false, true, true},
      {"starting", RecordingPhase::Starting, open_bar, false, true, true},
      {"recording", RecordingPhase::Recording, open_bar, false, true, true},
      {"paused", RecordingPhase::Paused, open_bar, false, true, true},
      // While the take is saved the notes have done their work.
      {"saving", RecordingPhase::Saving, open_bar, false, true, false},
      {"idle bar hidden by the user", RecordingPhase::Idle,
       [&](WindowsHarness& h) {
         open_bar(h);
         hide_idle_capture_bar(h.state, h.app);
       },
       false, false, true},
      {"hidden bars stay hidden when a recording starts", RecordingPhase::Idle,
       [&](WindowsHarness& h) {
         open_bar(h);
         hide_idle_capture_bar(h.state, h.app);
         set_phase(h, RecordingPhase::Recording);
         switch_to_record_bar(h.state, h.app);
       },
       false, false, true},
      {"a recording keeps the capture control bar away", RecordingPhase::Recording,
       [&](WindowsHarness& h) {
         open_bar(h);
         switch_to_capture_control_bar(h.state, h.app);
       },
       false, true, true},
      {"the editor owns the stage after the recording", RecordingPhase::Recording, editor_after_take, false, false,
       false},
      // The new-recording chord, the tray's entry and a link all ask for the
      // bar: it comes up over the editor, which keeps the stage.
      {"a new recording asked for over the editor", RecordingPhase::Recording,
       [&](WindowsHarness& h) {
         editor_after_take(h);
         open_bar(h);
       },
       true, false, true},
      {"the recording ended without the editor", RecordingPhase::Recording,
       [&](WindowsHarness& h) {
         open_bar(h);
         set_phase(h, RecordingPhase::Idle);
         ops(h.app).switch_to_capture_control_bar(h.state, h.app);
       },
       true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    h.update([](state::AppState& s, auto&) { s.settings.recording.show_speaker_notes = true; });
    set_phase(h, c.phase);
    c.act(h);
    h.settle(60ms);
    EXPECT_EQ(open(h, &Slots::capture_bar), c.capture_bar);
    EXPECT_EQ(open(h, &Slots::record_bar), c.record_bar);
    EXPECT_EQ(count<capture_bar::CaptureControlBarView>(h), c.capture_bar ? 1u : 0u);
    EXPECT_EQ(count<RecordBarView>(h), c.record_bar ? 1u : 0u);
    if (c.capture_bar || c.record_bar) {
      EXPECT_EQ(open(h, &Slots::speaker_notes), c.speaker_notes);
    }
  }
}

// A start that is refused (a read-only recordings folder) brings the capture
// bar back where it stood, taller by the notice that says why, its bottom
// edge and its middle where they were; twice over, the same.
TEST(BarsHandOverTest, TheCaptureBarComesBackWhereItStoodAfterARefusedStart) {
  WindowsHarness h;
  set_phase(h, RecordingPhase::Idle);
  open_record_bar(h.state, h.app);
  h.settle(60ms);
  gui::Window* bar = read_slot(h.state, &Slots::capture_bar, h.app).window(h.app);
  ASSERT_TRUE(bar);
  bar->move_to({100, 200});
  h.settle(60ms);
  const gui::Bounds before = bar->native_bounds();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    set_phase(h, RecordingPhase::Countdown);
    switch_to_record_bar(h.state, h.app);
    h.settle(60ms);
    // Refused: the notice, the phase back to idle, the capture bar asked for again.
    h.update([](state::AppState& s, auto&) { s.notice = "The recordings folder is read-only."; });
    set_phase(h, RecordingPhase::Idle);
    switch_to_capture_control_bar(h.state, h.app);
    h.settle(100ms);
    gui::Window* again = read_slot(h.state, &Slots::capture_bar, h.app).window(h.app);
    ASSERT_TRUE(again);
    const gui::Bounds now = again->native_bounds();
    EXPECT_GT(now.size.height, before.size.height) << "the notice shows below the controls";
    EXPECT_NEAR(now.bottom(), before.bottom(), 1.0f);
    EXPECT_NEAR(now.origin.x + now.size.width / 2, before.origin.x + before.size.width / 2, 1.0f);
    h.update([](state::AppState& s, auto&) { s.notice.reset(); });
    h.settle(60ms);
  }
}

TEST(BarsHandOverTest, TheEditorTakesTheStageOnlyFromABar) {
  for (bool bar_open : {true, false}) {
    SCOPED_TRACE(bar_open ? "a bar open" : "no bar");
    WindowsHarness h;
    if (bar_open) open_record_bar(h.state, h.app);
    const LogMark mark;
    hide_record_bar_for_editor(h.state, h.app);
    EXPECT_EQ(h.read().editor_owns_stage, bar_open);
    EXPECT_EQ(mark.count("hide_record_bar: bar already gone"), bar_open ? 0u : 1u);
    EXPECT_FALSE(open(h, &Slots::capture_bar));
    // The record bar's hand-over after a recording leaves the stage to the editor.
    h.windows->steps.clear();
    record_bar::hand_over_to_capture_control_bar(h.state, h.app);
    EXPECT_EQ(h.windows->saw(state::WindowStep::SwitchToCaptureControlBar), !bar_open);
  }
}

TEST(BarsHandOverTest, AVanishedBarIsRetriedTwiceThenItsSlotEmptiedOrItIsReplaced) {
  WindowsHarness h;
  set_phase(h, RecordingPhase::Recording);
  spawn_record_bar(h.state, h.app);
  spawn_record_bar(h.state, h.app);
  EXPECT_EQ(count<RecordBarView>(h), 1u);
  const gui::WindowHandleSlot first = h.read().window_slots.record_bar;
  first.window(h.app)->close();  // gone behind its slot
  h.settle(20ms);
  ASSERT_EQ(h.read().window_slots.record_bar, first);

  // The close cannot remove it: the slot stays until the last retry.
  close_record_bar(h.state, 2, h.app);
  EXPECT_EQ(h.read().window_slots.record_bar, first);
  h.settle(30ms);
  EXPECT_FALSE(h.read().window_slots.record_bar);

  // Asked to the front, a vanished bar is replaced by a new one.
  spawn_record_bar(h.state, h.app);
  const gui::WindowHandleSlot second = h.read().window_slots.record_bar;
  second.window(h.app)->close();
  h.settle(20ms);
  switch_to_record_bar(h.state, h.app);
  h.settle(30ms);
  EXPECT_TRUE(open(h, &Slots::record_bar));
  EXPECT_NE(h.read().window_slots.record_bar, second);
  EXPECT_EQ(count<RecordBarView>(h), 1u);
}

TEST(BarDropdownTest, ASecondDropdownReplacesTheFirstAndTheChipsGoThroughTheSlot) {
  using bar_dropdown::BarDropdownView;
  WindowsHarness h;
  open_bar_dropdown(h.state, state::BarDropdownKind::Camera, {484, 758}, {260, 136}, h.app);
  const gui::WindowHandleSlot first = h.read().window_slots.bar_dropdown;
  ASSERT_TRUE(first.is_open(h.app));
  EXPECT_TRUE(first.as<BarDropdownView>());
  open_bar_dropdown(h.state, state::BarDropdownKind::SysAudio, {584, 758}, {260, 136}, h.app);
  h.settle(30ms);
  EXPECT_FALSE(first.is_open(h.app));
  EXPECT_TRUE(open(h, &Slots::bar_dropdown));
  EXPECT_EQ(count<BarDropdownView>(h), 1u);
  close_bar_dropdown(h.state, h.app);
  EXPECT_FALSE(h.read().window_slots.bar_dropdown);

  // The chips' toggle opens its popup through the orchestration's slot, and a
  // second click on the same chip closes it.
  install_bar_windows(h.app);
  const bar_dropdown::ChipClick click{{{400, 900}, {520, 56}}, 100, std::nullopt};
  bar_dropdown::toggle_dropdown_at(h.state, state::BarDropdownKind::CleanDesktop, click, h.app);
  EXPECT_TRUE(open(h, &Slots::bar_dropdown));
  EXPECT_EQ(h.read().bar_dropdown, state::BarDropdownKind::CleanDesktop);
  bar_dropdown::toggle_dropdown_at(h.state, state::BarDropdownKind::CleanDesktop, click, h.app);
  h.settle(30ms);
  EXPECT_FALSE(h.read().window_slots.bar_dropdown);
  EXPECT_EQ(h.read().bar_dropdown, state::BarDropdownKind::None);
  EXPECT_EQ(count<BarDropdownView>(h), 0u);
}

// ---------------------------------------------------------------- the editor

TEST(EditorHostingTest, OnePrewarmedHiddenEditorIsReusedWhenPresented) {
  WindowsHarness h;
  const LogMark mark;
  ensure_editor_window(h.state, h.app);
  ensure_editor_window(h.state, h.app);
  EXPECT_EQ(mark.count("ensure_editor_window: prewarm"), 1u);
  const gui::WindowHandleSlot prewarmed = h.read().window_slots.editor;
  ASSERT_TRUE(prewarmed.is_open(h.app));
  EXPECT_FALSE(is_window_visible(*prewarmed.window(h.app)));
  EXPECT_EQ(count<EditorView>(h), 1u);

  const fs::path b = h.bundle("Take.melvor");
  h.update([&](state::AppState& s, auto&) { s.last_project_path = b; });
  diag::log("test: present the prewarmed editor");
  present_editor(h.state, h.app);
  h.settle(40ms);
  EXPECT_EQ(log_lines_since("test: present the prewarmed editor", "present_editor: reuse ok").size(), 1u);
  EXPECT_EQ(h.read().window_slots.editor, prewarmed);
  EXPECT_EQ(count<EditorView>(h), 1u);
  EXPECT_TRUE(is_window_visible(*prewarmed.window(h.app)));
  ASSERT_NE(h.editor_view(), nullptr);
  EXPECT_EQ(h.editor_view()->bundle_path(), b);
  EXPECT_TRUE(h.read().editor_front);
}

TEST(EditorHostingTest, AStaleHandleIsDroppedAndANewEditorPrewarmed) {
  WindowsHarness h;
  h.make_editor_slot_stale();
  const LogMark mark;
  ensure_editor_window(h.state, h.app);
  EXPECT_EQ(mark.count("ensure_editor_window: stale handle"), 1u);
  EXPECT_TRUE(h.read().window_slots.editor.as<EditorView>());
  EXPECT_TRUE(h.read().window_slots.editor.is_open(h.app));
}

TEST(EditorHostingTest, ThePresentedBundleFallsBackToTheTakeThenTheLastProject) {
  struct Case {
    const char* name;
    bool project, take, setting;
    const char* want;  // the bundle's name, "" for none
  };
  const Case cases[] = {
      {"the project asked for", true, true, true, "Asked.melvor"},
      {"the newest take before the last project", false, true, true, "Take.melvor"},
      {"the last project", false, false, true, "Last.melvor"},
      {"nothing", false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    const fs::path asked = h.bundle("Asked.melvor"), take = h.bundle("Take.melvor"), last = h.bundle("Last.melvor");
    h.update([&](state::AppState& s, auto&) {
      if (c.project) s.last_project_path = asked;
      if (c.take) s.last_take = state::LastTake{.bundle = take};
      if (c.setting) s.settings.last_bundle = last;
    });
    const std::string marker = std::string("test: present ") + c.name;
    diag::log(marker);
    present_editor(h.state, h.app);
    h.settle(40ms);
    const auto logged = log_lines_since(marker, "present_editor: bundle=");
    ASSERT_EQ(logged.size(), 1u);
    ASSERT_NE(h.editor_view(), nullptr);
    if (*c.want) {
      EXPECT_EQ(h.editor_view()->bundle_path(), h.dir.path() / c.want);
      EXPECT_NE(logged.back().find(c.want), std::string::npos);
    } else {
      EXPECT_EQ(logged.back(), "present_editor: bundle=<none>");
      EXPECT_FALSE(h.editor_view()->bundle_path());
      EXPECT_FALSE(opening(h.editor_view()));
    }
  }
}

// The editor shown on a take as a stop brings it up: from a bar, through its opening state.
// Each step waits for what it brings about: its timers run late on a loaded machine.
void show_editor_on_a_take(WindowsHarness& h) {
  open_record_bar(h.state, h.app);
  h.update([&](state::AppState& s, auto&) { s.last_project_path = h.bundle("Take.melvor"); });
  const std::string marker = "test: reveal the editor";
  diag::log(marker);
  reveal_editor_loading(h.state, h.app);
  ASSERT_TRUE(h.settle_until([&] { return !log_lines_since(marker, "reveal_editor_loading: ").empty(); }));
  present_editor(h.state, h.app);
  ASSERT_TRUE(h.settle_until([&] {
    gui::Window* editor = h.read().window_slots.editor.window(h.app);
    return h.read().editor_owns_stage && !open(h, &Slots::record_bar) && editor && is_window_visible(*editor);
  }));
}

TEST(EditorHostingTest, ClosingTheEditorGivesTheStageBackButNeverDropsARunningRecording) {
  for (RecordingPhase phase : {RecordingPhase::Idle, RecordingPhase::Recording}) {
    const bool recording = phase == RecordingPhase::Recording;
    SCOPED_TRACE(recording ? "recording" : "idle");
    WindowsHarness h;
    set_phase(h, phase);
    show_editor_on_a_take(h);
    EXPECT_TRUE(h.read().editor_owns_stage);
    EXPECT_FALSE(open(h, &Slots::record_bar));
    const gui::WindowHandleSlot shown = h.read().window_slots.editor;
    const auto live = h.read().live;

    shown.window(h.app)->close();
    // Until the bars are back and a fresh editor is made.
    EXPECT_TRUE(h.settle_until([&] {
      const gui::WindowHandleSlot next = h.read().window_slots.editor;
      return !h.read().editor_owns_stage && open(h, recording ? &Slots::record_bar : &Slots::capture_bar) &&
             next.is_open(h.app) && next != shown;
    }));
    EXPECT_EQ(h.read().phase, phase);
    EXPECT_EQ(h.read().live, live);
    EXPECT_EQ(static_cast<bool>(h.read().live), recording);
    EXPECT_FALSE(h.read().editor_owns_stage);
    EXPECT_FALSE(h.read().editor_front);
    EXPECT_EQ(open(h, &Slots::record_bar), recording);
    EXPECT_EQ(open(h, &Slots::capture_bar), !recording);
    // A fresh hidden editor waits for the next take.
    const gui::WindowHandleSlot next = h.read().window_slots.editor;
    ASSERT_TRUE(next.is_open(h.app));
    EXPECT_NE(next, shown);
    EXPECT_FALSE(is_window_visible(*next.window(h.app)));
  }
}

// A new recording asked for while the editor shows a project: the capture
// control bar over it, and the record bar once the take runs, the editor
// open and shown throughout.
TEST(EditorHostingTest, ANewRecordingOverTheEditorLeavesItOpen) {
  WindowsHarness h;
  show_editor_on_a_take(h);
  const gui::WindowHandleSlot shown = h.read().window_slots.editor;
  ASSERT_TRUE(shown.is_open(h.app));
  EXPECT_FALSE(open(h, &Slots::capture_bar));

  open_record_bar(h.state, h.app);
  EXPECT_TRUE(h.settle_until([&] { return open(h, &Slots::capture_bar); }));
  set_phase(h, RecordingPhase::Recording);
  switch_to_record_bar(h.state, h.app);
  EXPECT_TRUE(h.settle_until([&] { return !open(h, &Slots::capture_bar) && open(h, &Slots::record_bar); }));
  EXPECT_EQ(h.read().window_slots.editor, shown);
  ASSERT_TRUE(shown.is_open(h.app));
  EXPECT_TRUE(is_window_visible(*shown.window(h.app)));
}

TEST(EditorHostingTest, AnAbandonedLoadingEditorIsReplacedByAHiddenOne) {
  for (bool with_editor : {true, false}) {
    SCOPED_TRACE(with_editor ? "loading editor" : "no editor");
    WindowsHarness h;
    if (with_editor) {
      ensure_editor_window(h.state, h.app);
      reveal_editor_loading(h.state, h.app);
      h.settle(60ms);
    }
    h.update([](state::AppState& s, auto&) {
      s.editor_owns_stage = true;
      s.editor_front = true;
    });
    const gui::WindowHandleSlot loading = h.read().window_slots.editor;
    abandon_editor_loading(h.state, h.app);
    h.settle(30ms);
    EXPECT_FALSE(h.read().editor_owns_stage);
    EXPECT_FALSE(h.read().editor_front);
    EXPECT_EQ(count<EditorView>(h), 1u);
    const gui::WindowHandleSlot next = h.read().window_slots.editor;
    ASSERT_TRUE(next.is_open(h.app));
    EXPECT_FALSE(is_window_visible(*next.window(h.app)));
    if (with_editor) {
      EXPECT_NE(next, loading);
    }
  }
}

}  // namespace
}  // namespace pivra::windows
