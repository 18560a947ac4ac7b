// The audio preview plays through the sound server: scripts/test makes a
// null sink the default output, and the player shows there as a stream
// whose played position is the preview's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "base/child_process.h"
#include "base/unique_fd.h"
#include "ui/preview/audio_player.h"
#include "ui/preview/preview.h"

namespace pivra::preview {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AudioPreview, PlaysIntoTheDefaultSink) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-preview-audio-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path mic = dir / "audio_mic.wav", music = dir / "music.wav";
  for (const auto& [path, freq] : {std::pair{mic, 440}, std::pair{music, 660}}) {
    auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  fmt::format("sine=frequency={}:duration=3", freq), path.string()},
                                 {});
    ASSERT_TRUE(made && made->status.success());
  }
  AudioRequest r;
  r.inputs = {{mic, 0, 1.0f, false, AudioInputKind::voice}, {music, 500'000'000, 0.8f, true, AudioInputKind::music}};
  r.start_ms = 200;
  r.rate = 1.5f;  // 2.8 s of sound play in about 1.9 s
  auto preview = spawn_audio(r);
  ASSERT_TRUE(preview.has_value()) << preview.error();
  bool seen = false;
  std::string listed;
  for (int i = 0; i < 30 && !seen; ++i) {
    std::this_thread::sleep_for(50ms);
    auto inputs = base::run_to_end({"pactl", "list", "sink-inputs"}, {base::Stdio::null, base::Stdio::pipe});
    ASSERT_TRUE(inputs.has_value());
    listed = inputs->out;
    seen = listed.find(fmt::format("media.name = \"{}\"", kAudioStreamName)) != std::string::npos;
  }
  EXPECT_TRUE(seen) << "the player never reached the sound server:\n" << listed;
  auto still = preview->child->try_wait();
  ASSERT_TRUE(still.has_value());
  EXPECT_FALSE(still->has_value()) << "the player ended early: " << (*still)->text();

  // Its clock is what the device played: it moves on as the sound plays, never back.
  ASSERT_TRUE(preview->clock);
  double last = 0;
  bool backwards = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (last < 400 && std::chrono::steady_clock::now() < deadline) {
    const AudioReading now = preview->clock->read();
    ASSERT_FALSE(now.ended) << "the sound ended before 400 ms were played";
    if (now.played_ms) {
      backwards = backwards || *now.played_ms < last;
      last = *now.played_ms;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(last, 400.0) << "the device's played position did not reach 400 ms";
  EXPECT_FALSE(backwards);

  const std::shared_ptr<const AudioClock> clock = preview->clock;
  std::optional<AudioPreview> held(std::move(*preview));
  kill_audio(held);
  EXPECT_FALSE(held.has_value());
  // Stopped, the stream leaves the sound server and the clock ends.
  const auto listed_now = [] {
    auto inputs = base::run_to_end({"pactl", "list", "sink-inputs"}, {base::Stdio::null, base::Stdio::pipe});
    return inputs ? inputs->out : std::string();
  };
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::this_thread::sleep_for(50ms);
    gone = clock->read().ended && listed_now().find(fmt::format("media.name = \"{}\"", kAudioStreamName)) == std::string::npos;
  }
  EXPECT_TRUE(gone) << "the stream still plays after the stop";
  fs::remove_all(dir);
}

// A sound late to start, told that the picture has gone 600 ms on without
// it, leaves out its first 600 ms: its first reading is past them, and what
// it plays to its end (1 s in all, with what it left out) is the rest.
TEST(AudioPreview, ASoundToldToCatchUpLeavesOutItsStart) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  base::UniqueFd read_end(ends[0]), write_end(ends[1]);
  const auto player = AudioPlayer::start(std::move(read_end));
  player->skip_to(600);
  // 1 s of 48 kHz 16-bit stereo, written while the player reads it, in
  // pieces of 101 frames, so that what it leaves out spans several reads
  // that end between milliseconds.
  std::thread writer([fd = std::move(write_end)]() mutable {
    const std::vector<std::uint8_t> second(48'000 * 4, 0x10);
    std::size_t done = 0;
    while (done < second.size()) {
      const std::size_t piece = std::min<std::size_t>(101 * 4, second.size() - done);
      const ssize_t n = ::write(fd.get(), second.data() + done, piece);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  });
  std::optional<double> first;
  double last = 0;
  AudioReading now;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       !now.ended && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
    now = player->read();
    if (now.played_ms && *now.played_ms > 0) {
      if (!first) first = *now.played_ms;
      last = *now.played_ms;
    }
  }
  writer.join();
  EXPECT_TRUE(now.ended) << "the sound played to its end";
  ASSERT_TRUE(first) << "the device played it";
  EXPECT_GE(*first, 600.0);
  EXPECT_LE(last, 1000.0 + 150.0) << "what it left out counted once (the device may run a buffer past the end)";
}

// A pipe queued behind the one playing plays on in the same stream: the
// clock runs through the change without ending or standing still, and ends
// only after the second pipe's sound (0.6 s and 0.4 s, 1 s in all). One
// queued after the player ended is refused.
TEST(AudioPreview, AQueuedPipePlaysOnInTheSameStreamAndClock) {
  const auto pipe_of = [](std::size_t bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    base::UniqueFd read_end(ends[0]), write_end(ends[1]);
    std::thread([fd = std::move(write_end), bytes]() mutable {
      const std::vector<std::uint8_t> sound(bytes, 0x10);
      std::size_t done = 0;
      while (done < sound.size()) {
        const ssize_t n = ::write(fd.get(), sound.data() + done, sound.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }).detach();
    return read_end;
  };
  const auto player = AudioPlayer::start(pipe_of(48 * 4 * 600));
  ASSERT_TRUE(player->queue(pipe_of(48 * 4 * 400)));
  double last = 0, longest_still_ms = 0;
  auto moved_at = std::chrono::steady_clock::now();
  AudioReading now;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       !now.ended && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
    now = player->read();
    if (!now.played_ms || *now.played_ms <= last) continue;
    if (last > 100 && last < 900)
      longest_still_ms = std::max(longest_still_ms,
                                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - moved_at).count());
    last = *now.played_ms;
    moved_at = std::chrono::steady_clock::now();
  }
  EXPECT_TRUE(now.ended);
  EXPECT_GT(last, 900.0) << "both pipes played";
  EXPECT_LT(longest_still_ms, 100.0) << "the clock stood still at the change";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  EXPECT_FALSE(player->queue(base::UniqueFd(ends[0]))) << "the player has ended";
}

}  // namespace
}  // namespace pivra::preview
