// Clip list operations: splits, cuts, moves, trims, slides, transitions,
// handles and audio fades.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "model/project/clip_ops.h"

namespace pivra::project {
namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

TimelineClip clip(std::uint64_t id, std::uint64_t start, std::uint64_t end, bool gap = false) {
  TimelineClip c;
  c.id = id;
  c.start_ms = start;
  c.end_ms = end;
  c.gap = gap;
  return c;
}

std::vector<Range> ranges(const Clips& clips) {
  std::vector<Range> out;
  for (const auto& c : clips) out.emplace_back(c.start_ms, c.end_ms);
  return out;
}

std::vector<std::uint64_t> ids(const Clips& clips) {
  std::vector<std::uint64_t> out;
  for (const auto& c : clips) out.push_back(c.id);
  return out;
}

ClipTransition transition(std::uint64_t boundary, std::uint64_t duration) {
  return {boundary, TransitionKind::crossfade, duration};
}

TEST(SplitClip, NeedsEightyMillisecondsOnBothSides) {
  struct Case {
    std::uint64_t end, t;
    bool split;
  };
  for (auto c : {Case{150, 75, false}, Case{150, 80, false}, Case{160, 80, true}, Case{160, 81, false},
                 Case{160, 79, false}}) {
    Clips clips = {clip(1, 0, c.end)};
    EXPECT_EQ(split_clip_at(clips, c.t), c.split) << c.end << " at " << c.t;
  }
  Clips clips = {clip(3, 0, 1000), clip(9, 1000, 2000)};
  clips[0].speed = 2;
  clips[0].camera_corner = PipCorner::top_left;
  ASSERT_TRUE(split_clip_at(clips, 400));
  EXPECT_EQ(ids(clips), (std::vector<std::uint64_t>{3, 10, 9}));
  EXPECT_EQ(ranges(clips), (std::vector<Range>{{0, 400}, {400, 1000}, {1000, 2000}}));
  EXPECT_EQ(clips[1].speed, 2);
  EXPECT_EQ(clips[1].camera_corner, PipCorner::top_left);
}

TEST(CutClipRange, RemovesTheRange) {
  Clips all = {clip(1, 0, 1000), clip(2, 1000, 2000)};
  EXPECT_FALSE(cut_clip_range(all, 0, 2000)) << "nothing would remain";
  EXPECT_EQ(all.size(), 2u);
  EXPECT_FALSE(cut_clip_range(all, 500, 500));

  Clips one = {clip(1, 0, 1000)};
  ASSERT_TRUE(cut_clip_range(one, 300, 600));
  EXPECT_EQ(ranges(one), (std::vector<Range>{{0, 300}, {600, 1000}}));

  // A 50 ms piece cannot be split off: the first 500 ms go whole.
  Clips edge = {clip(1, 0, 1000), clip(2, 1000, 3000)};
  ASSERT_TRUE(cut_clip_range(edge, 50, 500));
  EXPECT_EQ(ranges(edge), (std::vector<Range>{{500, 1000}, {1000, 3000}}));

  // Both ends too near the clip's edges to split: the whole clip would go, so nothing does.
  Clips near_edges = {clip(1, 0, 10000)};
  EXPECT_FALSE(cut_clip_range(near_edges, 20, 9990));
  EXPECT_EQ(ranges(near_edges), (std::vector<Range>{{0, 10000}}));
}

TEST(MoveClipRange, MovesBeforeTheTargetClip) {
  Clips clips = {clip(1, 0, 1000), clip(2, 1000, 2000), clip(3, 2000, 3000)};
  EXPECT_FALSE(move_clip_range(clips, 1000, 2000, 1500)) << "target inside the range";
  Clips moved = clips;
  ASSERT_TRUE(move_clip_range(moved, 2000, 3000, 500));
  EXPECT_EQ(ids(moved), (std::vector<std::uint64_t>{3, 1, 2}));
  Clips to_end = clips;
  ASSERT_TRUE(move_clip_range(to_end, 0, 1000, std::nullopt));
  EXPECT_EQ(ids(to_end), (std::vector<std::uint64_t>{2, 3, 1}));
  Clips partial = clips;
  ASSERT_TRUE(move_clip_range(partial, 1200, 1800, 2500));
  EXPECT_EQ(ranges(partial),
            (std::vector<Range>{{0, 1000}, {1000, 1200}, {1800, 2000}, {1200, 1800}, {2000, 3000}}));
  Clips nothing = {clip(1, 0, 1000)};
  EXPECT_FALSE(move_clip_range(nothing, 5000, 6000, std::nullopt));
}

TEST(TrimClips, AfterAndBefore) {
  Clips clips = {clip(1, 0, 1000), clip(2, 1000, 2000), clip(3, 2000, 3000)};
  Transitions trs = {transition(0, 400), transition(1, 400)};
  ASSERT_TRUE(trim_clips_after(clips, trs, 1500));
  EXPECT_EQ(ranges(clips), (std::vector<Range>{{0, 1000}, {1000, 1500}}));
  EXPECT_EQ(trs.size(), 1u);
  EXPECT_EQ(trs[0].boundary, 0u);
  EXPECT_EQ(trs[0].duration_ms, 400u);

  Clips before = {clip(1, 0, 1000), clip(2, 1000, 2000)};
  Transitions none;
  ASSERT_TRUE(trim_clips_before(before, none, 1500));
  EXPECT_EQ(ranges(before), (std::vector<Range>{{1500, 2000}}));

  // Less than 80 ms after the first clip's start: nothing would remain.
  Clips tiny = {clip(1, 0, 1000), clip(2, 1000, 2000)};
  Transitions kept = {transition(0, 400)};
  EXPECT_FALSE(trim_clips_after(tiny, kept, 50));
  EXPECT_EQ(ranges(tiny), (std::vector<Range>{{0, 1000}, {1000, 2000}}));
  EXPECT_EQ(kept.size(), 1u);
  // Only gap clips would remain.
  Clips gaps = {clip(1, 0, 1000, true), clip(2, 1000, 2000)};
  EXPECT_FALSE(trim_clips_after(gaps, none, 1000));
  EXPECT_EQ(gaps.size(), 2u);
  Clips empty;
  EXPECT_FALSE(trim_clips_after(empty, none, 10));
  // Within 80 ms of a clip's end the straddling clip is cut at t.
  Clips near = {clip(1, 0, 1000), clip(2, 1000, 2000)};
  ASSERT_TRUE(trim_clips_after(near, none, 1950));
  EXPECT_EQ(ranges(near), (std::vector<Range>{{0, 1000}, {1000, 1950}}));
}

TEST(SlideClip, EatsIntoNeighbours) {
  Clips clips = {clip(1, 0, 1000), clip(2, 1000, 1500), clip(3, 5000, 6000)};
  Transitions none;
  Clips left = clips;
  ASSERT_TRUE(slide_clip_overwrite(left, none, 3, -700));
  EXPECT_EQ(ranges(left), (std::vector<Range>{{0, 800}, {5000, 6000}}))
      << "the 500 ms clip goes whole, the next loses 200 ms";
  Clips first = clips;
  EXPECT_FALSE(slide_clip_overwrite(first, none, 1, -100));
  Clips right = clips;
  ASSERT_TRUE(slide_clip_overwrite(right, none, 1, 200));
  EXPECT_EQ(right[1].start_ms, 1200u);
  Clips exact = clips;
  Transitions trs = {transition(0, 300), transition(1, 300)};
  ASSERT_TRUE(slide_clip_overwrite(exact, trs, 1, 500));
  EXPECT_EQ(ids(exact), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_TRUE(trs.empty()) << "transitions at the removed clip go";
  EXPECT_FALSE(slide_clip_overwrite(exact, trs, 42, 100));
  EXPECT_FALSE(slide_clip_overwrite(exact, trs, 1, 0));
}

TEST(SyncClipsDuration, FitsTheWholeMediaClip) {
  Clips clips;
  sync_clips_duration(clips, 0, 5000);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].id, 1u);
  EXPECT_EQ(ranges(clips), (std::vector<Range>{{0, 5000}}));
  sync_clips_duration(clips, 5000, 7000);
  EXPECT_EQ(clips[0].end_ms, 7000u);
  sync_clips_duration(clips, 1234, 9000);
  EXPECT_EQ(clips[0].end_ms, 7000u) << "a clip the user shaped stays";
  Clips placeholder = {clip(1, 0, 1)};
  sync_clips_duration(placeholder, 0, 0);
  EXPECT_EQ(placeholder[0].end_ms, 1u);
}

TEST(Transitions, LongestTransition) {
  Clips clips = {clip(1, 0, 4000), clip(2, 4000, 34000)};
  EXPECT_EQ(max_transition_ms(clips, 0, {}), 8000u);
  Clips nine = {clip(1, 0, 9000), clip(2, 9000, 18000)};
  EXPECT_EQ(max_transition_ms(nine, 0, {}), 10000u);
  Clips three = {clip(1, 0, 30000), clip(2, 30000, 34000), clip(3, 34000, 64000)};
  EXPECT_EQ(max_transition_ms(three, 1, {transition(0, 400)}), 4000u);
  EXPECT_EQ(max_transition_ms(three, 2, {}), 0u);
}

TEST(Transitions, CleanUp) {
  Clips clips = {clip(1, 0, 1000), clip(2, 1000, 1300), clip(3, 1300, 2300)};
  Transitions trs = {transition(0, 900), transition(1, 900)};
  clean_transitions(clips, trs);
  ASSERT_EQ(trs.size(), 2u);
  EXPECT_EQ(trs[0].duration_ms, 300u);
  EXPECT_EQ(trs[1].duration_ms, 300u);
  Transitions short_ones = {transition(0, 50), transition(1, 60), transition(2, 400)};
  clean_transitions(clips, short_ones);
  ASSERT_EQ(short_ones.size(), 1u);
  EXPECT_EQ(short_ones[0].boundary, 1u);

  Clips removal = clips;
  Transitions both = {transition(0, 200), transition(1, 200)};
  remove_clip_with_transitions(removal, both, 1);
  EXPECT_TRUE(both.empty());
  remove_clip_with_transitions(removal, both, 9);
  EXPECT_EQ(removal.size(), 2u);
}

TEST(Transitions, ReanchorAfterMoves) {
  Clips clips = {clip(1, 0, 1000), clip(2, 1000, 2000), clip(3, 2000, 3000)};
  std::vector<std::uint64_t> before = {1, 2, 3};
  Transitions swapped = {transition(0, 200), transition(1, 200)};
  Clips swapped_clips = {clips[1], clips[0], clips[2]};
  reanchor_transitions(before, swapped_clips, swapped);
  EXPECT_TRUE(swapped.empty());
  Transitions removed = {transition(0, 200), transition(1, 200)};
  Clips two = {clips[0], clips[1]};
  reanchor_transitions(before, two, removed);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].boundary, 0u);

  Transitions shifted = {transition(0, 200), transition(1, 200)};
  Clips split = clips;
  auto after = split_clip_shift_transitions(split, shifted, 1500);
  EXPECT_EQ(after, (std::vector<std::uint64_t>{1, 2, 4, 3}));
  EXPECT_EQ(shifted[0].boundary, 0u);
  EXPECT_EQ(shifted[1].boundary, 2u);
}

// A transition stays on the cut it was put on through every rewrite of the
// clip list: the cuts at 4 s (clips 1-4 s | 6-10 s) and at 10 s (| 12-15 s).
TEST(Transitions, CarriedThroughRewrites) {
  using Placed = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // boundary, duration
  const Clips clips = {clip(1, 1000, 4000), clip(2, 6000, 10000), clip(3, 12000, 15000)};
  const Transitions put = {transition(0, 400), transition(1, 300)};
  const struct {
    const char* what;
    void (*rewrite)(Clips&);
    Placed want;
  } cases[] = {
      {"a split before the cuts", [](Clips& c) { split_clip_at(c, 2000); }, {{1, 400}, {2, 300}}},
      {"a split between them", [](Clips& c) { split_clip_at(c, 8000); }, {{0, 400}, {2, 300}}},
      {"a run sped up in the first clip",
       [](Clips& c) {
         split_clip_at(c, 2000);
         split_clip_at(c, 3000);
         c[1].speed = 6;
       },
       {{2, 400}, {3, 300}}},
      {"a pause cut from the first clip", [](Clips& c) { cut_clip_range(c, 2000, 2500); }, {{1, 400}, {2, 300}}},
      // A pause trimmed at a cut's edge (as Smart Clipping and the transcript
      // trim them) leaves the cut between what is left of its two clips.
      {"a pause at the end of the outgoing clip", [](Clips& c) { cut_clip_range(c, 3000, 4000); }, {{0, 400}, {1, 300}}},
      {"a pause at the start of the incoming clip", [](Clips& c) { cut_clip_range(c, 6000, 6700); },
       {{0, 400}, {1, 300}}},
      {"a pause on both sides of both cuts",
       [](Clips& c) {
         const std::pair<std::uint64_t, std::uint64_t> pauses[] = {{12000, 12300}, {9500, 10000}, {6000, 6500}, {3500, 4000}};
         for (auto [from, to] : pauses) cut_clip_range(c, from, to);
       },
       {{0, 400}, {1, 300}}},
      {"a range across the first cut trims both its sides", [](Clips& c) { cut_clip_range(c, 3500, 6500); },
       {{0, 400}, {1, 300}}},
      {"a pause just before a cut's edge", [](Clips& c) { cut_clip_range(c, 3000, 3500); }, {{1, 400}, {2, 300}}},
      {"a pause just after a cut's edge", [](Clips& c) { cut_clip_range(c, 6500, 7000); }, {{0, 400}, {2, 300}}},
      {"a run sped up at the end of the outgoing clip",
       [](Clips& c) {
         split_clip_at(c, 3000);
         c[1].speed = 4;
       },
       {{1, 400}, {2, 300}}},
      {"the middle clip cut away whole takes both cuts", [](Clips& c) { cut_clip_range(c, 5000, 11000); }, {}},
      {"a split 100 ms before the cut: the transition fits the piece", [](Clips& c) { split_clip_at(c, 3900); },
       {{1, 200}, {2, 300}}},
      {"the middle clip moved to the end", [](Clips& c) { move_clip_range(c, 6000, 10000, std::nullopt); }, {}},
      {"nothing changed", [](Clips&) {}, {{0, 400}, {1, 300}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clips after = clips;
    c.rewrite(after);
    Transitions trs = put;
    carry_transitions(clips, after, trs);
    Placed got;
    for (const auto& t : trs) got.emplace_back(t.boundary, t.duration_ms);
    EXPECT_EQ(got, c.want);
  }

  // The same cut twice (a clip and its copy): each transition keeps to its own.
  const Clips twice = {clip(1, 1000, 4000), clip(2, 6000, 10000), clip(3, 1000, 4000), clip(4, 6000, 10000)};
  Clips split = twice;
  split_clip_at(split, 2000);
  Transitions trs = {transition(0, 400), transition(2, 300)};
  carry_transitions(twice, split, trs);
  ASSERT_EQ(trs.size(), 2u);
  EXPECT_EQ(trs[0].boundary, 1u);
  EXPECT_EQ(trs[1].boundary, 3u);
}

TEST(Transitions, Handles) {
  Clips clips = {clip(1, 0, 4000), clip(2, 6000, 10000)};
  auto handles = transition_handles(clips, {transition(0, 1000)}, 20000);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0], (TransitionHandle{0, 500, 500, TransitionKind::crossfade}));
  EXPECT_TRUE(transition_handles(clips, {transition(0, 50)}, 20000).empty());
  // The incoming clip starts at 0: no media before it.
  Clips at_start = {clip(1, 5000, 9000), clip(2, 0, 4000)};
  auto start = transition_handles(at_start, {transition(0, 1000)}, 9000);
  EXPECT_TRUE(start.empty()) << "out 0 (media ends) and in 0";
  Clips slow = {clip(1, 0, 4000), clip(2, 6000, 10000)};
  slow[0].speed = 0.1f;
  auto s = transition_handles(slow, {transition(0, 1000)}, 4100);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].out_ms, 400u) << "100 media ms at the floor speed 0.25";
  Clips gap = {clip(1, 0, 4000), clip(2, 6000, 10000, true)};
  EXPECT_TRUE(transition_handles(gap, {transition(0, 1000)}, 20000).empty());
}

// A recording's first clips keep everything but its pauses, whatever their
// order, overlaps or reach past the end.
TEST(FirstClips, LeaveOutThePauses) {
  struct Case {
    const char* name;
    std::vector<Range> pauses;
    std::vector<Range> want;
  } cases[] = {
      {"no pause", {}, {{0, 9000}}},
      {"one pause", {{2000, 5000}}, {{0, 2000}, {5000, 9000}}},
      {"out of order and overlapping", {{6000, 7000}, {1000, 2000}, {1500, 2500}}, {{0, 1000}, {2500, 6000}, {7000, 9000}}},
      {"at the start, past the end", {{0, 1000}, {8000, 12000}}, {{1000, 8000}}},
      {"everything", {{0, 9000}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Clips clips = first_clips(9000, c.pauses);
    EXPECT_EQ(ranges(clips), c.want);
    for (std::size_t i = 0; i < clips.size(); ++i) EXPECT_EQ(clips[i].id, i + 1);
  }
}

TEST(AudioFade, FilterText) {
  EXPECT_EQ(audio_timeline_afade(500, 1000, 10000),
            "afade=t=in:st=0:d=0.500,afade=t=out:st=9.000:d=1.000");
  EXPECT_EQ(audio_timeline_afade(500, 1000, 30), "");
  EXPECT_EQ(audio_timeline_afade(20, 1000, 10000), "afade=t=out:st=9.000:d=1.000");
  EXPECT_EQ(audio_timeline_afade(20, 20, 10000), "");
  EXPECT_EQ(audio_timeline_afade(9000, 0, 3000), "afade=t=in:st=0:d=3.000");
}

}  // namespace
}  // namespace pivra::project
