// The Audio tab's background music in a window: the music row names the
// file and picks it through the file dialog (a file that is not there
// clears the music; one undo step), the mix panel shows only while music is
// set, its volume steps, drags and ends, the ducking switch and the removal.

#include <gtest/gtest.h>

#include <fstream>

#include "gui/dialogs.h"
#include "gui/window.h"
#include "ui/editor/panels.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

struct AudioMusic : ::testing::Test, EditorWindowHarness {
  std::shared_ptr<gui::FakeFileDialogs> dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  fs::path song = dir.path() / "song.mp3";
  AudioMusic() {
    gui::set_file_dialogs(app, dialogs);
    std::ofstream(song) << "ID3";
    w = open_window({1280, 1400});  // tall enough for the whole tab
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
      v.inspector_tab = InspectorTab::Audio;
    });
    draw();
  }
  const project::AudioMix& mix() { return read().project->edit.audio; }
};

TEST_F(AudioMusic, PickedThroughTheDialogNamedAndUndoable) {
  EXPECT_EQ(node("audio-mix"), nullptr) << "no music, no mix panel";
  EXPECT_EQ(text("music-name-text"), "None");
  EXPECT_EQ(text("pick-music"), "Add");

  dialogs->queue_answer({song});
  click("pick-music");
  ASSERT_TRUE(wait([&](const EditorView& v) { return v.project->edit.audio.background_music.has_value(); }));
  EXPECT_EQ(dialogs->requests.back().title, "Choose Background Music");
  EXPECT_EQ(*mix().background_music, song.string()) << "no bundle to copy into: the file where it is";
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Action{1}}));
  draw();
  EXPECT_EQ(text("music-name-text"), "song.mp3");
  EXPECT_EQ(text("pick-music"), "Replace");
  EXPECT_NE(node("audio-mix"), nullptr);

  // One undo step takes it back; a file that is not there clears the music.
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_FALSE(mix().background_music);
  change([&](EditorView& v, Cx& cx) { v.set_background_music(song, cx); });
  change([&](EditorView& v, Cx& cx) { v.set_background_music(dir.path() / "gone.mp3", cx); });
  EXPECT_FALSE(mix().background_music);
}

TEST_F(AudioMusic, TheMixPanelsVolumeDuckingAndRemoval) {
  change([&](EditorView& v, Cx&) { v.project->edit.audio.background_music = song.string(); });
  draw();
  EXPECT_EQ(text("mus-vol-value"), "35%");
  click("mus-vol-minus");
  EXPECT_FLOAT_EQ(mix().music_volume, 0.3f);
  click("mus-vol-plus");
  click("mus-vol-plus");
  EXPECT_FLOAT_EQ(mix().music_volume, 0.4f);
  // The ends hold.
  const struct {
    float from;
    const char* button;
    float want;
  } ends[] = {{0, "mus-vol-minus", 0}, {1, "mus-vol-plus", 1}};
  for (const auto& e : ends) {
    change([&](EditorView& v, Cx&) { v.project->edit.audio.music_volume = e.from; });
    draw();
    click(e.button);
    EXPECT_FLOAT_EQ(mix().music_volume, e.want) << e.button;
  }
  // A drag at an eighth of the track stores hundredths: 0.13.
  const gui::Bounds track = node("mus-vol")->bounds;
  const gui::Point from = track.center();
  const gui::Point to{track.left() + track.size.width * 0.125f, from.y};
  w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
  w->dispatch_mouse_move({{from.x - 20, from.y}, gui::MouseButton::Left, {}});
  w->dispatch_mouse_move({to, gui::MouseButton::Left, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, to, 1, {}});
  EXPECT_FLOAT_EQ(mix().music_volume, 0.13f);

  click("voice-ducking");
  EXPECT_TRUE(mix().voice_ducking);
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Toggle{7}}));
  EXPECT_FALSE(read().playing) << "a paused preview stays paused";

  click("clear-music");
  EXPECT_FALSE(mix().background_music);
  EXPECT_FALSE(mix().voice_ducking) << "removing the music switches ducking off";
  EXPECT_EQ(node("audio-mix"), nullptr);
}

}  // namespace
}  // namespace pivra::editor::testing
