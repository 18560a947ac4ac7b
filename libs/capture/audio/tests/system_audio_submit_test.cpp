#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "capture/audio/system_audio_capturer.h"
#include "wav_file.h"

namespace {

using pivra::capture::AudioChunk;
using pivra::capture::CaptureError;
using pivra::capture::PcmChunk;
using pivra::capture::SessionClock;
using pivra::capture::SystemAudioCapturer;
using pivra::capture::audio::AudioSampleNotice;
using pivra::capture::testing::read_wav;
using pivra::capture::testing::zero_runs;

class SubmitTest : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = pivra::capture::testing::make_temp_dir();
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  SystemAudioCapturer::Options submit_only() {
    SystemAudioCapturer::Options options;
    options.capture_server_output = false;
    options.audio.notices = [this](const AudioSampleNotice& n) { notices_.push_back(n); };
    return options;
  }
  std::vector<AudioSampleNotice> notices_;
};

PcmChunk chunk(std::size_t frames, std::int16_t value, std::uint64_t t_ns, std::uint32_t rate = 48'000,
               std::uint16_t channels = 2) {
  return PcmChunk{std::vector<std::int16_t>(frames * channels, value), t_ns, rate, channels};
}

// Chunks land one after the other whatever their stamps say, as long as the
// stream keeps delivering: late or bunched stamps insert nothing and cut
// nothing. (Stamped late by up to 80 ms, the old clock put 20-80 ms of exact
// zeros into the file and cut as much sound.)
TEST_F(SubmitTest, LateStampsInsertNothingAndCutNothing) {
  const auto path = dir_ / "audio_sys.wav";
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), nullptr, submit_only());
  ASSERT_TRUE(capturer.start());
  constexpr std::uint64_t kChunkNs = 20'000'000;  // 960 frames
  std::mt19937 random(3);
  for (std::uint64_t i = 0; i < 3000; ++i) {
    const std::uint64_t late = i == 500 ? 60'000'000 : std::uniform_int_distribution<std::uint64_t>(0, 80)(random) * 1'000'000;
    capturer.submit(chunk(960, static_cast<std::int16_t>(1 + i % 1000), 1'000'000'000 + i * kChunkNs + late));
  }
  ASSERT_TRUE(capturer.stop());
  EXPECT_EQ(capturer.frames_written(), 3000u * 960u);
  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->frames(), 3000u * 960u);
  EXPECT_TRUE(zero_runs(wav->samples, 2, 1).empty());
  for (std::uint64_t i = 0; i < 3000; i += 7) ASSERT_EQ(wav->samples[2 * 960 * i], 1 + i % 1000) << i;
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(notices_.back().inserted_total, 0u);
  EXPECT_EQ(notices_.back().silence_runs, 0u);
  EXPECT_NEAR(double(notices_.front().t_ns), 1e9, 5e6);  // the earliest any chunk put the stream's start
}

// A track whose writes a full disk refuses ends with the disk's own error, of
// the full-disk kind (the take then says that the disk filled up), as the
// microphone's does.
TEST_F(SubmitTest, AFullDiskEndsTheTrackWithAFullDiskError) {
  std::optional<CaptureError> failed;
  auto options = submit_only();
  options.audio.on_failure = [&](const CaptureError& e) {
    if (!failed) failed = e;
  };
  SystemAudioCapturer capturer("/dev/full", SessionClock::starting_now(), nullptr, options);
  ASSERT_TRUE(capturer.start());
  // The writer refuses on its first write, on its own thread: the chunks go
  // on until the capturer hears of it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (std::uint64_t i = 0; !failed && std::chrono::steady_clock::now() < until; ++i) {
    capturer.submit(chunk(960, 100, 1'000'000'000 + i * 20'000'000));
    if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(failed) << "the refused write was not told";
  EXPECT_EQ(failed->kind(), CaptureError::Kind::DiskFull) << failed->message();
  EXPECT_TRUE(failed->message().starts_with("not enough disk space")) << failed->message();
  EXPECT_FALSE(capturer.stop());
}

// A stretch the source delivered nothing for is silence of its length, in its
// place; a chunk stamped a little early is not cut.
TEST_F(SubmitTest, AGapInTheStreamIsFilledWithSilence) {
  const auto path = dir_ / "audio_sys.wav";
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), nullptr, submit_only());
  ASSERT_TRUE(capturer.start());
  constexpr std::uint64_t s = 1'000'000'000;
  constexpr std::uint64_t kChunkNs = 20'000'000;
  for (std::uint64_t i = 0; i < 50; ++i) capturer.submit(chunk(960, 100, s + i * kChunkNs));  // 1 to 2 s
  // Nothing from 2 s to 4.5 s, then a second of sound; one chunk of it stamped 3 ms early.
  for (std::uint64_t i = 0; i < 50; ++i) {
    capturer.submit(chunk(960, 200, s + 3'500'000'000 + i * kChunkNs - (i == 40 ? 3'000'000 : 0)));
  }
  ASSERT_TRUE(capturer.stop());
  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->frames(), 48'000u + 120'000u + 48'000u);
  EXPECT_EQ(zero_runs(wav->samples, 2, 1), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{48'000, 120'000}}));
  EXPECT_EQ(wav->samples[0], 100);
  EXPECT_EQ(wav->samples.back(), 200);
  using pivra::capture::audio::AudioTrack;
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(notices_.back(), (AudioSampleNotice{AudioTrack::system, 2, 960, 48'000, 5'480'000'000, 120'000, 1, 0}));
  // The silence got rows of its own, in blocks of at most a second.
  const auto silent = std::count_if(notices_.begin(), notices_.end(), [](const auto& n) {
    return n.t_ns >= 2'000'000'000 && n.t_ns < 4'500'000'000;
  });
  EXPECT_EQ(silent, 3);
}

TEST_F(SubmitTest, MutedChunksAreZerosOfTheSameLength) {
  const auto path = dir_ / "audio_sys.wav";
  auto muted = std::make_shared<std::atomic<bool>>(false);
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), muted, submit_only());
  ASSERT_TRUE(capturer.start());
  capturer.submit(chunk(1000, 500, 5));
  muted->store(true);
  capturer.submit(chunk(1000, 500, 5 + 1000 * 1'000'000'000ull / 48'000));
  ASSERT_TRUE(capturer.stop());
  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->frames(), 2000u);
  EXPECT_TRUE(std::all_of(wav->samples.begin(), wav->samples.begin() + 2000, [](auto s) { return s == 500; }));
  EXPECT_TRUE(std::all_of(wav->samples.begin() + 2000, wav->samples.end(), [](auto s) { return s == 0; }));
}

TEST_F(SubmitTest, UnusableChunksAreDroppedAndOtherFormatsNormalised) {
  const auto path = dir_ / "audio_sys.wav";
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), nullptr, submit_only());
  ASSERT_TRUE(capturer.start());
  capturer.submit(PcmChunk{{}, 1, 48'000, 2});
  capturer.submit(chunk(10, 1, 1, 0, 2));
  capturer.submit(chunk(10, 1, 1, 48'000, 0));
  EXPECT_EQ(capturer.frames_written(), 0u);
  capturer.submit(AudioChunk{std::vector<float>(441, 0.5f), 2, 44'100, 1});  // mono float at 44.1 kHz
  ASSERT_TRUE(capturer.stop());
  EXPECT_EQ(capturer.frames_written(), 480u);
  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->frames(), 480u);
  EXPECT_EQ(wav->samples[0], 16384);
  EXPECT_EQ(wav->samples[1], 16384);
}

TEST_F(SubmitTest, TheFirstUnstampedChunkTakesTheCurrentSessionTime) {
  SystemAudioCapturer capturer(dir_ / "audio_sys.wav", SessionClock{std::chrono::steady_clock::now() - std::chrono::seconds(3)},
                               nullptr, submit_only());
  ASSERT_TRUE(capturer.start());
  capturer.submit(chunk(10, 1, 0));
  ASSERT_TRUE(capturer.stop());
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_GE(notices_[0].t_ns, 3'000'000'000u);
  EXPECT_LT(notices_[0].t_ns, 4'000'000'000u);
}

TEST_F(SubmitTest, ASecondStartBeginsAFreshFile) {
  const auto path = dir_ / "audio_sys.wav";
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), nullptr, submit_only());
  ASSERT_TRUE(capturer.start());
  capturer.submit(chunk(100, 1, 1'000'000'000));
  ASSERT_TRUE(capturer.start());
  capturer.submit(chunk(200, 2, 9'000'000'000));  // no silence for the time before the restart
  ASSERT_TRUE(capturer.stop());
  EXPECT_EQ(capturer.frames_written(), 200u);
  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->frames(), 200u);
  EXPECT_EQ(wav->samples[0], 2);
}

TEST_F(SubmitTest, StopWithoutDataFailsAndStopWithoutStartSucceeds) {
  SystemAudioCapturer idle(dir_ / "never.wav", SessionClock::starting_now(), nullptr, submit_only());
  EXPECT_TRUE(idle.stop());
  SystemAudioCapturer capturer(dir_ / "audio_sys.wav", SessionClock::starting_now(), nullptr, submit_only());
  ASSERT_TRUE(capturer.start());
  const auto result = capturer.stop();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CaptureError::Kind::Encoder);
  EXPECT_TRUE(capturer.stop());  // once stopped, stopped
}

}  // namespace
