// The Captions tab without a screen: the rules it is drawn by (cue time
// clamps against both neighbours, the split's style upkeep, the current
// chips, the missing-track warning, the audio offset), the panel's regions
// for no transcript, a running, a finished and a failed transcription, and
// the operations on a project bundle on disk: a split and a typed time
// rewrite captions.srt, a cue's text typed and committed, an import
// replaces the cues, an export writes the file chosen, and the text-based
// cut and move change the timeline in one undo step each.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <regex>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "gui/window.h"
#include "ui/editor/inspector/captions.h"
#include "ui/editor/panels.h"
#include "ui/editor/pickers.h"
#include "ui/editor/tests/window_harness.h"

namespace pivra::editor::testing {
namespace {

namespace cp = captions_panel;
using captions::CaptionCue;
using captions::CueStyle;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(CaptionRules, CueTimesClampAgainstBothNeighbours) {
  // Cues 1000–2000, 2500–3000 and 3000–3100: the middle one is boxed in by both.
  const std::vector<CaptionCue> cues = {{1000, 2000, "a"}, {2500, 3000, "b"}, {3000, 3100, "c"}};
  const struct {
    const char* name;
    std::size_t index;
    bool end;
    std::uint64_t typed;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"start before the previous end", 1, false, 0, 2000},
      {"start past end - 120", 1, false, 2990, 2880},
      {"start inside the room", 1, false, 2200, 2200},
      {"first start has 0 below", 0, false, 0, 0},
      {"end beyond the next start", 1, true, 9000, 3000},
      {"end 50 ms after the start", 1, true, 2550, 2620},
      {"last end is unbounded", 2, true, kMax, kMax},
      // 3000..2980: the cue is shorter than 120 ms after the previous end.
      {"crowded start leaves the cue", 2, false, 0, std::nullopt},
      {"index past the end", 3, false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::clamp_cue_time(cues, c.index, c.end, c.typed), c.want);
  }
  // Neighbours that overlap the cue never push a bound across the other.
  const std::vector<CaptionCue> overlapping = {{0, 1500, "a"}, {1000, 1400, "b"}, {1100, 2000, "c"}};
  EXPECT_EQ(cp::clamp_cue_time(overlapping, 1, false, 1200), std::nullopt) << "start: 1500..1280 is empty";
  EXPECT_EQ(cp::clamp_cue_time(overlapping, 1, true, 1300), std::nullopt) << "end: 1120..1100 is empty";
}

TEST(CaptionRules, SplitTimeAndTheStyleListAroundIt) {
  const CaptionCue cue{1000, 3000, "x"};
  EXPECT_EQ(cp::split_time(cue, 1500), 1500u);
  EXPECT_EQ(cp::split_time(cue, 1000), 2000u) << "on the start: the midpoint";
  EXPECT_EQ(cp::split_time(cue, 5000), 2000u) << "outside: the midpoint";
  EXPECT_EQ(cp::split_time({0, kMax, ""}, 0), kMax / 2) << "no overflow at the largest end";

  const CueStyle bold{.bold = true}, red{.color = "#FF0000"};
  const struct {
    const char* name;
    std::vector<CueStyle> before;
    std::size_t index, cues_after;
    std::vector<CueStyle> want;
  } cases[] = {
      {"inserted after the split cue", {bold, red}, 0, 3, {bold, {}, red}},
      {"after the last", {bold, red}, 1, 3, {bold, red, {}}},
      {"a list too short is appended to and padded", {bold}, 2, 4, {bold, {}, {}, {}}},
      {"an empty list", {}, 0, 2, {{}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CueStyle> styles = c.before;
    cp::insert_split_style(styles, c.index, c.cues_after);
    EXPECT_EQ(styles, c.want);
  }
}

TEST(CaptionRules, CurrentChipsTracksAndOffsets) {
  const auto current = [](project::CaptionsStyle s) {
    std::vector<std::string> on;
    for (const auto& row : cp::style_chip_rows())
      for (const auto& chip : row.chips)
        if (chip.current(s)) on.emplace_back(chip.id);
    return on;
  };
  const auto with = [](auto set) {
    project::CaptionsStyle s;
    s.position = project::CaptionPosition::bottom;
    s.size = 16;
    s.font = "Helvetica";
    s.bg_opacity = 0.7f;
    set(s);
    return s;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(current(with([](auto& s) { s.size = 16.05f; })), (V{"cap-b", "cz16", "cap-font-helv", "cap-bgo-solid"}));
  EXPECT_EQ(current(with([](auto& s) { s.size = 18; })), (V{"cap-b", "cap-font-helv", "cap-bgo-solid"}));
  EXPECT_EQ(current(with([](auto& s) { s.font = "helvetica"; })), (V{"cap-b", "cz16", "cap-bgo-solid"}));
  for (const auto& [opacity, chip] : std::vector<std::pair<float, const char*>>{
           {0.3f, nullptr}, {0.56f, "cap-bgo-soft"}, {0.65f, "cap-bgo-solid"}, {0.079f, "cap-bgo-off"}}) {
    SCOPED_TRACE(opacity);
    V want{"cap-b", "cz16", "cap-font-helv"};
    if (chip) want.emplace_back(chip);
    EXPECT_EQ(current(with([o = opacity](auto& s) { s.bg_opacity = o; })), want);
  }
  project::CaptionsStyle s;
  EXPECT_TRUE(cp::apply_style_chip(s, "cap-bgo-soft"));
  EXPECT_FLOAT_EQ(s.bg_opacity, 0.45f);
  EXPECT_FALSE(cp::apply_style_chip(s, "aud-mute"));

  using T = settings::TranscriptAudioTrack;
  const struct {
    T track;
    bool mic, sys, missing;
  } tracks[] = {{T::mic, true, false, false}, {T::system, true, false, true}, {T::mix, true, false, false},
                {T::mic, false, false, true}, {T::system, false, false, true}, {T::mix, false, false, true}};
  for (const auto& t : tracks) EXPECT_EQ(cp::track_missing(t.track, t.mic, t.sys), t.missing) << int(t.track) << t.mic;

  constexpr std::uint64_t ms = 1'000'000;
  EXPECT_EQ(cp::audio_offset_ms(T::mic, 100 * ms, 350 * ms, std::nullopt), 250u);
  EXPECT_EQ(cp::audio_offset_ms(T::mix, 100 * ms, 350 * ms, 100 * ms), 0u);
  EXPECT_EQ(cp::audio_offset_ms(T::system, 500 * ms, std::nullopt, 100 * ms), 0u) << "audio before the video counts 0";
  EXPECT_EQ(cp::audio_offset_ms(T::mic, std::nullopt, 40 * ms, std::nullopt), 40u);

  EXPECT_EQ(cp::range_text(3'725'000, 3'729'500), "62:05\u201362:09");
  EXPECT_EQ(cp::chip_of_language(std::nullopt), 0u);
  EXPECT_EQ(cp::chip_of_language("de"), std::nullopt);
}

// ---------------------------------------------------------------- the panel in a window

struct CaptionsTab : ::testing::Test, EditorWindowHarness {
  std::shared_ptr<gui::FakeFileDialogs> dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  fs::path bundle = dir.path() / "Take.cobrune";
  CaptionsTab() {
    gui::set_file_dialogs(app, dialogs);
    fs::create_directories(bundle);
    show_in({1280, 1800});
  }
  // The tab in a new window of `size`, no cue selected.
  void show_in(gui::Size size) {
    if (w) w->close();
    w = open_window(size);
    ASSERT_NE(w, nullptr);
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.project->bundle_dir = bundle;
      v.duration_ms = 10'000;
      v.ui_ready = true;
      v.inspector_tab = InspectorTab::Captions;
      v.tracks_present.mic_audio = true;  // a take with sound to transcribe
    });
    draw();
  }
  std::string srt() { return base::read_file(bundle / "captions.srt").value_or(""); }
  // The cues, and their list scrolled into sight (on a low screen the rows
  // under the panel's edge are not built).
  void with_cues(std::vector<CaptionCue> cues) {
    change([&](EditorView& v, Cx&) {
      v.caption_cues = std::move(cues);
      v.cue_styles.assign(v.caption_cues.size(), CueStyle{});
    });
    draw();
    scroll_into_view("cap-cues");
  }
  void with_sentences() {
    change([](EditorView& v, Cx&) {
      transcribe::Transcript t;
      t.segments = {{0, 1000, "One."}, {1000, 2000, "Two."}, {2000, 3000, "Three."}};
      t.words = {{0, 1000, "One."}, {1000, 2000, "Two."}, {2000, 3000, "Three."}};
      v.transcript = t;
      v.project->edit.clips = {{1, 0, 3000}};
    });
  }
  std::vector<std::string> shown() {
    draw();
    std::vector<std::string> out;
    for (const char* id : {"cap-progress", "cap-source", "cap-start", "cap-style", "cue-editor", "cap-cues",
                           "cap-ex-srt2", "cap-text-editing"})
      if (node(id)) out.emplace_back(id);
    return out;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> clips() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& c : read().project->edit.clips) out.emplace_back(c.start_ms, c.end_ms);
    return out;
  }
};

TEST_F(CaptionsTab, RegionsForNoTranscriptRunningDoneAndFailed) {
  using V = std::vector<std::string>;
  EXPECT_EQ(shown(), (V{"cap-source", "cap-start"})) << "no transcript: the empty state";
  EXPECT_EQ(text("cap-start"), "Generate transcript");

  change([](EditorView& v, Cx&) {
    v.transcribing = true;
    v.transcribe_percent = 42;
  });
  EXPECT_EQ(shown(), (V{"cap-progress"}));
  EXPECT_NE(text("cap-progress").find("Transcribing… 42%"), std::string::npos) << text("cap-progress");
  with_sentences();
  EXPECT_EQ(shown(), (V{"cap-progress", "cap-text-editing"})) << "running, a transcript already there";

  // Done: the cues arrive with the job's end (as the tick installs them).
  change([](EditorView& v, Cx&) { v.transcribing = false; });
  with_cues({{0, 1000, "One."}, {1000, 2000, "Two."}});
  EXPECT_EQ(shown(), (V{"cap-source", "cap-start", "cap-style", "cap-cues", "cap-ex-srt2", "cap-text-editing"}));
  EXPECT_EQ(text("cap-start"), "Generate again");
  EXPECT_EQ(text("cue-text1"), "Two.");
  EXPECT_TRUE(text("cue1").starts_with("00:01\u201300:02")) << text("cue1");
  change([](EditorView& v, Cx&) { v.transcribing = true; });
  EXPECT_EQ(shown(), (V{"cap-progress", "cap-style", "cap-cues", "cap-ex-srt2", "cap-text-editing"}))
      << "running again: no source block, the cues stay";

  // Failed: the job's end leaves the project as it was, the start offered again.
  change([](EditorView& v, Cx&) {
    v.transcribing = false;
    v.transcript.reset();
    v.caption_cues.clear();
    v.cue_styles.clear();
  });
  EXPECT_EQ(shown(), (V{"cap-source", "cap-start"}));
}

// What the source block says of the audio track chosen, in English and in
// Chinese: a recording without the chosen track is told to pick another; one
// with no sound at all has none to pick and is told so, for every choice.
TEST_F(CaptionsTab, ATakeWithoutSoundIsToldThereIsNothingToTranscribe) {
  using T = settings::TranscriptAudioTrack;
  const struct {
    TrackPresence tracks;
    T chosen;
    const char* says;  // none: no warning
  } cases[] = {
      {{false, false, true}, T::system, "editor-captions-track-missing"},
      {{false, false, true}, T::mix, nullptr},
      {{}, T::mic, "editor-captions-no-sound"},
      {{}, T::system, "editor-captions-no-sound"},
      {{}, T::mix, "editor-captions-no-sound"},
  };
  for (const char* locale : {"en-US", "zh-CN"})
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} {} {}", locale, int(c.chosen), c.tracks.mic_audio));
      manager::init(locale, {});
      update([&](state::AppState& s, auto&) { s.settings.transcription.audio_track = c.chosen; });
      change([&](EditorView& v, Cx&) { v.tracks_present = c.tracks; });
      draw();
      if (c.says) EXPECT_EQ(text("cap-track-missing"), manager::t(c.says));
      else EXPECT_FALSE(node("cap-track-missing"));
      // Without sound the start is dimmed and does nothing (it opened the
      // transcription set-up with nothing to transcribe).
      const bool silent = !c.tracks.mic_audio && !c.tracks.system_audio;
      ASSERT_NE(node("cap-start"), nullptr);
      EXPECT_EQ(node("cap-start")->style.cursor != gui::CursorStyle::PointingHand, silent);
      if (silent) {
        click("cap-start");
        EXPECT_FALSE(read().transcribing);
        EXPECT_FALSE(read().transcription_job);
        EXPECT_FALSE(read().toast_text());
      }
    }
  manager::init("en-US", {});
}

TEST_F(CaptionsTab, SplitAndTypedTimesRewriteTheCaptionFile) {
  with_cues({{1000, 3000, "Hello world"}, {3000, 3241, "short"}});
  change([](EditorView& v, Cx&) {
    v.cue_styles[0].bold = true;
    v.selected_cue = 0;
    v.playhead_ms = 1500;
  });
  draw();
  EXPECT_EQ(text("cue-header"), "#1 \u00B7 00:01\u201300:03");
  click("cap-split");
  ASSERT_EQ(read().caption_cues.size(), 3u);
  EXPECT_EQ(read().caption_cues[0], (CaptionCue{1000, 1500, "Hello"}));
  EXPECT_EQ(read().caption_cues[1], (CaptionCue{1500, 3000, "world"}));
  EXPECT_EQ(read().selected_cue, 1u) << "the second half selected";
  EXPECT_EQ(read().cue_styles, (std::vector<CueStyle>{{.bold = true}, {}, {}})) << "the first half keeps its look";
  EXPECT_EQ(read().toast_text(), "Caption split");
  EXPECT_EQ(captions::parse_srt(srt()).size(), 3u) << "captions.srt holds the two halves";
  EXPECT_TRUE(fs::exists(bundle / "caption_styles.json"));
  EXPECT_TRUE(fs::exists(bundle / "edit.json")) << "then the edit";

  // 241 ms never splits, wherever the playhead is.
  change([](EditorView& v, Cx&) { v.selected_cue = 2; });
  draw();
  click("cap-split");
  EXPECT_EQ(read().caption_cues.size(), 3u);
  EXPECT_EQ(read().toast_text(), "Can't split here — move the playhead onto this caption first");

  // A start typed before the previous end stops at that end; the file follows.
  change([](EditorView& v, Cx&) {
    v.selected_cue = 1;
    v.set_segment_time(FieldId::CueStart, 0);
  });
  EXPECT_EQ(read().caption_cues[1].start_ms, 1500u);
  change([](EditorView& v, Cx&) { v.set_segment_time(FieldId::CueEnd, 1550); });
  EXPECT_EQ(read().caption_cues[1].end_ms, 1620u) << "at least 120 ms";
  EXPECT_EQ(captions::parse_srt(srt())[1], (CaptionCue{1500, 1620, "world"}));
  // A failed captions.srt stops the styles and the edit: its temporary
  // file's name is taken by a folder.
  fs::remove(bundle / "caption_styles.json");
  fs::create_directory(bundle / ".captions.srt.tmp");
  change([](EditorView& v, Cx&) { v.set_segment_time(FieldId::CueEnd, 1700); });
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_EQ(read().caption_cues[1].end_ms, 1700u) << "the cue stays changed in memory";
  EXPECT_EQ(captions::parse_srt(srt())[1].end_ms, 1620u) << "the file as it was";
  EXPECT_FALSE(fs::exists(bundle / "caption_styles.json"));
}

TEST_F(CaptionsTab, CueTextTypedFromTheListAndCueSeek) {
  with_cues({{1000, 2000, "First"}, {12'000, 13'000, "Late"}});
  draw();
  click("cue-text0");
  ASSERT_TRUE(read().cue_text_input);
  EXPECT_EQ(read().cue_text_input->text, "First");
  EXPECT_EQ(read().text_selection, (TextSelection{5, 5})) << "a single click puts the caret at the end";
  change([](EditorView& v, Cx&) {
    v.handle_cue_key("backspace", false);
    v.ime_replace_text(std::nullopt, " one  ", false);
    v.handle_cue_key("enter", false);
  });
  EXPECT_FALSE(read().cue_text_input);
  EXPECT_EQ(read().caption_cues[0].text, "Firs one") << "trimmed";
  EXPECT_EQ(captions::parse_srt(srt())[0].text, "Firs one");
  // Spaces only: nothing changes, nothing is written.
  fs::remove(bundle / "captions.srt");
  change([](EditorView& v, Cx&) {
    v.begin_cue_edit(0);
    v.cue_text_input->text = "   ";
    v.handle_cue_key("enter", false);
  });
  EXPECT_EQ(read().caption_cues[0].text, "Firs one");
  EXPECT_FALSE(fs::exists(bundle / "captions.srt"));

  // A cue row seeks: playing goes on from the cue; a start past the end stops at the end.
  change([](EditorView& v, Cx&) { v.playing = true; });
  draw();
  click("cue0");
  EXPECT_EQ(read().selected_cue, 0u);
  EXPECT_EQ(read().playhead_ms, 1000u);
  EXPECT_TRUE(read().playing);
  EXPECT_EQ(read().play_started_at, clock);
  change([](EditorView& v, Cx& cx) {
    v.playing = false;
    v.select_and_seek_cue(1, cx);
  });
  EXPECT_EQ(read().playhead_ms, 10'000u);
  EXPECT_FALSE(read().play_started_at);
  change([](EditorView& v, Cx& cx) { v.select_and_seek_cue(7, cx); });
  EXPECT_EQ(read().selected_cue, 1u) << "a stale row does nothing";
}

// A cue clicked in the list opens the cue editor above the list, which
// pushes the list down: on a low window the row being typed in went under
// the inspector's edge (and was no longer built), so the user typed blind.
// The row stays in sight, whether its text or its time was clicked, and
// what is typed lands in it.
TEST_F(CaptionsTab, AClickedCueRowStaysInSightWhenTheCueEditorOpens) {
  const struct {
    const char* name;
    gui::Size window;
  } windows[] = {
      {"the test's tall window", {1280, 1800}},
      {"a 1366 x 768 screen", {1358, 732}},
      {"a 2560 x 1440 screen at 200 %", {1272, 684}},
      {"a window tiled into a quarter of 1920 x 1080", {952, 504}},
  };
  for (const auto& c : windows) {
    for (const char* clicked : {"cue-text2", "cue2"}) {
      SCOPED_TRACE(fmt::format("{}, a click on {}", c.name, clicked));
      show_in(c.window);
      change([](EditorView& v, Cx&) {
        v.selected_cue.reset();
        v.cue_text_input.reset();
      });
      with_cues({{0, 900, "One"}, {1000, 1900, "Two"}, {2000, 2900, "Three"}, {3000, 3900, "Four"}});
      ASSERT_FALSE(node("cue-editor")) << "no cue selected yet";
      click(clicked);
      draw();
      ASSERT_TRUE(node("cue-editor")) << "the click selected the cue";
      const gui::Node* row = node("cue2");
      EXPECT_NE(row, nullptr) << "the clicked row is built";
      if (!row) continue;
      EXPECT_TRUE(inside(row->bounds, at("inspector-body")))
          << row->bounds.top() << ".." << row->bounds.bottom() << " in " << at("inspector-body").top() << ".."
          << at("inspector-body").bottom();
      if (std::string_view(clicked) == "cue-text2") {
        EXPECT_TRUE(node("cue-input2")) << "typing in the row";
        change([](EditorView& v, Cx&) { v.ime_replace_text(std::nullopt, "!", false); });
        draw();
        EXPECT_EQ(text("cue-input2"), "Three!") << "what is typed shows in the row";
        change([](EditorView& v, Cx&) { v.handle_cue_key("enter", false); });
        EXPECT_EQ(read().caption_cues[2].text, "Three!");
      }
    }
  }
}

TEST_F(CaptionsTab, ImportReplacesTheCuesAndExportWritesTheChosenFile) {
  with_cues({{0, 500, "old"}});
  change([](EditorView& v, Cx&) {
    v.selected_cue = 0;
    v.begin_cue_edit(0);
  });
  const fs::path vtt = dir.path() / "subs.VTT";
  std::ofstream(vtt) << "WEBVTT\n\n00:01.000 --> 00:02.500\nOne\n\n00:03.000 --> 00:04.000\nTwo\n";
  const fs::path empty = dir.path() / "empty.srt";
  std::ofstream(empty) << "nothing here\n";

  dialogs->queue_answer({empty});
  draw();
  click("cap-import");
  ASSERT_EQ(dialogs->requests.size(), 1u) << at("cap-import").origin.y;
  ASSERT_TRUE(wait([](const EditorView& v) { return v.toast_is_error(); }));
  EXPECT_EQ(read().toast_text(), "Caption import failed: no cues found in caption file");
  EXPECT_EQ(read().caption_cues.size(), 1u) << "the captions stay";

  dialogs->queue_answer({vtt});
  click("cap-import");
  ASSERT_TRUE(wait([](const EditorView& v) { return v.caption_cues.size() == 2; }));
  EXPECT_EQ(dialogs->requests.back().title, "Import SRT / VTT");
  EXPECT_EQ(read().caption_cues[1], (CaptionCue{3000, 4000, "Two"})) << "read as WebVTT whatever the case";
  EXPECT_EQ(read().toast_text(), "Imported 2 captions");
  EXPECT_FALSE(read().cue_text_input);
  EXPECT_FALSE(read().selected_cue);
  EXPECT_TRUE(read().project->edit.captions.visible);
  EXPECT_EQ(captions::parse_srt(srt()).size(), 2u);

  // The file is timed for the produced video: with 2000-2800 cut, "One"
  // ends with its clip and "Two" comes 800 ms early; one wholly in the cut
  // is left out.
  change([](EditorView& v, Cx&) {
    v.project->edit.clips = {clip(0, 2000), clip(2800, 10'000)};
    v.caption_cues.push_back({2100, 2600, "In the cut"});
  });
  const fs::path out = dir.path() / "out.vtt";
  dialogs->queue_answer({out});
  draw();
  click("cap-ex-vtt2");
  ASSERT_TRUE(wait([](const EditorView& v) { return v.toast_text() == "Captions exported"; }));
  EXPECT_EQ(dialogs->requests.back().suggested_name, "captions.vtt");
  EXPECT_EQ(dialogs->requests.back().directory, dir.path()) << "beside the bundle";
  const std::vector<CaptionCue> produced{{1000, 2000, "One"}, {2200, 3200, "Two"}};
  EXPECT_EQ(base::read_file(out), captions::format_vtt(produced));
  // The same from the SRT button, read back.
  const fs::path srt_out = dir.path() / "out.srt";
  dialogs->queue_answer({srt_out});
  click("cap-ex-srt2");
  ASSERT_TRUE(wait([&](const EditorView&) { return fs::exists(srt_out); }));
  EXPECT_EQ(captions::parse_srt(base::read_file(srt_out).value_or("")), produced);

  // Every cue cut: nothing written, and the toast says why.
  change([](EditorView& v, Cx&) { v.project->edit.clips = {clip(5000, 10'000)}; });
  const fs::path none = dir.path() / "none.srt";
  dialogs->queue_answer({none});
  click("cap-ex-srt2");
  ASSERT_TRUE(wait([](const EditorView& v) { return v.toast_is_error(); }));
  EXPECT_EQ(read().toast_text(),
            "Every caption lies in footage cut from the timeline, so there is nothing to export.");
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(CaptionsTab, SentencesCutAndMoveTheTimelineOneUndoStepEach) {
  with_cues({{0, 1000, "One."}});
  with_sentences();
  using C = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  draw();
  click("seg-up2");
  EXPECT_EQ(clips(), (C{{2000, 3000}, {0, 2000}})) << "before the clip that plays the target, not split there";
  EXPECT_EQ(read().toast_text(), "Sentence moved");
  EXPECT_EQ(read().undo_stack.size(), 1u);
  click("seg-up2");
  EXPECT_EQ(clips(), (C{{2000, 3000}, {0, 2000}}));
  EXPECT_EQ(read().undo_stack.size(), 1u) << "the same move again adds no step";
  click("seg-up0");
  click("seg-down2");
  EXPECT_EQ(read().undo_stack.size(), 1u) << "the ends of the list move nothing";

  click("seg-del1");
  EXPECT_EQ(clips(), (C{{2000, 3000}, {0, 1000}}));
  EXPECT_EQ(read().toast_text(), "Sentence cut from the timeline");
  EXPECT_EQ(read().undo_stack.size(), 2u) << "one step for the cut";
  click("seg-del1");
  EXPECT_EQ(read().toast_text(), "Keep at least one clip") << "nothing plays it any more";
  EXPECT_EQ(read().undo_stack.size(), 2u);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(clips(), (C{{2000, 3000}, {0, 2000}})) << "undo brings the sentence back";
  EXPECT_EQ(read().caption_cues.size(), 1u) << "the captions are not touched";

  // A sentence row seeks and keeps playback as it is.
  draw();
  click("seg2");
  EXPECT_EQ(read().playhead_ms, 2000u);
  EXPECT_FALSE(read().playing);
}

TEST_F(CaptionsTab, AThreadThatCannotStartLeavesTheStartOffered) {
  update([](state::AppState& s, auto&) {
    s.settings.transcription.provider = settings::TranscriptionProvider::whisper;
    s.settings.transcription.guided_setup_done = true;
  });
  change([](EditorView& v, Cx&) {
    v.transcription_thread_starter = [](std::function<void()>) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
  });
  draw();
  click("cap-start");
  EXPECT_FALSE(read().transcribing) << "not busy with a job nobody runs";
  EXPECT_FALSE(read().transcription_job);
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_NE(read().toast_text().value_or("").find("could not start the transcription thread"),
            std::string::npos)
      << read().toast_text().value_or("");
  draw();
  EXPECT_NE(node("cap-start"), nullptr) << "the start is offered again";
}

TEST_F(CaptionsTab, ASplitATypedTimeAndATypedTextAreOneUndoStepEach) {
  with_cues({{1000, 3000, "Hello world"}});
  change([](EditorView& v, Cx&) {
    v.selected_cue = 0;
    v.playhead_ms = 1500;
    v.split_selected_cue();
  });
  ASSERT_EQ(read().caption_cues.size(), 2u);
  EXPECT_EQ(read().undo_stack.size(), 1u) << "the edit did not change, the step stays for the cues";
  change([](EditorView& v, Cx&) { v.set_segment_time(FieldId::CueEnd, 2000); });
  EXPECT_EQ(read().undo_stack.size(), 2u);
  change([](EditorView& v, Cx&) { v.set_segment_time(FieldId::CueEnd, 2000); });
  EXPECT_EQ(read().undo_stack.size(), 2u) << "the same time again is no step";
  change([](EditorView& v, Cx&) {
    v.begin_cue_edit(0);
    v.cue_text_input->text = "Hi";
    v.handle_cue_key("enter", false);
  });
  EXPECT_EQ(read().undo_stack.size(), 3u);

  const std::vector<CaptionCue> split = {{1000, 1500, "Hello"}, {1500, 2000, "world"}};
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(read().caption_cues, split) << "the text back";
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(read().caption_cues[1].end_ms, 3000u) << "the end back";
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(read().caption_cues, (std::vector<CaptionCue>{{1000, 3000, "Hello world"}})) << "one cue again";
  EXPECT_EQ(captions::parse_srt(srt()), read().caption_cues) << "and so is captions.srt";
  EXPECT_EQ(read().cue_styles.size(), 1u);
  change([](EditorView& v, Cx&) { v.redo(); });
  EXPECT_EQ(read().caption_cues.size(), 2u) << "redo splits it again";
  EXPECT_EQ(read().cue_styles.size(), 2u);
  EXPECT_EQ(captions::parse_srt(srt()).size(), 2u);
}

TEST_F(CaptionsTab, TheLookSwitchesAndChipsSaveTheEdit) {
  with_cues({{0, 1000, "One."}});
  change([](EditorView& v, Cx&) { v.project->edit.captions.visible = true; });
  draw();
  click("cap-vis");
  EXPECT_FALSE(read().project->edit.captions.visible);
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Toggle{8}}));
  const std::string saved = base::read_file(bundle / "edit.json").value_or("");
  EXPECT_TRUE(std::regex_search(saved, std::regex(R"("captions"\s*:\s*\{[^}]*"visible"\s*:\s*false)"))) << saved.substr(0, 400);
  EXPECT_NE(text("cap-style").find("Hide Captions"), std::string::npos) << "the label names the state";
  click("cap-bgo-soft");
  EXPECT_FLOAT_EQ(read().project->edit.captions.bg_opacity, 0.45f);
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Chip{"cap-bgo-soft"}}));
  click("cap-font-pf");
  EXPECT_EQ(read().project->edit.captions.font, "Noto Sans CJK SC");
}

// Each font chip but the first names a font installed on the desktop (the
// first, Helvetica, the desktop's font configuration stands in for), and a
// project that names the font it replaced keeps the chip lit.
TEST_F(CaptionsTab, TheFontChipsNameInstalledFontsAndKeepTheirOldNames) {
  const std::vector<std::string> installed = system_font_names();
  const auto has = [&](std::string_view name) { return std::find(installed.begin(), installed.end(), name) != installed.end(); };
  const auto chip = [](std::string_view id) -> const cp::StyleChip& {
    for (const auto& row : cp::style_chip_rows())
      for (const auto& c : row.chips)
        if (c.id == id) return c;
    throw std::out_of_range(std::string(id));
  };
  const struct {
    const char* id;
    const char* old_name;
  } cases[] = {{"cap-font-sf", "SF Pro"}, {"cap-font-pf", "PingFang SC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const cp::StyleChip& font = chip(c.id);
    EXPECT_TRUE(has(font.label)) << font.label << " is not installed";
    project::CaptionsStyle s;
    font.apply(s);
    EXPECT_EQ(s.font, font.label);
    EXPECT_TRUE(font.current(s));
    s.font = c.old_name;
    EXPECT_TRUE(font.current(s)) << "a project saved with " << c.old_name;
  }
  EXPECT_NE(chip("cap-font-sf").label, chip("cap-font-pf").label);
}

}  // namespace
}  // namespace pivra::editor::testing
