#include "media/recording/encoder_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pivra::media::recording;

TEST(BitRateTest, ScalesWithPixelsPerSecondWithinTenToThirtySixMbit) {
  struct Case {
    int width, height, fps;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {1920, 1080, 60, 10'000'000},  // floor
      {2880, 1800, 60, 24'000'000},
      {3840, 2160, 60, 36'000'000},  // cap
      {3840, 2160, 30, 19'000'000},
      {2880, 1800, 0, 24'000'000},   // fps 0 counts as 60
      {640, 360, 30, 10'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bit_rate(c.width, c.height, c.fps), c.expected) << c.width << "x" << c.height << "@" << c.fps;
  }
}

TEST(FitIntoCanvasTest, ScalesUniformlyAndCentresOnEvenOffsets) {
  struct Case {
    int src_w, src_h, canvas_w, canvas_h;
    Fit expected;
  };
  const Case cases[] = {
      {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
      {1921, 1081, 1920, 1080, {0, 0, 1918, 1080}},  // min(1920/1921, 1080/1081) = 1080/1081
      {1600, 600, 800, 600, {0, 150, 800, 300}},     // grew wider: bands above and below
      {400, 600, 800, 600, {200, 0, 400, 600}},      // narrower: bands left and right
      {200, 150, 800, 600, {0, 0, 800, 600}},        // smaller frames are scaled up
  };
  for (const auto& c : cases) {
    const Fit fit = fit_into_canvas(c.src_w, c.src_h, c.canvas_w, c.canvas_h);
    EXPECT_EQ(fit.x, c.expected.x) << c.src_w << "x" << c.src_h;
    EXPECT_EQ(fit.y, c.expected.y) << c.src_w << "x" << c.src_h;
    EXPECT_EQ(fit.width, c.expected.width) << c.src_w << "x" << c.src_h;
    EXPECT_EQ(fit.height, c.expected.height) << c.src_w << "x" << c.src_h;
  }
}

TEST(MovieTimeTest, StartsAtZeroNeverRunsBackAndKeepsOneMillisecondApart) {
  struct Case {
    std::int64_t t, first, last;
    bool any_before;
    std::int64_t expected;
  };
  const Case cases[] = {
      {5'000'000'000, 5'000'000'000, 0, false, 0},
      {5'000'000'000, 5'000'000'000, 0, true, 1'000'000},               // equal stamps
      {5'400'000'000, 5'000'000'000, 500'000'000, true, 501'000'000},   // earlier than the last
      {5'016'666'667, 5'000'000'000, 0, true, 16'666'667},
      {4'000'000'000, 5'000'000'000, 0, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(movie_time_ns(c.t, c.first, c.last, c.any_before), c.expected) << c.t;
  }
}

// Threads for screen content: twice the throughput real time needs, no more
// than the cores (x264 had chosen 22 frame threads on 15 cores at 1080p60,
// 230 MB of frames).
TEST(ThreadPlanTest, FollowsTheCanvasAndRateWithinTheCores) {
  struct Case {
    const char* name;
    Codec codec;
    int width, height, fps, cores;
    ThreadPlan expected;
  };
  const Case cases[] = {
      {"1080p60 screen", Codec::h264, 1920, 1080, 60, 15, {5, 0}},
      {"720p30 camera", Codec::h264, 1280, 720, 30, 15, {2, 0}},
      {"small area", Codec::h264, 640, 360, 60, 15, {2, 0}},
      {"4K60: the cap", Codec::h264, 3840, 2160, 60, 15, {6, 0}},
      {"two cores", Codec::h264, 1920, 1080, 60, 2, {2, 0}},
      {"one core", Codec::h264, 1920, 1080, 60, 1, {1, 0}},
      {"HEVC 1080p10", Codec::hevc, 1920, 1080, 10, 15, {1, 4}},
      {"HEVC 1080p60: every core", Codec::hevc, 1920, 1080, 60, 15, {3, 15}},
      {"HEVC on two cores", Codec::hevc, 1920, 1080, 30, 2, {1, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thread_plan(c.codec, c.width, c.height, c.fps, c.cores), c.expected) << c.name;
  }
}

// Pressed, H.264 takes 8/5 of its frame threads within the cores (its share
// of a session's CPU grows with them; its frames take 5/8 of the memory);
// HEVC keeps its plan.
TEST(ThreadPlanTest, APressedEncoderTakesMoreFrameThreadsWithinTheCores) {
  struct Case {
    const char* name;
    Codec codec;
    int cores;
    ThreadPlan expected;
  };
  const Case cases[] = {
      {"1080p60 screen", Codec::h264, 15, {8, 0}},
      {"six cores", Codec::h264, 6, {6, 0}},
      {"two cores", Codec::h264, 2, {2, 0}},
      {"one core", Codec::h264, 1, {1, 0}},
      {"HEVC", Codec::hevc, 15, {3, 15}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thread_plan(c.codec, 1920, 1080, 60, c.cores, Effort::pressed), c.expected) << c.name;
  }
}

// The fate of each frame offered, as (ms, dropped) steps, and the effort
// wanted after the last one.
TEST(EffortSteerTest, PressesOnBurstsOfDropsAndReturnsAfterACalmSpell) {
  struct Step {
    std::int64_t ms;
    bool dropped;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Effort expected;
  };
  const auto frames = [](std::int64_t from_ms, std::int64_t to_ms, bool dropped, std::int64_t every_ms = 17) {
    std::vector<Step> out;
    for (std::int64_t t = from_ms; t < to_ms; t += every_ms) out.push_back({t, dropped});
    return out;
  };
  const auto joined = [](std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Case cases[] = {
      {"no drops", frames(0, 5000, false), Effort::normal},
      {"a lone drop is a stall", {{0, false}, {17, true}, {34, false}}, Effort::normal},
      {"three drops within a second", {{100, true}, {500, true}, {1099, true}}, Effort::pressed},
      {"three drops over more than a second", {{100, true}, {600, true}, {1100, true}}, Effort::normal},
      {"taken frames between the drops", {{100, true}, {200, false}, {300, true}, {400, false}, {500, true}},
       Effort::pressed},
      {"still pressed a millisecond short of the calm spell",
       joined({frames(0, 51, true), frames(51, 10'000, false), {{10'033, false}}}), Effort::pressed},
      {"back after ten calm seconds", joined({frames(0, 51, true), frames(51, 10'000, false), {{10'034, false}}}),
       Effort::normal},
      {"a drop restarts the calm spell",
       joined({frames(0, 100, true), frames(100, 5000, false), {{5000, true}}, frames(5017, 14'000, false)}),
       Effort::pressed},
  };
  for (const auto& c : cases) {
    EffortSteer steer;
    for (const Step& s : c.steps) steer.note(s.dropped, s.ms * 1'000'000);
    EXPECT_EQ(steer.effort(), c.expected) << c.name;
  }
}

// A take's first second: its drops say nothing of the load to come (its
// first frames cost more) and do not press; from then on a burst does.
TEST(EffortSteerTest, DropsOfATakesFirstSecondDoNotPress) {
  const struct {
    const char* name;
    std::int64_t first_ms;  // the first frame offered
    std::vector<std::int64_t> drops_ms;
    Effort expected;
  } cases[] = {
      {"a burst in the first second", 0, {100, 300, 500, 700}, Effort::normal},
      {"a burst just after it", 0, {1000, 1100, 1200}, Effort::pressed},
      {"a burst across its end counts from there", 0, {800, 900, 1000, 1100}, Effort::normal},
      {"the second is the take's, not the clock's", 5000, {5100, 5300, 5500}, Effort::normal},
      {"and after it", 5000, {6000, 6100, 6200}, Effort::pressed},
  };
  for (const auto& c : cases) {
    EffortSteer steer(EffortSteer::kTakeSettleNs);
    steer.note(false, c.first_ms * 1'000'000);
    for (std::int64_t ms : c.drops_ms) steer.note(true, ms * 1'000'000);
    EXPECT_EQ(steer.effort(), c.expected) << c.name;
  }
}

// A machine that stays loaded: pressed again soon after each return, the
// next calm spell is twice as long, up to its longest; a press long after
// the return starts afresh.
TEST(EffortSteerTest, PressedAgainSoonAfterAReturnTheCalmSpellDoubles) {
  EffortSteer steer;
  std::int64_t t = 0;
  const auto burst = [&] {
    for (int i = 0; i < EffortSteer::kDropsToPress; ++i) steer.note(true, t += 10'000'000);
  };
  const auto calm_until_normal = [&] {
    while (steer.effort() == Effort::pressed) steer.note(false, t += 100'000'000);
  };
  std::vector<std::int64_t> spells;
  for (int round = 0; round < 6; ++round) {
    burst();
    ASSERT_EQ(steer.effort(), Effort::pressed);
    spells.push_back(steer.calm_ns() / 1'000'000'000);
    calm_until_normal();
  }
  EXPECT_EQ(spells, (std::vector<std::int64_t>{10, 20, 40, 80, 160, 160}));
  t += 10 * EffortSteer::kLongestCalmNs;  // long after the last return
  burst();
  EXPECT_EQ(steer.effort(), Effort::pressed);
  EXPECT_EQ(steer.calm_ns(), EffortSteer::kFirstCalmNs);
}

TEST(QueuedPicturesTest, ASixthOfASecondWithinFortyEightMegabytes) {
  EXPECT_EQ(queued_pictures(1920, 1080, 60), 10);
  EXPECT_EQ(queued_pictures(1280, 720, 30), 5);
  EXPECT_EQ(queued_pictures(3840, 2160, 60), 4);  // 12 MB pictures
  EXPECT_EQ(queued_pictures(7680, 4320, 60), 2);  // never fewer than two
}

// A 60-fps stream into the 1080p60 queue of ten pictures, drained by an
// encoder that takes two pictures a frame interval (one of its own pace and
// the slack to catch up) but for a stall, or one a frame interval but every
// `rests`-th: the frames kept and the largest gap between two kept, by the queue's rule and
// by a queue that takes every frame it has room for.
TEST(QueueTakesTest, AStalledEncoderLosesFramesSpreadOverTheStall) {
  constexpr std::int64_t kInterval = 16'666'667;
  constexpr int kCapacity = 10;
  struct Outcome {
    int kept = 0;
    std::int64_t largest_gap_ms = 0;
  };
  const auto run = [](std::int64_t stall_from_ms, std::int64_t stall_ms, int rests, bool spread) {
    Outcome out;
    int queued = 0;
    std::int64_t last = -1;
    for (int i = 0; i < 600; ++i) {
      const std::int64_t t = i * kInterval;
      const bool stalled = t >= stall_from_ms * 1'000'000 && t < (stall_from_ms + stall_ms) * 1'000'000;
      if (!stalled && (rests == 0 || i % rests != 0)) queued = std::max(0, queued - (rests == 0 ? 2 : 1));
      const bool takes = last < 0 || (spread ? queue_takes(queued, kCapacity, t - last, kInterval) : queued < kCapacity);
      if (!takes) continue;
      if (last >= 0) out.largest_gap_ms = std::max(out.largest_gap_ms, (t - last) / 1'000'000);
      last = t;
      ++queued;
      ++out.kept;
    }
    return out;
  };
  struct Case {
    const char* name;
    std::int64_t stall_ms;
    int rests;
    int most_lost;  // frames lost beyond those a queue that takes every frame loses (its last places)
    std::int64_t most_gap_ms;
  };
  const Case cases[] = {
      {"no stall", 0, 0, 0, 16},
      {"a stall seven tenths of the queue hold", 90, 0, 0, 16},
      {"a stall the whole queue holds", 140, 0, 3, 50},
      {"a stall of 350 ms", 350, 0, 3, 133},
      {"a stall of 500 ms", 500, 0, 3, 183},
      {"an encoder at five sixths of real time", 0, 6, 3, 33},
  };
  for (const Case& c : cases) {
    const Outcome spread = run(2000, c.stall_ms, c.rests, true);
    const Outcome every = run(2000, c.stall_ms, c.rests, false);
    EXPECT_GE(spread.kept, every.kept - c.most_lost) << c.name;
    EXPECT_LE(spread.largest_gap_ms, c.most_gap_ms) << c.name << ": every frame while there is room gave "
                                                    << every.largest_gap_ms << " ms";
  }
  // The end of a long stall in one run, without the rule.
  EXPECT_GE(run(2000, 350, 0, false).largest_gap_ms, 183);
}

// Each place of the queue: the last three tenths take frames two, four and
// eight intervals apart, half an interval early at most; a full queue none.
TEST(QueueTakesTest, TheLastPlacesTakeFramesFurtherApart) {
  constexpr std::int64_t kInterval = 16'666'667;
  for (int queued = 0; queued < 7; ++queued) EXPECT_TRUE(queue_takes(queued, 10, kInterval, kInterval)) << queued;
  EXPECT_FALSE(queue_takes(7, 10, kInterval, kInterval));
  EXPECT_TRUE(queue_takes(7, 10, 2 * kInterval - kInterval / 2, kInterval));
  EXPECT_FALSE(queue_takes(8, 10, 2 * kInterval, kInterval));
  EXPECT_TRUE(queue_takes(8, 10, 4 * kInterval - kInterval / 2, kInterval));
  EXPECT_TRUE(queue_takes(9, 10, 8 * kInterval, kInterval));
  EXPECT_FALSE(queue_takes(10, 10, 100 * kInterval, kInterval));
  // Small queues take every frame they have room for.
  EXPECT_TRUE(queue_takes(2, 3, kInterval, kInterval));
  EXPECT_FALSE(queue_takes(1, 1, 100 * kInterval, kInterval));
}

// The real-time settings as key=value words; the settings that keep screen
// text sharp (x264's 4x4 transform, x265's 8x8 blocks) and the threads of the
// plan must reach the encoder, and nothing may reorder frames.
TEST(CodecParamsTest, RealTimeScreenSettingsCarryThePlansThreads) {
  struct Case {
    const char* name;
    Codec codec;
    int fps;
    ThreadPlan threads;
    const char* preset;
    std::map<std::string, std::string> wanted;
  };
  const Case cases[] = {
      {"H.264 at 60", Codec::h264, 60, {5, 0}, "superfast",
       {{"keyint", "60"}, {"min-keyint", "60"}, {"bframes", "0"}, {"rc-lookahead", "0"}, {"scenecut", "0"},
        {"8x8dct", "0"}, {"weightp", "0"}, {"threads", "5"}}},
      {"HEVC at 30", Codec::hevc, 30, {2, 8}, "ultrafast",
       {{"keyint", "30"}, {"min-keyint", "30"}, {"bframes", "0"}, {"rc-lookahead", "0"}, {"scenecut", "0"},
        {"open-gop", "0"}, {"min-cu-size", "8"}, {"rd", "1"}, {"no-deblock", "1"}, {"pools", "8"},
        {"frame-threads", "2"}}},
  };
  for (const auto& c : cases) {
    const CodecParams params = codec_params(c.codec, c.fps, c.threads);
    EXPECT_STREQ(params.preset, c.preset) << c.name;
    std::map<std::string, std::string> given;
    std::istringstream words(params.params);
    for (std::string word; std::getline(words, word, ':');) {
      const auto eq = word.find('=');
      ASSERT_NE(eq, std::string::npos) << c.name << ": " << word;
      EXPECT_TRUE(given.emplace(word.substr(0, eq), word.substr(eq + 1)).second) << c.name << ": twice " << word;
    }
    for (const auto& [key, value] : c.wanted) {
      EXPECT_EQ(given[key], value) << c.name << ": " << key;
    }
  }
}

TEST(RecordingBitRateTest, HevcChosenInTheSettingsGetsTwoAndAHalfTimesTheBaseRate) {
  struct Case {
    Codec codec;
    bool chosen_in_settings;
    int width, height, fps;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {Codec::hevc, true, 1920, 1080, 60, 25'000'000},
      {Codec::hevc, true, 3840, 2160, 60, 90'000'000},  // of the capped rate
      {Codec::hevc, false, 1920, 1080, 60, 10'000'000},  // the trial found it as sharp at the base rate
      {Codec::h264, true, 1920, 1080, 60, 10'000'000},
      {Codec::h264, false, 2880, 1800, 60, 24'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recording_bit_rate(c.codec, c.chosen_in_settings, c.width, c.height, c.fps), c.expected)
        << (c.codec == Codec::hevc ? "HEVC " : "H.264 ") << c.chosen_in_settings << " " << c.width << "x"
        << c.height;
  }
}

}  // namespace

#include "media/recording/bgra_to_i420.h"

namespace {

TEST(BgraToI420Test, PrimariesLandOnTheirBt709LimitedRangeValues) {
  struct Case {
    const char* name;
    std::uint8_t b, g, r;
    int y, u, v;
  };
  const Case cases[] = {
      {"black", 0, 0, 0, 16, 128, 128},   {"white", 255, 255, 255, 235, 128, 128},
      {"red", 0, 0, 255, 63, 102, 240},   {"green", 0, 255, 0, 173, 42, 26},
      {"blue", 255, 0, 0, 32, 240, 118},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bgra;
    for (int i = 0; i < 4; ++i) bgra.insert(bgra.end(), {c.b, c.g, c.r, 255});
    std::uint8_t y[4], u[1], v[1];
    bgra_to_i420(bgra.data(), 8, 2, 2, {y, u, v, 2, 1});
    EXPECT_NEAR(y[3], c.y, 1) << c.name;
    EXPECT_NEAR(u[0], c.u, 1) << c.name;
    EXPECT_NEAR(v[0], c.v, 1) << c.name;
  }
}

TEST(BgraToI420Test, ChromaIsTheAverageOfEachTwoByTwoBlock) {
  // Left block black, right block white: chroma stays neutral, luma follows each pixel.
  const std::vector<std::uint8_t> bgra = {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                          0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  std::uint8_t y[8], u[2], v[2];
  bgra_to_i420(bgra.data(), 16, 4, 2, {y, u, v, 4, 2});
  EXPECT_EQ(y[0], 16);
  EXPECT_EQ(y[3], 235);
  EXPECT_EQ(y[4], 16);
  EXPECT_EQ(u[0], 128);
  EXPECT_EQ(v[1], 128);
}

// Sixteen columns at a time where the processor allows, the rest a pixel at
// a time: the bytes are those of the pixel loop, at every width and padding.
TEST(BgraToI420Test, TheFastPathGivesThePixelLoopsBytes) {
  struct Case {
    int width, height, padding;  // padding: bytes past each source row
  };
  const Case cases[] = {{2, 2, 0}, {14, 4, 0}, {16, 2, 8}, {18, 6, 4}, {34, 4, 0}, {1922, 4, 64}, {1920, 8, 0}};
  for (const Case& c : cases) {
    const int stride = c.width * 4 + c.padding;
    for (const int fill : {-1, 0, 255}) {  // noise, black, white
      std::vector<std::uint8_t> bgra(static_cast<std::size_t>(stride) * c.height);
      for (std::size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = fill >= 0 ? static_cast<std::uint8_t>(fill) : static_cast<std::uint8_t>((i * 2654435761u) >> 24);
      const auto planes = [&](std::vector<std::uint8_t>& y, std::vector<std::uint8_t>& u, std::vector<std::uint8_t>& v) {
        y.assign(static_cast<std::size_t>(c.width) * c.height, 0);
        u.assign(static_cast<std::size_t>(c.width / 2) * (c.height / 2), 0);
        v.assign(u.size(), 0);
        return pivra::media::recording::I420Planes{y.data(), u.data(), v.data(), c.width, c.width / 2};
      };
      std::vector<std::uint8_t> fy, fu, fv, py, pu, pv;
      bgra_to_i420(bgra.data(), stride, c.width, c.height, planes(fy, fu, fv));
      pivra::media::recording::bgra_to_i420_portable(bgra.data(), stride, c.width, c.height, planes(py, pu, pv));
      EXPECT_EQ(fy, py) << c.width << "x" << c.height << " fill " << fill;
      EXPECT_EQ(fu, pu) << c.width << "x" << c.height << " fill " << fill;
      EXPECT_EQ(fv, pv) << c.width << "x" << c.height << " fill " << fill;
    }
  }
}

}  // namespace

// HEVC chosen in the settings, from its measured encode: it records HEVC
// only within the frame budget, and otherwise H.264 with the note the take
// shows before it starts.
TEST(HevcChosenInSettingsTest, FallsBackToH264WithANoteWhenItCannotKeepRealTime) {
  struct Case {
    const char* name;
    std::optional<Trial> hevc;
    int fps;
    Codec expected;
    const char* note;
  };
  const Case cases[] = {
      {"within the budget", Trial{0.012, 0}, 60, Codec::hevc, ""},
      {"the measured 1080p60 take", Trial{0.0382, 0}, 60, Codec::h264,
       "HEVC cannot keep up with 1920x1080 at 60 fps on this computer (38.2 ms a frame, 12.5 ms allowed): "
       "this recording is in H.264"},
      {"slow at 60, fast at 30", Trial{0.020, 0}, 30, Codec::hevc, ""},
      {"fps 0 counts as 60", Trial{0.020, 0}, 0, Codec::h264,
       "HEVC cannot keep up with 1920x1080 at 60 fps on this computer (20.0 ms a frame, 12.5 ms allowed): "
       "this recording is in H.264"},
      {"x265 could not be tried", std::nullopt, 60, Codec::h264,
       "HEVC cannot be used on this system: this recording is in H.264"},
  };
  for (const auto& c : cases) {
    const ChosenCodec chosen = hevc_chosen_in_settings(c.hevc, 1920, 1080, c.fps);
    EXPECT_EQ(chosen.codec, c.expected) << c.name;
    EXPECT_EQ(chosen.note, c.note) << c.name;
  }
}

TEST(AutomaticCodecTest, PrefersHevcOnlyWithHeadroomAndQuality) {
  struct Case {
    const char* name;
    Trial hevc;
    std::optional<Trial> h264;
    int fps;
    Codec expected;
  };
  const Case cases[] = {
      // The measured 1080p screen case: HEVC fast enough but 8.7 dB worse.
      {"fast but blurrier", {0.0008, 31.0}, Trial{0.004, 39.7}, 60, Codec::h264},
      {"fast and as sharp", {0.0008, 39.7}, Trial{0.004, 39.7}, 60, Codec::hevc},
      {"fast and sharper", {0.0008, 41.0}, Trial{0.004, 39.7}, 60, Codec::hevc},
      {"sharper but slow", {0.013, 45.0}, Trial{0.004, 39.7}, 60, Codec::h264},
      // Real time (12.5 ms at 60 fps) is not enough: a sixteenth of the interval (1.04 ms) is asked.
      {"real time without headroom", {0.010, 45.0}, Trial{0.004, 39.7}, 60, Codec::h264},
      {"a third of the interval", {0.0055, 45.0}, Trial{0.004, 39.7}, 60, Codec::h264},
      {"too slow at 60", {0.0015, 45.0}, Trial{0.004, 39.7}, 60, Codec::h264},
      {"fast at 30", {0.0015, 45.0}, Trial{0.004, 39.7}, 30, Codec::hevc},
      {"fps 0 counts as 60", {0.0015, 45.0}, Trial{0.004, 39.7}, 0, Codec::h264},
      {"no H.264 to compare", {0.0008, 31.0}, std::nullopt, 60, Codec::hevc},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automatic_codec(c.hevc, c.h264, c.fps), c.expected) << c.name;
  }
}
