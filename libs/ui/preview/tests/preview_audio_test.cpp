// The audio preview plays through the sound server: scripts/test makes a
// null sink the default output, and the player shows there as a stream.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

#include "base/child_process.h"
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

  std::optional<AudioPreview> held(std::move(*preview));
  kill_audio(held);
  EXPECT_FALSE(held.has_value());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pivra::preview
