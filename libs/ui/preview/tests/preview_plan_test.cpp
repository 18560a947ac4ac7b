// The plans of the video previews (seeks, rates, lengths, frame times, the
// one-frame command line) and the command lines of the audio preview: tempo
// chains, scrub windows, delays, fades and the ducking graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/preview/preview.h"

namespace pivra::preview {
namespace {

// The value after the n-th occurrence of `flag`.
std::string after(const std::vector<std::string>& args, const std::string& flag, int n = 0) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag && n-- == 0) return args[i + 1];
  }
  return "<missing " + flag + ">";
}

bool has(const std::vector<std::string>& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

TEST(VideoPlan, SplitsTheSeekAndFollowsTheFrameList) {
  struct Case {
    const char* name;
    std::uint64_t start_ms;
    std::optional<std::vector<std::uint64_t>> times;
    bool one_frame;
    std::uint64_t seek_ms;
    const char* input_seek;   // of the one-frame command line
    const char* output_seek;
    std::size_t index;
    std::uint64_t first_frame_ms;
  };
  const std::vector<std::uint64_t> listed = {2'000'000'000, 2'033'000'000, 2'066'000'000, 5'000'000'000};
  const Case cases[] = {
      {"below the lead", 1000, std::nullopt, true, 1000, "0.000", "1.000", 0, 1000},
      {"exactly the lead", 1500, std::nullopt, true, 1500, "0.000", "1.500", 0, 1500},
      {"past the lead", 12345, std::nullopt, true, 12345, "10.845", "1.500", 0, 12345},
      {"played, past the lead", 12345, std::nullopt, false, 12345, "", "", 0, 12345},
      {"before the first listed frame", 1000, listed, true, 0, "0.000", "0.000", 0, 2000},
      {"between listed frames", 2050, listed, true, 50, "0.000", "0.050", 1, 2033},
      {"played from between listed frames", 2050, listed, false, 50, "", "", 1, 2050},
      {"on a listed frame", 5000, listed, true, 3000, "1.500", "1.500", 3, 5000},
      {"after the last", 9000, listed, true, 7000, "5.500", "1.500", 3, 5000},
      {"empty list counts as none", 3000, std::vector<std::uint64_t>{}, true, 3000, "1.500", "1.500", 0, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRequest r{"/m/screen.mov", c.start_ms, 320, 180, c.one_frame, 7, c.times, 1.0f, std::nullopt, {}, {}};
    const auto plan = video_plan(r);
    EXPECT_EQ(plan.seek_ms, c.seek_ms);
    EXPECT_EQ(plan.start_index, c.index);
    EXPECT_EQ(frame_time_ms(r, plan, 0), c.first_frame_ms);
    // A played preview decodes in the process: it has no command line.
    if (!c.one_frame) {
      EXPECT_TRUE(plan.args.empty());
      continue;
    }
    EXPECT_EQ(after(plan.args, "-ss", 0), c.input_seek);
    EXPECT_EQ(after(plan.args, "-ss", 1), c.output_seek);
    // The input seek stands before the input, the output seek after it.
    const auto at = [&](const std::string& v) { return std::find(plan.args.begin(), plan.args.end(), v); };
    EXPECT_LT(at("-ss"), at("-i"));
    EXPECT_LT(at("-i"), std::find(at("-i"), plan.args.end(), "-ss"));
    EXPECT_EQ(after(plan.args, "-i"), "file:/m/screen.mov");
    EXPECT_EQ(after(plan.args, "-protocol_whitelist"), "file");
    EXPECT_EQ(after(plan.args, "-vf"),
              "scale=320:180:force_original_aspect_ratio=decrease:flags=lanczos,pad=320:180:(ow-iw)/2:(oh-ih)/2:black");
    EXPECT_EQ(after(plan.args, "-frames:v"), "1");
    EXPECT_EQ(plan.args.back(), "-");
  }
}

TEST(VideoPlan, TheFrameRateIsTheMedianStepOfTheListedFrames) {
  const auto steps = [](std::initializer_list<std::uint64_t> gaps_ns) {
    std::vector<std::uint64_t> t{0};
    for (std::uint64_t g : gaps_ns) t.push_back(t.back() + g);
    return t;
  };
  EXPECT_EQ(listed_frame_rate({}), 0);
  EXPECT_EQ(listed_frame_rate({5}), 0);
  EXPECT_EQ(listed_frame_rate(steps({16'683'333, 16'683'333, 16'683'333})), 60);  // 59.94
  EXPECT_EQ(listed_frame_rate(steps({33'333'333, 900'000'000, 33'333'333})), 30);  // a pause between
  EXPECT_EQ(listed_frame_rate(steps({0, 0, 16'666'667})), 60);  // repeated times are no step
  // Times kept to the millisecond: 16 and 17 ms steps of a 60-fps take.
  EXPECT_EQ(listed_frame_rate(steps({17'000'000, 16'000'000, 17'000'000, 17'000'000, 16'000'000, 17'000'000})), 60);
}

TEST(VideoPlan, RateLengthAndFrameTimes) {
  // A take listed at 60 frames per second (16.667 ms apart), with one pause.
  std::vector<std::uint64_t> sixty;
  for (std::uint64_t i = 0; i < 300; ++i) sixty.push_back(1'000'000'000 + i * 1'000'000'000 / 60 + (i >= 150 ? 4'000'000'000 : 0));
  struct Case {
    float rate;
    std::optional<std::uint64_t> duration_ms;
    bool listed;
    float fps;
    std::optional<std::uint64_t> frames;
    std::uint64_t third_frame_ms;  // frame n = 2 of a start at 1000
  };
  const Case cases[] = {
      {1.0f, std::nullopt, false, 30, std::nullopt, 1067},
      {1.0f, std::nullopt, true, 60, std::nullopt, 1033},
      {1.005f, std::nullopt, false, 30.15f, std::nullopt, 1067},
      // As many frames as start within the stream's own length: 4 s at 60 a second.
      {2.0f, 4000, false, 60, 240, 1067},
      // Twice a 60-fps take would be 120 pictures a second; the display shows 60.
      {2.0f, std::nullopt, true, 60, std::nullopt, 1067},
      {0.5f, std::nullopt, false, 15, std::nullopt, 1067},
      {0.5f, 1000, true, 30, 30, 1033},
      // A length that ends between two frames takes the one that starts before it.
      {1.0f, 1010, false, 30, 31, 1067},
      {0.0f, std::nullopt, false, 30, std::nullopt, 1067},
      {std::numeric_limits<float>::quiet_NaN(), 0, false, 30, std::nullopt, 1067},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << (c.listed ? " listed" : ""));
    VideoRequest r{"a.mp4", 1000, 320, 180, false, 0, std::nullopt, c.rate, c.duration_ms, {}, {}};
    if (c.listed) r.frame_times_ns = sixty;
    const auto plan = video_plan(r);
    EXPECT_EQ(plan.fps, c.fps);
    EXPECT_EQ(plan.frames, c.frames);
    if (!c.listed) {
      EXPECT_EQ(frame_time_ms(r, plan, 2), c.third_frame_ms);
    }
  }
  // A still has no rate and no length.
  VideoRequest still{"a.mp4", 1000, 320, 180, true, 0, std::nullopt, 3.0f, 4000, {}, {}};
  EXPECT_EQ(frame_time_ms(still, video_plan(still), 2), 1000u);
  EXPECT_EQ(video_plan(still).frames, std::nullopt);
  // Listed times: frame n is n output steps after the start, whatever the frame list's origin.
  VideoRequest listed{"a.mp4", 3000, 320, 180, false, 0, sixty, 1.0f, std::nullopt, {}, {}};
  EXPECT_EQ(frame_time_ms(listed, video_plan(listed), 2), 3033u);
  EXPECT_EQ(frame_time_ms(listed, video_plan(listed), 60), 4000u);
  // Times saturate instead of wrapping.
  VideoRequest late{"a.mp4", std::numeric_limits<std::uint64_t>::max() - 10, 4, 4, false, 0, std::nullopt, 1, {}, {}, {}};
  EXPECT_EQ(frame_time_ms(late, video_plan(late), 5), std::numeric_limits<std::uint64_t>::max());
}

AudioPreviewInput input(const char* path, AudioInputKind kind, std::uint64_t origin_ns = 0, bool duck = false,
                        float volume = 1) {
  return {path, origin_ns, volume, duck, kind};
}

TEST(AudioArgs, TempoChainsAndVolumes) {
  struct Case {
    float rate;
    const char* tail;
    const char* read_rate;  // inputs are read at the pace the chain plays them
  };
  const Case cases[] = {
      {3.0f, ",atempo=2.0,atempo=1.5000", "3"},
      {0.3f, ",atempo=0.5,atempo=0.6000", "0.3"},
      // As fast as a typing run sped up to 6x plays at the 2x view, as slow
      // as a quarter-speed clip at the half view.
      {8.0f, ",atempo=2.0,atempo=2.0,atempo=2.0000", "8"},
      {20.0f, ",atempo=2.0,atempo=2.0,atempo=2.0,atempo=1.5000", "12"},
      {0.1f, ",atempo=0.5,atempo=0.5,atempo=0.5000", "0.125"},
      {1.005f, "", "1"},
      {0.0f, "", "1"},
      {1.5f, ",atempo=1.5000", "1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    AudioRequest r;
    r.inputs = {input("mic.wav", AudioInputKind::voice, 0, false, 5.0f)};
    r.start_ms = 2000;
    r.rate = c.rate;
    const auto args = audio_args(r);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(after(*args, "-af"),
              std::string("aresample=48000,aformat=sample_fmts=s16:channel_layouts=stereo,volume=2") + c.tail);
    EXPECT_EQ(after(*args, "-ss"), "2.000");
    EXPECT_EQ(after(*args, "-readrate"), c.read_rate);
    EXPECT_EQ(after(*args, "-i"), "file:mic.wav");
    EXPECT_EQ(after(*args, "-f"), "s16le");
    EXPECT_EQ(after(*args, "-ar"), "48000");
    EXPECT_EQ(after(*args, "-filter_threads"), "1") << "no pool of threads started before the first samples";
    EXPECT_EQ(args->back(), "-");
  }
}

TEST(AudioArgs, ScrubWindowsAndDelays) {
  struct Case {
    const char* name;
    std::uint64_t start_ms;
    std::optional<bool> reverse;
    std::uint64_t origin_ns;
    bool clip_limited;
    const char* seek;
    const char* length;  // "" when no -t
    const char* filter_tail;
  };
  const Case cases[] = {
      {"reverse scrub shorter than the start", 300, true, 0, false, "0.000", "0.300", ",areverse"},
      {"reverse scrub far in", 2000, true, 0, false, "1.500", "0.500", ",areverse"},
      {"forward scrub", 2000, false, 0, false, "2.000", "0.500", ""},
      {"origin after the start", 1000, std::nullopt, 1'750'000'000, false, "0.000", "", ",adelay=750:all=1"},
      {"origin before the start, to the clip's end", 1000, std::nullopt, 250'000'000, true, "0.750", "1.234",
       ",apad=whole_len=59232,atrim=end_sample=59232"},
      {"no delay in reverse", 1000, true, 1'750'000'000, false, "0.000", "0.500", ",areverse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioRequest r;
    r.inputs = {input("sys.wav", AudioInputKind::system, c.origin_ns)};
    r.start_ms = c.start_ms;
    r.scrub_ms = 500;
    r.reverse = c.reverse;
    r.clip_limited = c.clip_limited;
    r.clip_remaining_ms = 1234;
    const auto args = audio_args(r);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(after(*args, "-ss"), c.seek);
    EXPECT_EQ(has(*args, "-t") ? after(*args, "-t") : "", c.length);
    EXPECT_EQ(after(*args, "-af"),
              std::string("aresample=48000,aformat=sample_fmts=s16:channel_layouts=stereo,volume=1") + c.filter_tail);
  }
  AudioRequest at_start;
  at_start.inputs = {input("sys.wav", AudioInputKind::system)};
  at_start.reverse = true;
  const auto refused = audio_args(at_start);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Already at the start; cannot play backward");
}

TEST(AudioArgs, Fades) {
  struct Case {
    std::uint64_t in_ms, out_ms;
    const char* volume;  // "" when no volume expression
  };
  const Case cases[] = {
      {30, 30, ""},
      {2000, 0, ",volume='if(lt((t+1.000)\\, 2.000)\\, (t+1.000)/2.000\\, 1)':eval=frame"},
      {0, 1000, ",volume='if(gt((t+1.000)\\, 9.000)\\, max((10.000-(t+1.000))/1.000\\, 0)\\, 1)':eval=frame"},
      {40, 40,
       ",volume='if(lt((t+1.000)\\, 0.040)\\, (t+1.000)/0.040\\, 1)*if(gt((t+1.000)\\, 9.960)\\, "
       "max((10.000-(t+1.000))/0.040\\, 0)\\, 1)':eval=frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_ms);
    AudioRequest r;
    r.inputs = {input("mic.wav", AudioInputKind::voice)};
    r.fade = AudioFade{1000, 10000, c.in_ms, c.out_ms};
    const auto args = audio_args(r);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(after(*args, "-af"),
              std::string("aresample=48000,aformat=sample_fmts=s16:channel_layouts=stereo,volume=1") + c.volume);
    // A scrub never fades.
    r.reverse = false;
    EXPECT_EQ(after(*audio_args(r), "-af").find("eval=frame"), std::string::npos);
  }
}

TEST(AudioArgs, MixAndDuckingGraphs) {
  const std::string norm = "aresample=48000,aformat=sample_fmts=s16:channel_layouts=stereo,volume=1";
  auto mix = [&](int n) { return "amix=inputs=" + std::to_string(n) + ":duration=longest:dropout_transition=0:normalize=0"; };
  struct Case {
    const char* name;
    std::vector<AudioPreviewInput> inputs;
    std::optional<bool> reverse;
    std::string graph;
  };
  const Case cases[] = {
      {"voice ducks music",
       {input("mic.wav", AudioInputKind::voice), input("bgm.mp3", AudioInputKind::music, 0, true)},
       std::nullopt,
       "[0:a]" + norm + "[a0];[1:a]" + norm + "[a1];[a0]asplit=2[voice_mix][sc];[a1][sc]sidechaincompress="
       "threshold=0.05:ratio=8:attack=150:release=800:level_sc=1:makeup=1:knee=2.5[ducked];[voice_mix][ducked]" +
           mix(2) + "[aout]"},
      {"ducked with system sound",
       {input("mic.wav", AudioInputKind::voice), input("sys.wav", AudioInputKind::system),
        input("a.mp3", AudioInputKind::music, 0, true), input("b.mp3", AudioInputKind::music, 0, true)},
       std::nullopt,
       "[0:a]" + norm + "[a0];[1:a]" + norm + "[a1];[2:a]" + norm + "[a2];[3:a]" + norm + "[a3];[a2][a3]" + mix(2) +
           "[music];[a0]asplit=2[voice_mix][sc];[music][sc]sidechaincompress=threshold=0.05:ratio=8:attack=150:"
           "release=800:level_sc=1:makeup=1:knee=2.5[ducked];[voice_mix][ducked][a1]" +
           mix(3) + "[aout]"},
      {"no voice: plain mix",
       {input("sys.wav", AudioInputKind::system), input("bgm.mp3", AudioInputKind::music, 0, true)},
       std::nullopt, "[0:a]" + norm + "[a0];[1:a]" + norm + "[a1];[a0][a1]" + mix(2) + "[aout]"},
      {"reverse: plain mix",
       {input("mic.wav", AudioInputKind::voice), input("bgm.mp3", AudioInputKind::music, 0, true)}, true,
       "[0:a]" + norm + "[a0];[1:a]" + norm + "[a1];[a0][a1]" + mix(2) + ",areverse[aout]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioRequest r;
    r.inputs = c.inputs;
    r.start_ms = 1000;
    r.scrub_ms = 500;
    r.reverse = c.reverse;
    const auto args = audio_args(r);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(after(*args, "-filter_complex"), c.graph);
    EXPECT_EQ(after(*args, "-map"), "[aout]");
    EXPECT_EQ(after(*args, "-filter_complex_threads"), "1");
    EXPECT_FALSE(has(*args, "-af"));
  }
}

}  // namespace
}  // namespace pivra::preview
