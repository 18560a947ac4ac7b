// The cutting tools without a screen: the pauses smart clip finds in a
// recording's WAV files (one track, both merged, a late microphone), its
// parameters' clamps and texts and its Apply; the typing runs found in
// logged key presses with their saving and toast; the transcript's dead
// air, word cuts and sentence moves, each cut one undo step.

#include <gtest/gtest.h>

#include "i18n/manager.h"
#include "model/transcript/transcript.h"
#include "ui/editor/dialogs/cutting.h"
#include "ui/editor/dialogs/cutting_state.h"
#include "ui/editor/inspector/transcript.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using Ranges = std::vector<ClipRange>;
using Quiet = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Speech-like sound with three pauses: 1 s, 0.6 s and 1.5 s.
const Quiet kThreePauses = {{2000, 3000}, {5000, 5600}, {7000, 8500}};

std::vector<std::pair<std::uint64_t, std::uint64_t>> cut_parts(const std::vector<SilenceSpan>& spans) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& s : spans) out.emplace_back(s.cut_start_ms, s.cut_end_ms);
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> clip_ranges(const EditorView& v) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& c : v.project->edit.clips) out.emplace_back(c.start_ms, c.end_ms);
  return out;
}

struct CuttingTest : ::testing::Test, EditorHarness {
  void SetUp() override {
    manager::init("en-US", {});
    make();
  }
  // A project of `clips` whose folder is this test's own (its WAVs and events go there).
  void show(std::vector<project::TimelineClip> clips, std::uint64_t duration = 10'000) {
    change([&](EditorView& v, Cx&) {
      v.project = memory_project(std::move(clips));
      v.project->bundle_dir = dir.path();
      v.duration_ms = duration;
      v.undo_stack.clear();
    });
  }
  std::vector<SilenceSpan> analyse() {
    return change([](EditorView& v, Cx& cx) {
      v.load_audio_levels(cx);
      v.analyze_smart_clip();
      return v.cutting->smart_clip_ranges;
    });
  }
  std::string toast() { return read().toast_text().value_or(""); }
};

TEST_F(CuttingTest, SmartClipFindsThePausesOfTheMicrophoneAndOfBothTracksMerged) {
  show({clip(0, 10'000)});
  ASSERT_TRUE(write_tone_wav(dir.path() / "audio_mic.wav", 10'000, kThreePauses));
  // Speech defaults: −30 dB, pauses of 0.5 s and more, 0.1 s kept in the middle.
  const auto pauses = analyse();
  ASSERT_EQ(pauses.size(), 3u);
  EXPECT_EQ(pauses[0], (SilenceSpan{2000, 3000, 2050, 2950}));
  EXPECT_EQ(pauses[1], (SilenceSpan{5000, 5600, 5050, 5550}));
  EXPECT_EQ(pauses[2], (SilenceSpan{7000, 8500, 7050, 8450}));

  // The system sound plays through the first pause: window by window the louder track counts.
  ASSERT_TRUE(write_tone_wav(dir.path() / "audio_sys.wav", 10'000, {{0, 2000}, {3000, 10'000}}));
  EXPECT_EQ(cut_parts(analyse()), (Ranges{{5050, 5550}, {7050, 8450}}));

  // The microphone starting 1,250 ms after the first frame: 62 windows (1,240 ms) of silence in front.
  std::filesystem::remove(dir.path() / "audio_sys.wav");
  change([](EditorView& v, Cx&) {
    v.timeline.screen = {500'000'000};
    v.timeline.mic = {store::AudioChunk{1'750'000'000, 160, 16000, 1}};
  });
  EXPECT_EQ(cut_parts(analyse()), (Ranges{{50, 1190}, {3290, 4190}, {6290, 6790}, {8290, 9690}}));

  // No audio at all: no levels, no pauses.
  std::filesystem::remove(dir.path() / "audio_mic.wav");
  EXPECT_TRUE(analyse().empty());
  EXPECT_FALSE(read().cutting->audio_levels);
}

TEST_F(CuttingTest, SmartClipJudgesEachKeptClipAndNeverAGap) {
  // The first pause crosses the cut between two clips: only its 0.7 s in the
  // second is long enough; the third lies in a gap clip.
  show({clip(0, 2300), clip(2300, 7000), clip(7000, 8500, 1, true), clip(8500, 10'000)});
  ASSERT_TRUE(write_tone_wav(dir.path() / "audio_mic.wav", 10'000, kThreePauses));
  EXPECT_EQ(cut_parts(analyse()), (Ranges{{2350, 2950}, {5050, 5550}}));
  change([](EditorView& v, Cx&) { v.project.reset(); });
  change([](EditorView& v, Cx&) { v.analyze_smart_clip(); });
  EXPECT_TRUE(read().cutting->smart_clip_ranges.empty()) << "no project: no kept clips";
}

TEST(SmartClipTexts, ParametersAreReadThroughTheirClamps) {
  struct Row {
    float threshold;
    std::uint64_t min, keep;
    float want_threshold;
    std::uint64_t want_min, want_keep;
  } rows[] = {
      {-30, 500, 100, -30, 500, 100},
      {-30, 40, 100, -30, 100, 20},    // the kept gap 20 ms under the stored minimum
      {-30, 500, 900, -30, 500, 480},
      {-75, 5000, 1500, -60, 3000, 1000},
      {-5, 10, 100, -10, 100, 0},
  };
  for (const Row& r : rows) {
    const SmartClipSettings s = smart_clip_settings(r.threshold, r.min, r.keep);
    EXPECT_EQ(s.threshold_db, r.want_threshold) << r.threshold;
    EXPECT_EQ(s.min_silence_ms, r.want_min) << r.min;
    EXPECT_EQ(s.keep_ms, r.want_keep) << r.min << " " << r.keep;
  }
  for (const auto& [ms, text] : std::vector<std::pair<std::uint64_t, std::string>>{
           {3400, "3.4s"}, {9999, "10.0s"}, {10'000, "0:10"}, {65'400, "1:05"}, {754'000, "12:34"}}) {
    EXPECT_EQ(length_text(ms), text);
  }
  const std::vector<SilenceSpan> one{{0, 2000, 50, 1950}};
  EXPECT_DOUBLE_EQ(smart_clip_summary(one, 1900).percent, 99.9) << "capped";
  EXPECT_NEAR(smart_clip_summary(one, 15'322).percent, 12.4, 0.01);
}

TEST_F(CuttingTest, PresetsAndSlidersStoreWhatTheDialogShows) {
  show({clip(0, 10'000)});
  change([](EditorView& v, Cx&) {
    apply_smart_clip_preset(v, "sc-music");
    EXPECT_EQ(smart_clip_settings(v).threshold_db, -40);
    EXPECT_EQ(smart_clip_settings(v).min_silence_ms, 1000u);
    EXPECT_EQ(smart_clip_settings(v).keep_ms, 250u);
    EXPECT_TRUE(v.cutting->smart_clip_music);
    set_smart_clip_slider(v, SmartClipSlider::Minimum, 0);
    EXPECT_EQ(v.cutting->smart_clip_min_silence_ms, 100u);
    EXPECT_EQ(smart_clip_settings(v).keep_ms, 80u);
    set_smart_clip_slider(v, SmartClipSlider::Threshold, 0.3f);
    EXPECT_FLOAT_EQ(v.cutting->smart_clip_threshold_db, -45);
    set_smart_clip_slider(v, SmartClipSlider::Keep, 0.1234f);
    EXPECT_EQ(v.cutting->smart_clip_padding_ms, 123u);
    EXPECT_TRUE(v.cutting->smart_clip_music) << "the sliders leave the preset";
    apply_smart_clip_preset(v, "anything");
    EXPECT_FALSE(v.cutting->smart_clip_music);
  });
}

TEST_F(CuttingTest, SmartClipApplyCutsEveryPauseInOneUndoStepAndStopsPlayback) {
  show({clip(0, 10'000)});
  ASSERT_TRUE(write_tone_wav(dir.path() / "audio_mic.wav", 10'000, kThreePauses));
  analyse();
  change([](EditorView& v, Cx& cx) {
    v.playing = true;
    v.playhead_ms = 2500;  // inside the first pause's cut
    v.cutting->smart_clip_open = true;
    apply_smart_clip(v, cx);
  });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{0, 2050}, {2950, 5050}, {5550, 7050}, {8450, 10'000}}));
  EXPECT_EQ(read().undo_stack.size(), 1u);
  EXPECT_FALSE(read().playing);
  EXPECT_EQ(read().playhead_ms, 2950u) << "onto the next kept clip";
  EXPECT_FALSE(read().cutting->smart_clip_open);
  EXPECT_EQ(toast(), "Shortened 3 pauses · 2.8s off the timeline");

  // A pause whose cut covers the only clip left is skipped; the saving still counts every pause.
  show({clip(2100, 2900), clip(5000, 6000)});
  change([](EditorView& v, Cx& cx) {
    v.cutting->smart_clip_ranges = {{2000, 3000, 2050, 2950}, {5000, 6000, 5000, 6000}};
    apply_smart_clip(v, cx);
  });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{2100, 2900}}));
  EXPECT_EQ(toast(), "Shortened 1 pause · 1.9s off the timeline");

  show({clip(2100, 2900)});
  change([](EditorView& v, Cx& cx) {
    v.cutting->smart_clip_ranges = {{2000, 3000, 2050, 2950}};
    apply_smart_clip(v, cx);
  });
  EXPECT_EQ(toast(), "Keep at least one clip");
  EXPECT_TRUE(read().undo_stack.empty());
  EXPECT_EQ(clip_ranges(read()), (Ranges{{2100, 2900}}));

  change([](EditorView& v, Cx& cx) {
    v.cutting->smart_clip_ranges.clear();
    apply_smart_clip(v, cx);
  });
  EXPECT_EQ(toast(), "Nothing to cut with these settings");
}

TEST_F(CuttingTest, TypingRunsComeFromTheLoggedKeysAndApplyWithTheirToast) {
  show({});  // no clips yet: the whole recording counts
  // Ten keys 150 ms apart from 3 s, then three lone keys (too few for a run).
  std::vector<std::uint64_t> keys;
  for (std::uint64_t i = 0; i < 10; ++i) keys.push_back(3000 + 150 * i);
  for (std::uint64_t t : {7000, 7100, 7200}) keys.push_back(t);
  ASSERT_TRUE(append_key_presses(dir.path(), keys));

  change([](EditorView& v, Cx&) {
    v.cutting->smart_clip_open = true;
    v.analyze_typing_speed();
  });
  EXPECT_TRUE(read().cutting->typing_speed_open);
  EXPECT_FALSE(read().cutting->smart_clip_open) << "one of the two dialogs at a time";
  ASSERT_EQ(read().cutting->typing_ranges, (std::vector<TypingRange>{{2920, 4550, 10}}));

  change([](EditorView& v, Cx& cx) { apply_typing_speed_up(v, cx); });
  const auto& clips = read().project->edit.clips;
  ASSERT_EQ(clips.size(), 3u) << "the whole-recording clip split at the run";
  EXPECT_EQ(clips[1].start_ms, 2920u);
  EXPECT_EQ(clips[1].end_ms, 4550u);
  EXPECT_EQ(clips[1].speed, 3.0f);
  EXPECT_EQ(toast(), "Speeded up 1 typing run to 3× · about 00:01.08 shorter");
  EXPECT_FALSE(read().cutting->typing_speed_open);
  EXPECT_EQ(read().undo_stack.size(), 1u);

  // Pressing the button again closes the dialog without a new search.
  change([](EditorView& v, Cx&) {
    v.analyze_typing_speed();
    v.cutting->typing_ranges = {{1, 2, 3}};
    v.analyze_typing_speed();
  });
  EXPECT_FALSE(read().cutting->typing_speed_open);
  EXPECT_EQ(read().cutting->typing_ranges, (std::vector<TypingRange>{{1, 2, 3}}));
}

// The clip rewrites split clips around a transition: it stays on the cut
// it was put on (here at 5 s, clip 0 | clip 1, which the typing run before
// it makes the cut after the third clip), and undo puts both back.
TEST_F(CuttingTest, ATransitionStaysOnItsCutThroughTheRewrites) {
  show({clip(0, 5000), clip(5000, 10'000)});
  change([](EditorView& v, Cx&) {
    v.project->edit.transitions = {project::ClipTransition{0, project::TransitionKind::slide_right, 400}};
  });
  std::vector<std::uint64_t> keys;
  for (std::uint64_t i = 0; i < 10; ++i) keys.push_back(1000 + 150 * i);
  ASSERT_TRUE(append_key_presses(dir.path(), keys));
  change([](EditorView& v, Cx& cx) {
    v.analyze_typing_speed();
    apply_typing_speed_up(v, cx);
  });
  ASSERT_EQ(read().project->edit.clips.size(), 4u);
  ASSERT_EQ(read().project->edit.transitions.size(), 1u);
  EXPECT_EQ(read().project->edit.transitions[0].boundary, 2u);
  EXPECT_EQ(read().project->edit.clips[2].end_ms, 5000u);

  // A transcript cut in the second clip leaves it there too.
  change([](EditorView& v, Cx&) {
    const ClipRange range{7000, 8000};
    cut_from_timeline(v, {}, std::span(&range, 1));
  });
  ASSERT_EQ(read().project->edit.transitions.size(), 1u);
  EXPECT_EQ(read().project->edit.transitions[0].boundary, 2u);

  change([](EditorView& v, Cx&) {
    v.undo();
    v.undo();
  });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{0, 5000}, {5000, 10'000}}));
  EXPECT_EQ(read().project->edit.transitions[0].boundary, 0u);
}

TEST(TypingTexts, RatesSnapAndSavingsRound) {
  for (const auto& [rate, text] : std::vector<std::pair<float, std::string>>{
           {2.5f, "2"}, {3.5f, "3"}, {5, "4"}, {7, "6"}, {3, "3"}}) {
    EXPECT_EQ(typing_rate_text(rate), text) << rate;
  }
  const std::vector<TypingRange> run{{0, 10'000, 40}};
  EXPECT_EQ(typing_saving_ms(run, 4), 7500u);
  EXPECT_EQ(typing_saving_ms(run, 2), 5000u);
  EXPECT_EQ(typing_saving_ms(std::vector<TypingRange>{{0, 1000, 6}, {5, 4, 6}}, 3), 667u) << "an inverted run saves nothing";
}

// ---------------------------------------------------------------- the transcript

transcribe::TranscriptWord word(std::uint64_t start, std::uint64_t end, std::string text = "w") {
  return {start, end, std::move(text), std::nullopt, std::nullopt};
}

TEST(TranscriptRules, DeadAirIsAPauseOf800MsOnTheTimeline) {
  const std::vector<transcribe::TranscriptWord> words = {word(0, 500), word(1300, 1500), word(2299, 2500),
                                                         word(2400, 2600), word(6000, 6100), word(9000, 9100)};
  EXPECT_EQ(dead_air_sections(words, {}), (Ranges{{500, 1300}, {2600, 6000}, {6100, 9000}}))
      << "799 ms and overlapping words are no dead air; without clips all counts";
  // A pause whose middle is already cut away is neither counted nor cut.
  EXPECT_EQ(dead_air_sections(words, {clip(0, 4000), clip(7000, 10'000)}), (Ranges{{500, 1300}, {6100, 9000}}));
  EXPECT_TRUE(dead_air_sections(std::vector{word(0, 100)}, {}).empty());
}

TEST(TranscriptRules, SelectedWordsBecomeRangesJoinedAcrossShortGaps) {
  const std::vector<transcribe::TranscriptWord> words = {word(0, 300),     word(340, 600),  word(641, 900),
                                                         word(2000, 2000), word(3000, 2900), word(4000, 4200)};
  struct Row {
    std::set<std::size_t> selection;
    Ranges want;
  } rows[] = {
      {{0, 1}, {{0, 600}}},                   // 40 ms apart: one cut with the pause
      {{1, 2}, {{340, 600}, {641, 900}}},     // 41 ms apart: two cuts, the pause stays
      {{3}, {{2000, 2001}}},                  // an empty word still cuts 1 ms
      {{4}, {{3000, 3001}}},                  // so does one that ends before it starts
      {{0, 1, 2, 9}, {{0, 600}, {641, 900}}},  // an index past the end is skipped
      {{}, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(word_cut_ranges(words, r.selection), r.want);
}

struct TranscriptTest : CuttingTest {
  void with_words(std::vector<transcribe::TranscriptWord> words) {
    change([&](EditorView& v, Cx&) {
      v.transcript = transcribe::Transcript{};
      v.transcript->words = std::move(words);
      v.transcript->segments = transcribe::group_segments(v.transcript->words);
    });
  }
};

TEST_F(TranscriptTest, DeletingWordsCutsTheirSpansInOneUndoStep) {
  show({clip(0, 10'000)});
  with_words({word(1000, 1300, "so"), word(1340, 1700, "um,"), word(3000, 3400, "uh"), word(5000, 5500, "done")});
  change([](EditorView& v, Cx&) {
    select_filler_words(v);
    EXPECT_EQ(v.transcript_selection, (std::set<std::size_t>{1, 2}));
    EXPECT_TRUE(v.transcript_editor_open);
    v.transcript_selection.insert(0);
    delete_selected_words(v);
  });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{0, 1000}, {1700, 3000}, {3400, 10'000}}));
  EXPECT_EQ(read().undo_stack.size(), 1u) << "every range of one Delete is one step";
  EXPECT_TRUE(read().transcript_selection.empty());
  EXPECT_EQ(toast(), "Cut 3 words from the timeline");
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{0, 10'000}}));

  // No filler on the timeline: the selection stays as it was.
  show({clip(4000, 10'000)});
  change([](EditorView& v, Cx&) {
    v.transcript_selection = {3};
    select_filler_words(v);
  });
  EXPECT_EQ(read().transcript_selection, (std::set<std::size_t>{3}));
  EXPECT_EQ(toast(), "No filler words found");

  // A cut that would leave no clip is refused: no step, the selection kept.
  show({clip(5000, 5500)});
  change([](EditorView& v, Cx&) { delete_selected_words(v); });
  EXPECT_EQ(toast(), "Keep at least one clip");
  EXPECT_TRUE(read().undo_stack.empty());
  EXPECT_EQ(read().transcript_selection, (std::set<std::size_t>{3}));
}

TEST_F(TranscriptTest, DeadAirGoesInOneStepAndRefusedCutsLeaveNoStep) {
  show({clip(0, 10'000)});
  with_words({word(0, 500), word(1500, 2000), word(3000, 3500), word(4500, 5000)});
  change([](EditorView& v, Cx&) { remove_dead_air(v); });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{0, 500}, {1500, 2000}, {3000, 3500}, {4500, 10'000}}));
  EXPECT_EQ(toast(), "Removed 3 dead-air sections");
  EXPECT_EQ(read().undo_stack.size(), 1u);

  change([](EditorView& v, Cx&) { remove_dead_air(v); });
  EXPECT_EQ(toast(), "No dead air to remove") << "the pauses are off the timeline now";
  change([](EditorView& v, Cx&) {
    v.transcript.reset();
    remove_dead_air(v);
  });
  EXPECT_EQ(toast(), "Load a transcript first");
}

TEST_F(TranscriptTest, SentenceMovesSayWhenTheyCannotMove) {
  show({clip(0, 3000)});
  // Three sentences: 0–1000, 1000–2000, 2000–3000 (a pause over 900 ms closes none: they are set by hand).
  with_words({word(0, 1000), word(1000, 2000), word(2000, 3000)});
  change([](EditorView& v, Cx&) {
    v.transcript->segments = {{0, 1000, "one"}, {1000, 2000, "two"}, {2000, 3000, "three"}};
    v.move_transcript_range(2, true);
  });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{2000, 3000}, {0, 2000}})) << "before the whole clip holding 1000";
  EXPECT_EQ(toast(), "Sentence moved");
  EXPECT_EQ(read().undo_stack.size(), 1u);

  // The same move again changes nothing: it says so and adds no step.
  change([](EditorView& v, Cx&) { v.move_transcript_range(2, true); });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{2000, 3000}, {0, 2000}}));
  EXPECT_EQ(toast(), "This sentence can’t move that way");
  EXPECT_EQ(read().undo_stack.size(), 1u);

  for (const auto& [index, up] : std::vector<std::pair<std::size_t, bool>>{{0, true}, {2, false}}) {
    change([&](EditorView& v, Cx&) {
      v.toast_text().reset();
      v.move_transcript_range(index, up);
    });
    EXPECT_EQ(toast(), "This sentence can’t move that way") << index;
  }
  change([](EditorView& v, Cx&) {
    v.toast_text().reset();
    v.move_transcript_range(7, true);
  });
  EXPECT_EQ(toast(), "") << "an index past the sentences does nothing";

  // Down from the next-to-last sentence: to the end of the timeline.
  show({clip(0, 3000)});
  change([](EditorView& v, Cx&) { v.move_transcript_range(1, false); });
  EXPECT_EQ(clip_ranges(read()), (Ranges{{0, 1000}, {2000, 3000}, {1000, 2000}}));
}


// The two dialogs drawn in an editor window: a fresh view's values, the
// list of at most 24 runs, the card kept 8 px inside however far it was
// dragged, and the transcript's tools shown from the captions tab.
struct CuttingWindow : ::testing::Test, EditorWindowHarness {
  CuttingWindow() {
    manager::init("en-US", {});
    w = open_window({1400, 1000});
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
    });
    draw();
  }
};

TEST_F(CuttingWindow, DialogsShowTheirValuesAndStayOnScreen) {
  change([](EditorView& v, Cx&) {
    v.cutting->smart_clip_open = true;
    v.analyze_smart_clip();
  });
  draw();
  EXPECT_EQ(text("sc-thresh-value"), "-30.0 dB");
  EXPECT_EQ(text("sc-min-value"), "0.50s");
  EXPECT_EQ(text("sc-keep-value"), "0.10s");
  EXPECT_EQ(text("sc-result"), "This recording has no audio to analyze");
  EXPECT_EQ(node("sc-hits"), nullptr);
  change([](EditorView& v, Cx&) {
    v.cutting->audio_levels = std::make_shared<const std::vector<float>>(std::vector<float>(500, -20.0f));
    v.project->edit.clips = {clip(0, 100'000)};  // a pause 83 s in needs a take that long
    v.cutting->smart_clip_ranges = {{83'450, 84'950, 83'500, 84'900}};
  });
  draw();
  EXPECT_EQ(text("sc-hit-0"), "01:23.45 \u2013 01:24.95  1.5sShorten to 0.10s");

  // Dragged far to the left: the offset stops at −1600 and the card at 8 px.
  change([](EditorView& v, Cx&) {
    begin_dialog_drag(v, kSmartClipDialogSlot, {500, 300});
    drag_dialog(v, {-4000, 300});
  });
  EXPECT_EQ(read().dialog_offsets[kSmartClipDialogSlot].x, -1600);
  draw();
  EXPECT_EQ(at("smart-clip-dialog").left(), 8);

  // The typing dialog takes its place; thirty runs are counted, twenty-four listed.
  change([](EditorView& v, Cx&) {
    v.cutting->smart_clip_open = false;
    v.cutting->typing_speed_open = true;
    for (std::uint64_t i = 0; i < 30; ++i) v.cutting->typing_ranges.push_back({i * 300, i * 300 + 200, 8});
  });
  draw();
  EXPECT_NE(node("ts-hit-23"), nullptr);
  EXPECT_EQ(node("ts-hit-24"), nullptr);
  EXPECT_EQ(text("ts-result"), "30 typing runs · 3× · about 00:03.99 shorter") << "each run's saving rounded on its own";
  EXPECT_EQ(text("ts-hit-0"), "#1 · 00:00.00–00:00.208 keys");
  EXPECT_EQ(node("smart-clip-dialog"), nullptr);
}

TEST_F(CuttingWindow, TheTranscriptToolsShowFromTheCaptionsTabUntilBack) {
  change([](EditorView& v, Cx&) {
    v.transcript = transcribe::Transcript{};
    v.transcript->words = {word(0, 400, "hello"), word(500, 900, "um"), word(2000, 2400, "world")};
    v.transcript->words[2].speaker = 1;
    v.inspector_tab = InspectorTab::Captions;
    v.transcript_editor_open = true;
  });
  draw();
  ASSERT_NE(node("tx-editor"), nullptr);
  ASSERT_NE(node("tx-panel"), nullptr) << "the panel's tools under the word editor";
  EXPECT_TRUE(text("tx-dead").ends_with("Remove dead air (1 section)")) << text("tx-dead");
  EXPECT_TRUE(text("tx-del").ends_with("Delete Selected")) << text("tx-del");
  click("tx-w-1");
  EXPECT_TRUE(text("tx-del").ends_with("Delete 1 Selected")) << text("tx-del");
  click("tx-del");
  EXPECT_EQ(clip_ranges(read()), (Ranges{{0, 500}, {900, 10'000}}));
  EXPECT_EQ(node("tx-w-1"), nullptr) << "the cut word left the editor";
  click("tx-back");
  EXPECT_FALSE(read().transcript_editor_open);
  EXPECT_EQ(node("tx-editor"), nullptr);
}

}  // namespace
}  // namespace pivra::editor::testing
