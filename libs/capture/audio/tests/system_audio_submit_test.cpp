#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// The file stays on the session clock both ways: a late chunk gets silence
// before it, an early one loses its front, and a few ms either way are let be.
TEST_F(SubmitTest, TheFileIsKeptOnTheClockInBothDirections) {
  const auto path = dir_ / "audio_sys.wav";
  auto muted = std::make_shared<std::atomic<bool>>(false);
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), muted, submit_only());
  ASSERT_TRUE(capturer.start());
  constexpr std::uint64_t s = 1'000'000'000;
  capturer.submit(chunk(480, 100, s));                     // 10 ms at 1 s: frames 0..480
  capturer.submit(chunk(480, 200, s + 2'510'000'000));     // 2.5 s late: silence first
  capturer.submit(chunk(480, 300, s + 2'520'000'000 - 5'000'000));   // 5 ms early: inside the dead band
  capturer.submit(chunk(4800, 400, s + 2'530'000'000 - 50'000'000));  // 50 ms early: its front goes
  EXPECT_EQ(capturer.frames_written(), 480u + 120'000u + 480u + 480u + 2400u);
  ASSERT_TRUE(capturer.stop());

  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->sample_rate, 48'000u);
  EXPECT_EQ(wav->channels, 2u);
  ASSERT_EQ(wav->frames(), 480u + 120'000u + 480u + 480u + 2400u);
  EXPECT_EQ(wav->data_bytes, wav->samples.size() * 2);
  EXPECT_EQ(wav->samples[0], 100);
  EXPECT_EQ(wav->samples[2 * 480], 0);
  EXPECT_EQ(wav->samples[2 * 120'479], 0);
  EXPECT_EQ(wav->samples[2 * 120'480], 200);
  EXPECT_EQ(wav->samples[2 * 120'960], 300);
  EXPECT_EQ(wav->samples[2 * 121'440], 400);
  EXPECT_EQ(wav->samples.back(), 400);
  using pivra::capture::audio::AudioTrack;
  ASSERT_EQ(notices_.size(), 4u);
  EXPECT_EQ(notices_[1], (AudioSampleNotice{AudioTrack::system, 2, 480, 48'000, 3'510'000'000, 120'000, 0}));
  // The early chunk's row starts at its first kept frame, right after the last one written.
  EXPECT_EQ(notices_[3], (AudioSampleNotice{AudioTrack::system, 2, 2400, 48'000, 3'530'000'000, 120'000, 2400}));
}

// However long the take, one late stretch does not move the rest of it: the
// offset between file and clock stays inside the dead band afterwards.
TEST_F(SubmitTest, AStallDoesNotMoveTheRestOfTheTake) {
  const auto path = dir_ / "audio_sys.wav";
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), nullptr, submit_only());
  ASSERT_TRUE(capturer.start());
  constexpr std::uint64_t kChunkNs = 20'000'000;  // 960 frames
  std::uint64_t t = 1'000'000'000;
  for (int i = 0; i < 3000; ++i, t += kChunkNs) {
    // One chunk a second late by 60 ms (a load spike), its successors on time again.
    const std::uint64_t stamp = i == 500 ? t + 60'000'000 : t;
    capturer.submit(chunk(960, 1, stamp));
  }
  const std::uint64_t expected = (t - 1'000'000'000) / kChunkNs * 960;
  const auto written = static_cast<std::int64_t>(capturer.frames_written());
  EXPECT_LE(std::abs(written - static_cast<std::int64_t>(expected)), 960) << written << " vs " << expected;
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(notices_.back().inserted_total, 2880u);
  // Taken back down to the dead band (960 frames, 20 ms).
  EXPECT_EQ(notices_.back().dropped_total, 1920u);
  ASSERT_TRUE(capturer.stop());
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
  EXPECT_EQ(capturer.frames_written(), 480u);
  ASSERT_TRUE(capturer.stop());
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
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_GE(notices_[0].t_ns, 3'000'000'000u);
  EXPECT_LT(notices_[0].t_ns, 4'000'000'000u);
  ASSERT_TRUE(capturer.stop());
}

TEST_F(SubmitTest, ASecondStartBeginsAFreshFile) {
  const auto path = dir_ / "audio_sys.wav";
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), nullptr, submit_only());
  ASSERT_TRUE(capturer.start());
  capturer.submit(chunk(100, 1, 1'000'000'000));
  ASSERT_TRUE(capturer.start());
  capturer.submit(chunk(200, 2, 9'000'000'000));  // no silence for the time before the restart
  EXPECT_EQ(capturer.frames_written(), 200u);
  ASSERT_TRUE(capturer.stop());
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
