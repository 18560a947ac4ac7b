// The Captions tab on the test X server, on a recorded take with a
// microphone track, as a user goes through it: Generate with no provider
// set up opens the transcription set-up window and starts nothing; once
// set up (the stand-in speech tool on the real ffmpeg audio), the progress
// shows, then the cues in the panel, as chips on the timeline and over the
// playing stage; a cue click seeks there; a cue's text typed on the
// keyboard changes the caption on the stage and captions.srt; a split at
// 1500 ms gives two cues in the file; an imported VTT replaces the cues;
// and a sentence's trash button cuts its range out of the timeline in one
// undo step.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <fstream>

#include "base/replace_file.h"
#include "model/transcription/transcribe_job.h"
#include "store/manifest.h"
#include "ui/editor/tests/fixture.h"
#include "ui/editor/tests/harness.h"
#include "ui/windows/tests/editor_on_screen.h"
#include "ui/windows/tests/windows_harness.h"
#include "gui/tests/x11_input.h"

namespace pivra::windows {
namespace {

using gui::testing::click_at;
using gui::testing::xdotool;

struct CaptionsOnScreen : EditorOnScreen {
  fs::path take;

  // The fixture take with its sound listed as the microphone's too.
  bool open_take_with_mic() {
    const auto made = editor::testing::make_bundle(dir.path(), "Captions.cobrune");
    if (!made) return false;
    take = *made;
    store::SessionManifest manifest;
    using F = editor::testing::FixtureFacts;
    manifest.canvas = {F::kWidth, F::kHeight};
    manifest.capture_rect = {0, 0, double(F::kWidth), double(F::kHeight)};
    manifest.tracks = {{store::TrackKind::screen, "screen.mov"}, {store::TrackKind::mic_audio, "screen.mov"}};
    auto text = manifest.serialize();
    if (!text || !base::replace_file(take / "session.json", *text)) return false;
    update([&](state::AppState& s, auto&) { s.last_project_path = take; });
    open_editor(state, app);
    return app.run_until([&] { return editor_view() && editor_view()->project && !editor_view()->loading; }, 30s) &&
           app.run_until([&] { return window()->exposed(); }, 5s);
  }
  gui::Bounds at(std::string_view id) {
    const gui::Node* n = node(id);
    EXPECT_NE(n, nullptr) << id;
    return n ? n->bounds : gui::Bounds{};
  }
  std::string text(std::string_view id) { return editor::testing::text_under(node(id)); }
  // Scrolls the inspector to an element that lies outside its view. The rows
  // of the cue list are built only once they are in view, so for a row not
  // built yet the list itself is scrolled to first, as a user would.
  const gui::Node* reveal(std::string_view id) {
    for (std::string_view target : {id, std::string_view("cap-cues")}) {
      const gui::Node* n = node(target);
      if (!n) continue;
      const gui::Bounds body = at("inspector-body");
      const gui::Bounds b = n->bounds;
      const bool in_inspector = b.origin.x >= body.origin.x && b.origin.x < body.origin.x + body.size.width;
      if (in_inspector && (b.origin.y < body.origin.y || b.origin.y + b.size.height > body.origin.y + body.size.height)) {
        change([&](EditorView& v, auto&) {
          const float y = v.inspector_scroll().offset().y + b.origin.y - body.origin.y - 60;
          v.inspector_scroll().set_offset({0, std::max(0.0f, y)});
        });
        (void)app.run_until([&] { return node(id) != nullptr; }, 5s);
      }
      if (const gui::Node* shown = node(id)) return shown;
    }
    return nullptr;
  }
  // A click on an element, the inspector scrolled to it first.
  void press(std::string_view id) {
    const gui::Node* n = reveal(id);
    EXPECT_NE(n, nullptr) << id;
    if (!n) return;
    settle(150ms);  // painted where it now lies
    click_at(app, global(at(id).center()));
    settle(200ms);
  }
  template <class F>
  void change(F&& fn) {
    (void)editor()->root(app)->update(app, [&](EditorView& v, gui::Context<EditorView>& cx) {
      fn(v, cx);
      cx.notify();
    });
  }
  std::vector<captions::CaptionCue> srt() {
    return captions::parse_srt(base::read_file(take / "captions.srt").value_or(""));
  }
  void shot(const char* name) {
    settle(400ms);  // the window painted on the server first
    if (const char* out = std::getenv("PIVRA_SHOT_DIR"))
      QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString(out) + "/" + name);
  }
};

TEST_F(CaptionsOnScreen, TranscribeEditSplitImportAndCutByText) {
  ASSERT_TRUE(open_take_with_mic()) << "ffmpeg makes the fixture, the editor opens it";
  window()->activate();
  settle(300ms);
  reveal_tab("tab-cap");
  click_at(app, global(at("tab-cap").center()));
  ASSERT_TRUE(app.run_until([&] { return node("captions-panel") != nullptr; }, 30s));
  EXPECT_EQ(text("cap-start"), "Generate transcript");

  // No provider set up yet: the set-up window opens, no job starts.
  press("cap-start");
  ASSERT_TRUE(app.run_until([&] { return read().window_slots.transcribe_setup.window(app) != nullptr; }, 30s));
  EXPECT_FALSE(view().transcribing);
  if (auto setup = read().window_slots.transcribe_setup.window(app)) setup->close();
  settle(200ms);

  // Set up with the local tool: its model file in place, the stand-in speaking two sentences.
  const fs::path models = transcribe_job::models_dir();
  fs::create_directories(models);
  std::ofstream(models / "ggml-base.bin") << "lmgg model";  // the ggml mark
  ::setenv("WHISPER_STANDIN_MODE", "sentences", 1);
  const fs::path tool = fs::path(PIVRA_TEST_DATA) / "../../model/transcription/tests/data/whisper-cli";
  update([&](state::AppState& s, auto&) {
    auto& t = s.settings.transcription;
    t.provider = settings::TranscriptionProvider::whisper;
    t.whisper_bin = fs::weakly_canonical(tool).string();
    t.guided_setup_done = true;
    t.audio_track = settings::TranscriptAudioTrack::mic;
  });
  window()->activate();
  press("cap-start");
  EXPECT_TRUE(view().transcribing || !view().caption_cues.empty()) << "the job started";
  ASSERT_TRUE(app.run_until([&] { return !view().transcribing; }, 60s));
  ASSERT_EQ(view().caption_cues.size(), 2u) << view().toast_text().value_or("");
  EXPECT_EQ(view().caption_cues[0].text, "This is the first one.");
  EXPECT_EQ(view().transcript->segments.size(), 2u);
  EXPECT_NE(reveal("cue0"), nullptr) << "the cues in the panel";
  EXPECT_NE(reveal("cue1"), nullptr);
  EXPECT_NE(node("cchip-0"), nullptr) << "and as chips on the timeline";
  EXPECT_EQ(text("cap-start"), "Generate again");

  // Playing from the start: the first caption shows over the stage.
  change([](EditorView& v, auto& cx) {
    v.playhead_ms = 0;
    v.toggle_play(cx);
  });
  ASSERT_TRUE(app.run_until([&] { return text("stage-caption-text") == "This is the first one."; }, 30s));
  shot("captions-playing.png");
  change([](EditorView& v, auto& cx) { v.toggle_play(cx); });

  // A cue click seeks there.
  press("cue1");
  EXPECT_EQ(view().selected_cue, 1u);
  EXPECT_EQ(view().playhead_ms, 2600u);

  // The first cue's text typed over: the stage and captions.srt follow.
  press("cue0");
  press("cue-text0");
  ASSERT_TRUE(view().cue_text_input);
  ASSERT_EQ(xdotool(app, {"key", "--clearmodifiers", "ctrl+a"}), 0);
  ASSERT_EQ(xdotool(app, {"type", "--delay", "30", "Hi there"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().cue_text_input && view().cue_text_input->text == "Hi there"; }, 30s));
  ASSERT_EQ(xdotool(app, {"key", "--clearmodifiers", "Return"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().caption_cues[0].text == "Hi there"; }, 30s));
  EXPECT_EQ(srt()[0].text, "Hi there");
  ASSERT_TRUE(app.run_until([&] { return text("stage-caption-text") == "Hi there"; }, 30s)) << "the stage at 0 ms shows it";

  // A split at 1500 ms: two cues in the file where there was one.
  change([](EditorView& v, auto&) { v.playhead_ms = 1500; });
  press("cap-split");
  const auto split = srt();
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0].end_ms, 1500u);
  EXPECT_EQ(split[1].start_ms, 1500u);
  shot("captions-split.png");

  // An imported VTT replaces the cues.
  const fs::path vtt = dir.path() / "subs.vtt";
  std::ofstream(vtt) << "WEBVTT\n\n00:00.500 --> 00:01.500\nImported\n";
  dialogs->queue_answer({vtt});
  press("cap-import");
  ASSERT_TRUE(app.run_until([&] { return view().caption_cues.size() == 1; }, 30s));
  EXPECT_EQ(srt(), (std::vector<captions::CaptionCue>{{500, 1500, "Imported"}}));

  // The second sentence cut by its trash button: one undo step.
  const std::size_t steps = view().undo_stack.size();
  press("seg-del1");
  const auto& clips = view().project->edit.clips;
  EXPECT_TRUE(std::none_of(clips.begin(), clips.end(), [](const auto& c) { return c.start_ms < 4200 && c.end_ms > 2600; }))
      << "2.6–4.2 s plays no more";
  EXPECT_EQ(view().undo_stack.size(), steps + 1);
  shot("captions-cut.png");
  ::unsetenv("WHISPER_STANDIN_MODE");
}

}  // namespace
}  // namespace pivra::windows
