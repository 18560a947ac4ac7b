#include "capture/audio/pcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace pivra::capture::audio;

TEST(SampleConversionTest, MicrophoneTruncatesAndSystemAudioRounds) {
  struct Case {
    float in;
    std::int16_t mic, system;
  };
  const Case cases[] = {
      {0.99999f, 32766, 32767}, {-1.0f, -32767, -32767}, {2.0f, 32767, 32767},  {-3.0f, -32767, -32767},
      {0.0f, 0, 0},             {0.5f, 16383, 16384},    {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mic_sample_from_f32(c.in), c.mic) << c.in;
    EXPECT_EQ(system_sample_from_f32(c.in), c.system) << c.in;
  }
  EXPECT_EQ(mic_sample_from_u16(0), -32768);
  EXPECT_EQ(mic_sample_from_u16(65535), 32767);
  EXPECT_EQ(mic_sample_from_u16(32768), 0);
}

TEST(SystemFormatTest, ChunksBecomeFortyEightKilohertzStereo) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> in;
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t frames;
  };
  const Case cases[] = {
      {"44.1 kHz 441 frames", std::vector<std::int16_t>(882, 5), 44'100, 2, 480},
      {"mono 100 samples", std::vector<std::int16_t>(100, 7), 48'000, 1, 100},
      {"stereo unchanged", std::vector<std::int16_t>(64, 1), 48'000, 2, 32},
      {"one frame at 8 kHz", std::vector<std::int16_t>(2, 1), 8'000, 2, 6},
      {"tiny chunk keeps a frame", std::vector<std::int16_t>(2, 1), 96'000, 2, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_system_format(c.in, c.rate, c.channels).size(), c.frames * 2) << c.name;
  }
  EXPECT_TRUE(to_system_format({}, 48'000, 2).empty());
  EXPECT_TRUE(to_system_format(std::vector<std::int16_t>(4, 1), 0, 2).empty());
}

TEST(SystemFormatTest, MonoIsDoubledAndExtraChannelsAreDropped) {
  EXPECT_EQ(to_system_format(std::vector<std::int16_t>{3, -4}, 48'000, 1), (std::vector<std::int16_t>{3, 3, -4, -4}));
  const std::vector<std::int16_t> six = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(to_system_format(six, 48'000, 6), (std::vector<std::int16_t>{1, 2, 7, 8}));
  // A last frame with a single sample gets a silent right channel.
  EXPECT_EQ(to_system_format(std::vector<std::int16_t>{1, 2, 3, 4}, 48'000, 3), (std::vector<std::int16_t>{1, 2, 4, 0}));
}

TEST(SystemFormatTest, ResamplingInterpolatesBetweenNeighbours) {
  // 24 kHz ramp 0, 100, 200: every second output frame lands half way.
  const auto out = to_system_format(std::vector<std::int16_t>{0, 0, 100, 100, 200, 200}, 24'000, 2);
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(out[2], 50);
  EXPECT_EQ(out[4], 100);
  EXPECT_EQ(out[10], 200);  // the last source frame is held
}

}  // namespace
