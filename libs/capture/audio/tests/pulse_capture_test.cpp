// Against the PulseAudio daemon that scripts/test starts: null sink
// "cobrune_test" (default output; its monitor is system audio) and null sink
// "cobrune_mic", whose monitor is the default input.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "capture/audio/mic_capturer.h"
#include "capture/audio/pulse_capture.h"
#include "capture/audio/system_audio_capturer.h"
#include "base/testing/logged.h"
#include "wav_file.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using pivra::capture::AudioOptions;
using pivra::capture::CaptureError;
using pivra::capture::MicCapturer;
using pivra::capture::SessionClock;
using pivra::capture::SystemAudioCapturer;
using pivra::capture::testing::read_wav;

class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "needs the sound server of scripts/test";
    dir_ = pivra::capture::testing::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  static std::vector<std::int16_t> tone(double seconds) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < static_cast<int>(seconds * 48'000); ++i) {
      const auto s = static_cast<std::int16_t>(12'000 * std::sin(2 * std::numbers::pi * 440 * i / 48'000.0));
      samples.insert(samples.end(), {s, s});
    }
    return samples;
  }

  // pacat playing into `sink` whatever is written to `input`, as any desktop application would.
  struct Player {
    pid_t pid = 0;
    int input = -1;
    void write_tone(double seconds) {
      const auto samples = tone(seconds);
      const auto* bytes = reinterpret_cast<const char*>(samples.data());
      for (std::size_t done = 0, size = samples.size() * 2; done < size;) {
        const ssize_t n = ::write(input, bytes + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(std::exchange(input, -1));
    }
    void wait() {
      if (input >= 0) ::close(std::exchange(input, -1));
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  };
  static Player start_player(const std::string& sink, const std::string& client = "pacat") {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> args = {"pacat",        "--playback",      "--device=" + sink, "--client-name=" + client,
                                     "--raw",        "--rate=48000",    "--channels=2",     "--format=s16le",
                                     "--latency-msec=30"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Player player;
    EXPECT_EQ(posix_spawnp(&player.pid, "pacat", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    player.input = fds[1];
    return player;
  }
  static void play_tone(const std::string& sink, double seconds) {
    Player player = start_player(sink);
    player.write_tone(seconds);
    player.wait();
  }

  std::filesystem::path dir_;
};

int peak(const std::vector<std::int16_t>& samples) {
  int best = 0;
  for (auto s : samples) best = std::max(best, std::abs(static_cast<int>(s)));
  return best;
}

struct SystemCase {
  const char* name;
  bool muted;
};

class SystemAudioPulseTest : public PulseTest, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(SystemAudioPulseTest, AToneOnTheDefaultOutputLandsInTheFileWithTheTakesLength) {
  const auto path = dir_ / "audio_sys.wav";
  auto muted = std::make_shared<std::atomic<bool>>(GetParam().muted);
  SystemAudioCapturer capturer(path, SessionClock::starting_now(), muted);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(capturer.start());
  play_tone("cobrune_test", 1.0);
  std::this_thread::sleep_for(300ms);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  auto stopped = capturer.stop();
  ASSERT_TRUE(stopped) << stopped.error().message();

  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->sample_rate, 48'000u);
  EXPECT_EQ(wav->channels, 2u);
  EXPECT_EQ(wav->data_bytes, wav->samples.size() * 2);
  const double seconds = static_cast<double>(wav->frames()) / 48'000;
  EXPECT_GT(seconds, 1.0);
  EXPECT_NEAR(seconds, elapsed, 0.25);
  if (GetParam().muted) {
    EXPECT_EQ(peak(wav->samples), 0);
  } else {
    EXPECT_GT(peak(wav->samples), 10'000);
  }
}

INSTANTIATE_TEST_SUITE_P(Mute, SystemAudioPulseTest,
                         ::testing::Values(SystemCase{"sound", false}, SystemCase{"muted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseTest, OneApplicationsSoundIsTakenAndAnAbsentOneFallsBackToAll) {
  struct Case {
    const char* app;
    bool falls_back;
  };
  for (const Case c : {Case{"cobrune-tone", false}, Case{"no-such-app", true}}) {
    Player player = start_player("cobrune_test", "cobrune-tone");
    std::this_thread::sleep_for(400ms);  // its playback stream exists once pacat has connected
    const auto path = dir_ / "audio_sys.wav";
    SystemAudioCapturer capturer(path, SessionClock::starting_now(), nullptr);
    capturer.set_audio_app(std::string(c.app));
    ASSERT_TRUE(capturer.start()) << c.app;
    player.write_tone(0.5);
    player.wait();
    auto stopped = capturer.stop();
    ASSERT_TRUE(stopped) << c.app << ": " << stopped.error().message();
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav) << c.app;
    EXPECT_GT(peak(wav->samples), 10'000) << c.app;
    const bool logged = pivra::testing::was_logged(
        "system audio of the chosen apps failed, recording all apps: no running app found (no-such-app)");
    EXPECT_EQ(logged, c.falls_back) << c.app;
  }
}

TEST_F(PulseTest, TheMicrophoneRecordsTheDefaultInputInItsOwnFormat) {
  const auto path = dir_ / "audio_mic.wav";
  MicCapturer mic(path, SessionClock::starting_now(), nullptr);
  auto started = mic.start();
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(mic.format());
  play_tone("cobrune_mic", 0.5);
  std::this_thread::sleep_for(200ms);
  auto stopped = mic.stop();
  ASSERT_TRUE(stopped) << stopped.error().message();
  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->sample_rate, mic.format()->sample_rate);
  EXPECT_EQ(wav->channels, mic.format()->channels);
  EXPECT_GT(peak(wav->samples), 8'000);
  EXPECT_TRUE(mic.stop());  // a second stop has nothing left to do

  // A second start while running stops the first capture and writes a fresh file.
  ASSERT_TRUE(mic.start());
  ASSERT_TRUE(mic.start());
  play_tone("cobrune_mic", 0.3);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(mic.stop());
  const auto again = read_wav(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data_bytes, again->samples.size() * 2);
  EXPECT_GT(peak(again->samples), 8'000);
  EXPECT_FALSE(pivra_default_mic_is_bluetooth());  // a null sink's monitor sits on no bus
}

TEST_F(PulseTest, AMutedMicrophoneGrowsWithZeros) {
  const auto path = dir_ / "audio_mic.wav";
  MicCapturer mic(path, SessionClock::starting_now(), std::make_shared<std::atomic<bool>>(true));
  ASSERT_TRUE(mic.start());
  play_tone("cobrune_mic", 0.3);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(mic.stop());
  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  EXPECT_GT(wav->frames(), wav->sample_rate / 3);
  EXPECT_EQ(peak(wav->samples), 0);
}

// A server that accepts the connection and never answers.
class HungServer {
 public:
  explicit HungServer(const std::filesystem::path& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
  }
  ~HungServer() { close(fd_); }
  std::string address() const { return "unix:" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

TEST_F(PulseTest, AHungOrMissingServerEndsTheStartWithinTheTimeOut) {
  HungServer hung(dir_ / "hung.sock");
  struct Case {
    const char* name;
    std::string server;
  };
  const Case cases[] = {{"hung", hung.address()}, {"missing", "unix:" + (dir_ / "nobody.sock").string()}};
  for (const auto& c : cases) {
    AudioOptions options;
    options.server = c.server;
    options.setup_timeout = 800ms;
    MicCapturer mic(dir_ / "audio_mic.wav", SessionClock::starting_now(), nullptr, options);
    const auto t0 = std::chrono::steady_clock::now();
    auto result = mic.start();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << c.name;
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().message().starts_with("could not open the default microphone input: ")) << c.name;
    EXPECT_TRUE(mic.stop()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "audio_mic.wav")) << c.name;
    EXPECT_FALSE(pivra::capture::audio::default_source_is_bluetooth(c.server, 800ms)) << c.name;

    SystemAudioCapturer::Options sys_options;
    sys_options.audio = options;
    SystemAudioCapturer sys(dir_ / "audio_sys.wav", SessionClock::starting_now(), nullptr, sys_options);
    const auto t1 = std::chrono::steady_clock::now();
    auto started = sys.start();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 2s) << c.name;
    ASSERT_FALSE(started) << c.name;
    EXPECT_TRUE(started.error().message().starts_with("encoder error: system audio is unavailable: ")) << c.name;
    EXPECT_TRUE(sys.stop()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "audio_sys.wav")) << c.name;
  }
}

}  // namespace
