// Smart-clip silence detection and the typing speed-up.

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/smart_clip.h"
#include "analysis/typing_speed.h"

namespace pivra {
namespace {

using store::CaptureEvent;

struct Clip {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  float speed = 1.0f;
  bool gap = false;
};

// Splits like the project model: only 80 ms or more away from both ends.
bool split_at(std::vector<Clip>& clips, std::uint64_t t) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    Clip c = clips[i];
    if (c.start_ms + 80 <= t && t + 80 <= c.end_ms) {
      clips[i].end_ms = t;
      Clip right = c;
      right.start_ms = t;
      clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(i) + 1, right);
      return true;
    }
  }
  return false;
}

std::vector<float> levels(std::initializer_list<std::pair<std::size_t, float>> runs) {
  std::vector<float> out;
  for (auto [n, db] : runs) out.insert(out.end(), n, db);
  return out;
}

struct SilenceCase {
  std::string name;
  std::vector<float> levels;
  SmartClipSettings settings;
  std::vector<ClipRange> kept;
  std::vector<SilenceSpan> spans;
};

class Silence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(Silence, Detects) {
  const SilenceCase& c = GetParam();
  EXPECT_EQ(smart_clip::detect_silences(c.levels, 20, c.settings, c.kept), c.spans);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Silence,
    ::testing::Values(
        SilenceCase{"AllLoud", levels({{100, -5}}), {-40, 500, 200}, {{0, 2000}}, {}},
        SilenceCase{"AllQuietOneClip", levels({{100, -70}}), {-40, 500, 200}, {{0, 2000}}, {{0, 2000, 100, 1900}}},
        SilenceCase{"TouchingClipsMerge", levels({{100, -70}}), {-40, 500, 200}, {{0, 1000}, {1000, 2000}},
                    {{0, 2000, 100, 1900}}},
        SilenceCase{"ClipsFarApartStaySeparate", levels({{100, -70}}), {-40, 500, 200}, {{0, 900}, {1100, 2000}},
                    {{0, 900, 100, 800}, {1100, 2000, 1200, 1900}}},
        SilenceCase{"TwentyFourWindowsTooShort", levels({{10, -5}, {24, -70}, {10, -5}}), {-40, 500, 0},
                    {{0, 10000}}, {}},
        SilenceCase{"TwentyFiveWindowsEnough", levels({{10, -5}, {25, -70}, {10, -5}}), {-40, 500, 0}, {{0, 10000}},
                    {{200, 700, 200, 700}}},
        SilenceCase{"KeepGapOfAPause", levels({{50, -5}, {50, -70}, {50, -5}}), {-40, 500, 200}, {{0, 3000}},
                    {{1000, 2000, 1100, 1900}}},
        SilenceCase{"ThresholdClampedToMinus60", levels({{50, -65}}), {-80, 500, 0}, {{0, 1000}},
                    {{0, 1000, 0, 1000}}},
        SilenceCase{"MinimumClampedTo100", levels({{5, -5}, {5, -70}, {5, -5}}), {-40, 50, 0}, {{0, 1000}},
                    {{100, 200, 100, 200}}},
        SilenceCase{"NotANumberIsSound",
                    [] {
                      auto l = levels({{30, -70}});
                      l[15] = std::numeric_limits<float>::quiet_NaN();
                      return l;
                    }(),
                    {-40, 500, 0}, {{0, 2000}}, {}},
        SilenceCase{"EmptySeries", {}, {-40, 500, 200}, {{0, 1000}}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(KeptRanges, SkipGapsAndEmptyClips) {
  std::vector<Clip> clips = {{1, 0, 1000}, {2, 1000, 1500, 1, true}, {3, 2000, 2000}, {4, 3000, 4000}};
  EXPECT_EQ(smart_clip::kept_clip_ranges<Clip>(clips), (std::vector<ClipRange>{{0, 1000}, {3000, 4000}}));
}

std::vector<CaptureEvent> keys_at(std::initializer_list<std::uint64_t> times, std::string name = "a") {
  std::vector<CaptureEvent> out;
  for (auto t : times) out.push_back(CaptureEvent::key_press(t, name));
  return out;
}

TEST(TypingRanges, Detects) {
  const std::vector<ClipRange> whole = {{0, 100000}};
  EXPECT_TRUE(typing_speed::detect_typing_ranges(keys_at({0, 100, 200, 300, 400}), {}, whole).empty());
  EXPECT_EQ(typing_speed::detect_typing_ranges(keys_at({0, 100, 200, 300, 400, 500}), {}, whole),
            (std::vector<TypingRange>{{0, 700, 6}}));
  // Modifiers and arrows are not typing; repeated times count once.
  auto mixed = keys_at({1000, 1100, 1200, 1300, 1400, 1500});
  mixed.push_back(CaptureEvent::key_press(1500, "B"));
  for (auto t : {1600, 1700, 1800}) mixed.push_back(CaptureEvent::key_press(t, "Shift"));
  mixed.push_back(CaptureEvent::key_press(1900, "arrow_left"));
  EXPECT_EQ(typing_speed::detect_typing_ranges(mixed, {}, whole), (std::vector<TypingRange>{{920, 1700, 6}}));
  // Outside every kept clip: nothing.
  const std::vector<ClipRange> elsewhere = {{5000, 9000}};
  EXPECT_TRUE(typing_speed::detect_typing_ranges(keys_at({0, 100, 200, 300, 400, 500}), {}, elsewhere).empty());
}

TEST(TypingRanges, OneRunOverACutMergesBack) {
  std::vector<CaptureEvent> run;
  for (std::uint64_t t = 1000; t <= 5000; t += 250) run.push_back(CaptureEvent::key_press(t, "x"));
  std::vector<ClipRange> kept = {{0, 2500}, {3000, 10000}};
  EXPECT_EQ(typing_speed::detect_typing_ranges(run, {}, kept), (std::vector<TypingRange>{{920, 5200, 34}}));
  std::vector<ClipRange> far = {{0, 2500}, {3500, 10000}};
  EXPECT_EQ(typing_speed::detect_typing_ranges(run, {}, far).size(), 2u);
}

TEST(TypingSpeed, Snapping) {
  struct Case {
    float in, out;
  } cases[] = {{2.5f, 2}, {5, 4}, {5.1f, 6}, {10, 6}, {0, 2}, {3.4f, 3}, {3.5f, 3}};
  for (const Case& c : cases) EXPECT_EQ(typing_speed::snap_speed(c.in), c.out) << c.in;
}

TEST(TypingSpeed, AppliesToClipsInsideAndTwiceChangesNothing) {
  std::vector<Clip> clips = {{1, 0, 10000}};
  std::vector<TypingRange> ranges = {{1000, 3000, 10}, {6000, 9000, 12}, {500, 500, 1}};
  EXPECT_EQ(typing_speed::apply_typing_speed(clips, std::span<const TypingRange>(ranges), 3.2f, split_at), 2u);
  ASSERT_EQ(clips.size(), 5u);
  EXPECT_EQ(clips[1].start_ms, 1000u);
  EXPECT_EQ(clips[1].speed, 3.0f);
  EXPECT_EQ(clips[3].speed, 3.0f);
  EXPECT_EQ(clips[0].speed, 1.0f);
  auto before = clips.size();
  EXPECT_EQ(typing_speed::apply_typing_speed(clips, std::span<const TypingRange>(ranges), 3.2f, split_at), 2u);
  EXPECT_EQ(clips.size(), before);
}

TEST(TypingSpeed, RangesInGapsAreSkipped) {
  std::vector<Clip> clips = {{1, 0, 1000}, {2, 1000, 5000, 1, true}};
  std::vector<TypingRange> ranges = {{2000, 3000, 8}};
  EXPECT_EQ(typing_speed::apply_typing_speed(clips, std::span<const TypingRange>(ranges), 2, split_at), 0u);
  EXPECT_EQ(clips.size(), 2u);
}

}  // namespace
}  // namespace pivra
