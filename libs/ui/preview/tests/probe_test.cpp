// Probe answers, rates and durations, the WAV reader and the levels, and a
// hanging probe killed at its time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "ui/preview/probe.h"

namespace pivra::preview {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;


// ---- WAV

struct Chunk {
  std::string id;
  std::vector<std::uint8_t> body;
};

void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

std::vector<std::uint8_t> fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                   std::uint16_t bits) {
  std::vector<std::uint8_t> b;
  put_u16(b, tag);
  put_u16(b, channels);
  put_u32(b, rate);
  put_u32(b, rate * channels * bits / 8);
  put_u16(b, static_cast<std::uint16_t>(channels * bits / 8));
  put_u16(b, bits);
  return b;
}

std::vector<std::uint8_t> samples(std::size_t count, std::int16_t value) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < count; ++i) put_u16(b, static_cast<std::uint16_t>(value));
  return b;
}

std::vector<std::uint8_t> riff(const std::vector<Chunk>& chunks) {
  std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
  put_u32(b, 0);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  for (const auto& c : chunks) {
    b.insert(b.end(), c.id.begin(), c.id.end());
    put_u32(b, static_cast<std::uint32_t>(c.body.size()));
    b.insert(b.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2) b.push_back(0);
  }
  return b;
}

TEST(Wav, ReadsOnlyWhole16BitPcm) {
  const auto pcm = fmt_body(1, 2, 48000, 16);
  const auto data = samples(8, 100);  // 4 stereo frames
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint64_t> frames;
  };
  auto truncated = riff({{"fmt ", pcm}, {"data", data}});
  truncated.resize(truncated.size() - 4);
  auto short_fmt = riff({{"fmt ", std::vector<std::uint8_t>(pcm.begin(), pcm.begin() + 12)},
                         {"data", samples(16, 0)}});
  const Case cases[] = {
      {"plain", riff({{"fmt ", pcm}, {"data", data}}), 4},
      {"odd LIST chunk before data", riff({{"fmt ", pcm}, {"LIST", {'I', 'N', 'F', 'O', 'x'}}, {"data", data}}), 4},
      {"later data replaces earlier", riff({{"fmt ", pcm}, {"data", data}, {"data", samples(12, 1)}}), 6},
      {"float samples", riff({{"fmt ", fmt_body(3, 2, 48000, 32)}, {"data", samples(16, 0)}}), std::nullopt},
      {"24-bit", riff({{"fmt ", fmt_body(1, 2, 48000, 24)}, {"data", samples(16, 0)}}), std::nullopt},
      {"no channels", riff({{"fmt ", fmt_body(1, 0, 48000, 16)}, {"data", samples(16, 0)}}), std::nullopt},
      {"no rate", riff({{"fmt ", fmt_body(1, 2, 0, 16)}, {"data", samples(16, 0)}}), std::nullopt},
      {"no data chunk", riff({{"fmt ", pcm}, {"junk", samples(8, 0)}}), std::nullopt},
      {"less than one frame", riff({{"fmt ", pcm}, {"data", samples(1, 0)}, {"pad ", samples(6, 0)}}), std::nullopt},
      {"data reaching past the end", truncated, std::nullopt},
      {"fmt cut short", short_fmt, std::nullopt},
      {"not RIFF", std::vector<std::uint8_t>(64, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wav = parse_wav_pcm16(c.bytes);
    ASSERT_EQ(wav.has_value(), c.frames.has_value());
    if (!wav) continue;
    EXPECT_EQ(wav->frames, *c.frames);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sample_rate, 48000u);
  }
}

WavPcm16 stereo(std::vector<std::int16_t> frames_left, std::uint32_t rate = 48000) {
  WavPcm16 w;
  w.channels = 2;
  w.sample_rate = rate;
  for (auto v : frames_left) {
    for (int ch = 0; ch < 2; ++ch) {
      w.data.push_back(static_cast<std::uint16_t>(v) & 0xFF);
      w.data.push_back(static_cast<std::uint16_t>(v) >> 8);
    }
  }
  w.frames = frames_left.size();
  return w;
}

TEST(Wav, LevelsPerWindowAndBucket) {
  // 1000 frames at 48 kHz with 20 ms windows: 960 frames, then 40.
  std::vector<std::int16_t> loud(1000, 0);
  for (std::size_t i = 960; i < 1000; ++i) loud[i] = 16384;  // half scale: −6.02 dB
  const auto db = rms_db(stereo(loud), 20);
  ASSERT_TRUE(db);
  ASSERT_EQ(db->size(), 2u);
  EXPECT_EQ((*db)[0], kSilenceDb);
  EXPECT_NEAR((*db)[1], -6.0206f, 1e-3);
  EXPECT_FALSE(rms_db(stereo(loud), 0));

  // Full scale both ways stays at 0 dB and peaks at 1.
  const auto full = stereo({-32768, -32768, 32767});
  EXPECT_NEAR((*rms_db(full, 1000))[0], 0.0f, 1e-3);
  EXPECT_EQ((*peaks(full, 1))[0], 1.0f);

  const auto silent = stereo(std::vector<std::int16_t>(500, 0));
  const auto quiet_db = rms_db(silent, 5);
  const auto quiet_peaks = peaks(silent, 7);
  ASSERT_TRUE(quiet_db && quiet_peaks);
  EXPECT_EQ(quiet_db->size(), 3u);  // 240 frames a window
  for (float v : *quiet_db) EXPECT_EQ(v, kSilenceDb);
  for (float v : *quiet_peaks) EXPECT_EQ(v, 0.03f);

  // 10 buckets over 3 frames: every bucket sees at least one frame.
  const auto three = peaks(stereo({0, 8192, 32767}), 10);
  ASSERT_TRUE(three);
  const std::vector<float> expect = {0.03f, 0.03f, 0.03f, 0.03f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f};
  ASSERT_EQ(three->size(), expect.size());
  for (std::size_t k = 0; k < expect.size(); ++k) EXPECT_NEAR((*three)[k], expect[k], 1e-4) << k;
  EXPECT_FALSE(peaks(stereo({1}), 0));

  // Placing: offset 50 ms with 20 ms windows puts two windows of silence first.
  EXPECT_EQ(place_rms_on_source({-10.f}, 50, 20), (std::vector<float>{kSilenceDb, kSilenceDb, -10.f}));
  EXPECT_EQ(place_rms_on_source({-10.f}, 50, 0), (std::vector<float>{-10.f}));
}

TEST(Wav, ReadsFilesAndRefusesMissingOnes) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-wav-{}", ::getpid());
  fs::create_directories(dir);
  const auto bytes = riff({{"fmt ", fmt_body(1, 1, 8000, 16)}, {"LIST", {'a', 'b', 'c'}}, {"data", samples(400, 3276)}});
  std::ofstream(dir / "audio_mic.wav", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto db = wav_rms_db(dir / "audio_mic.wav", 20);  // 160 frames a window
  ASSERT_TRUE(db);
  EXPECT_EQ(db->size(), 3u);
  EXPECT_NEAR((*db)[0], -20.0f, 0.01f);
  EXPECT_EQ(wav_peaks(dir / "audio_mic.wav", 2048)->size(), 2048u);
  EXPECT_FALSE(wav_rms_db(dir / "missing.wav", 20));
  EXPECT_FALSE(wav_peaks(dir, 10));
  fs::remove_all(dir);
}

// ---- the time limit

TEST(Probe, LargeFilesAreGivenTheTimeToBeRead) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-probe-{}", ::getpid());
  fs::create_directories(dir);
  // A probe that needs 3 s for 128 MiB (a padded picture its decoder reads
  // to the end, on a loaded machine) answers.
  const fs::path large = dir / "large.png";
  std::ofstream(large).flush();
  fs::resize_file(large, std::uintmax_t{128} << 20);
  EXPECT_EQ(probe_limit(large), kProbeLimit + 4000ms);
  EXPECT_EQ(probe_limit(dir / "none"), kProbeLimit);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pivra::preview
