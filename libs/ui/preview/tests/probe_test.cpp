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

base::ExitStatus exited(int code) { return base::ExitStatus{code << 8}; }

TEST(Probe, SizeReadings) {
  struct Case {
    const char* name;
    int exit_code;
    const char* out;
    const char* err;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    const char* error;
  };
  const Case cases[] = {
      {"plain", 0, "1920x1080\n", "", std::pair{1920u, 1080u}, ""},
      {"plus signs and spaces", 0, "  +640x+360 \n", "", std::pair{640u, 360u}, ""},
      {"nothing printed", 0, "", "", std::nullopt, "Unexpected ffprobe output: "},
      {"no x", 0, "1920\n", "", std::nullopt, "Unexpected ffprobe output: 1920"},
      {"no height", 0, "1920x", "", std::nullopt, "Could not parse height"},
      {"bad width", 0, "-5x10", "", std::nullopt, "Could not parse width"},
      {"too wide", 0, "4294967296x10", "", std::nullopt, "Could not parse width"},
      {"failed run", 1, "", "no such file", std::nullopt, "Could not probe video size: no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = size_from_probe({exited(c.exit_code), c.out, c.err});
    if (c.size) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.size);
    } else {
      ASSERT_FALSE(got.has_value());
      // The message may wrap its argument in direction marks.
      std::string text = got.error();
      for (const char* mark : {"\u2068", "\u2069"}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, std::strlen(mark));
      }
      EXPECT_EQ(text, c.error);
    }
  }
}

TEST(Probe, RatesAndDurations) {
  struct RateCase {
    const char* out;
    std::optional<float> fps;
  };
  const RateCase rates[] = {
      {"30000/1001,30/1\n", 29.97003f}, {"0/0,25/1", 25.0f}, {"1/2,30/1", 30.0f}, {"0/0", std::nullopt},
      {"", std::nullopt},               {"60", 60.0f},       {"30/0,24/1", 24.0f}, {"-30/1,x", std::nullopt},
      {"1/2", std::nullopt},
  };
  for (const auto& c : rates) {
    SCOPED_TRACE(c.out);
    const auto got = fps_from_probe(c.out);
    ASSERT_EQ(got.has_value(), c.fps.has_value());
    if (c.fps) {
      EXPECT_NEAR(*got, *c.fps, 1e-3);
    }
  }
  EXPECT_FALSE(parse_rate(std::nullopt));
  EXPECT_FALSE(parse_rate("  "));
  EXPECT_FALSE(parse_rate("inf"));
  EXPECT_FALSE(parse_rate("1/inf"));

  struct DurationCase {
    const char* out;
    std::optional<std::uint64_t> ms;
  };
  const DurationCase durations[] = {
      {"12.3456\n", 12345}, {"N/A", std::nullopt}, {"0", std::nullopt}, {"-1", std::nullopt},
      {"0.0009", 0},        {"1e30", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : durations) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(duration_ms_from_probe(c.out), c.ms);
  }
}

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

TEST(Probe, HangingProbeIsKilledAtTheLimit) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-probe-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path tool = dir / "ffprobe";
  // The shell's own child keeps the pipes open after the shell is killed.
  std::ofstream(tool) << "#!/bin/sh\nsleep 30\n";
  fs::permissions(tool, fs::perms::owner_all);
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_probe_tool(tool.string(), std::vector<std::string>{"-v", "error"}, "x.mp4");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), "ffprobe timed out");
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::milliseconds(2500));

  // A large file is given the time to be read: a probe that needs 3 s for
  // 128 MiB (a padded picture its decoder reads to the end, on a loaded
  // machine) answers.
  const fs::path large = dir / "large.png";
  std::ofstream(large).flush();
  fs::resize_file(large, std::uintmax_t{128} << 20);
  EXPECT_EQ(probe_limit(large), kProbeLimit + 4000ms);
  std::ofstream(tool) << "#!/bin/sh\nsleep 3\necho 1\n";
  const auto slow = run_probe_tool(tool.string(), std::vector<std::string>{"-v", "error"}, large);
  ASSERT_TRUE(slow.has_value()) << slow.error();
  EXPECT_EQ(slow->out, "1\n");

  // A quick tool answers with its output; a missing one says so.
  std::ofstream(tool) << "#!/bin/sh\necho \"$@\"\n";
  const auto quick = run_probe_tool(tool.string(), std::vector<std::string>{"-v", "error"}, "a:b.mp4");
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(quick->out, "-v error -protocol_whitelist file file:a:b.mp4\n");
  const auto missing = run_probe_tool((dir / "none").string(), std::vector<std::string>{}, "x.mp4");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("ffmpeg not found"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pivra::preview
