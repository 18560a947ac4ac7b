// Against the PulseAudio daemon that scripts/test starts: null sink
// "cobrune_test" (default output; its monitor is system audio) and null sink
// "cobrune_mic", whose monitor is the default input.

#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/audio/mic_capturer.h"
#include "capture/audio/pulse_capture.h"
#include "capture/audio/pulse_playback.h"
#include "capture/audio/stream_preroll.h"
#include "capture/audio/system_audio_capturer.h"
#include "base/child_process.h"
#include "base/thread_raise/thread_raise.h"
#include "base/testing/logged.h"
#include "base/testing/private_sound_server.h"
#include "base/testing/wait_for.h"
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
  static Player start_player(const std::string& sink, const std::string& client = "pacat",
                             const std::optional<std::string>& server = std::nullopt) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> args = {"pacat",        "--playback",      "--device=" + sink, "--client-name=" + client,
                                     "--raw",        "--rate=48000",    "--channels=2",     "--format=s16le",
                                     "--latency-msec=30"};
    if (server) args.push_back("--server=" + *server);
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
  static void play_tone(const std::string& sink, double seconds, const std::optional<std::string>& server = std::nullopt) {
    Player player = start_player(sink, "pacat", server);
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
  const auto sources = pivra::capture::audio::default_sound_sources();
  EXPECT_FALSE(sources.unreachable);
  EXPECT_TRUE(sources.input && sources.output);
  EXPECT_FALSE(sources.input_is_bluetooth);  // a null sink's monitor sits on no bus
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

// A take's tracks cover the take: the server's null-sink monitors deliver
// nothing for up to two seconds after a stream connects while nothing plays
// (the sink had rendered that far ahead), which left the microphone's file
// short by that much (1.5 s of a 3-s take) while its first row started late.
TEST_F(PulseTest, EachTrackCoversTheTakeFromItsStartToItsStop) {
  for (const bool mic_track : {true, false}) {
    SCOPED_TRACE(mic_track ? "microphone" : "system audio");
    const auto path = dir_ / (mic_track ? "audio_mic.wav" : "audio_sys.wav");
    std::vector<pivra::capture::audio::AudioSampleNotice> notices;
    std::mutex mutex;
    AudioOptions options;
    options.notices = [&](const auto& n) {
      std::lock_guard lock(mutex);
      notices.push_back(n);
    };
    const auto clock = SessionClock::starting_now();
    MicCapturer mic(path, clock, nullptr, options);
    SystemAudioCapturer sys(path, clock, nullptr, SystemAudioCapturer::Options{options, true});
    ASSERT_TRUE(mic_track ? mic.start() : sys.start());
    const double start_s = clock.now_ns() / 1e9;
    std::this_thread::sleep_for(3s);
    const double stop_s = clock.now_ns() / 1e9;
    ASSERT_TRUE(mic_track ? mic.stop() : sys.stop());
    const auto wav = read_wav(path);
    ASSERT_TRUE(wav);
    const double seconds = static_cast<double>(wav->frames()) / wav->sample_rate;
    EXPECT_NEAR(seconds, stop_s - start_s, 0.15);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(notices.empty());
    EXPECT_NEAR(notices.front().t_ns / 1e9, start_s, 0.15) << "the file starts when the stream started";
  }
}

// Each track's stream is read on a thread of its own made realtime (for an
// ordinary user through the desktop's service): kept from a core beside a
// hog of the session, it took the server's blocks too late and the track
// had holes. (They ran as ordinary threads.)
TEST_F(PulseTest, EachTracksStreamIsReadOnARaisedThread) {
  const auto raised = [](pid_t tid) {
    const int policy = ::sched_getscheduler(tid);
    return (policy >= 0 && (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR) ||
           pivra::base::thread_nice(tid) == pivra::base::kRaisedNice;
  };
  for (const bool mic_track : {true, false}) {
    const char* thread = mic_track ? "pivra-mic" : "pivra-sys-audio";
    SCOPED_TRACE(thread);
    const auto clock = SessionClock::starting_now();
    MicCapturer mic(dir_ / "audio_mic.wav", clock, nullptr);
    SystemAudioCapturer sys(dir_ / "audio_sys.wav", clock, nullptr, SystemAudioCapturer::Options{{}, true});
    ASSERT_TRUE(mic_track ? mic.start() : sys.start());
    bool all_raised = false;
    std::vector<pid_t> named;
    for (const auto until = std::chrono::steady_clock::now() + 20s; !all_raised && std::chrono::steady_clock::now() < until;) {
      named = pivra::base::threads_named(thread);
      all_raised = !named.empty() && std::all_of(named.begin(), named.end(), raised);
      if (!all_raised) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(all_raised) << named.size() << " threads named so";
    (void)(mic_track ? mic.stop() : sys.stop());  // stopped this soon, a track may hold no sound yet
  }
}

// Streams opened ahead of a take are visible on the server while they wait,
// and close by themselves when nobody takes them, or when called off.
TEST_F(PulseTest, AStreamOpenedAheadClosesWhenItsTimeIsUpOrItIsCalledOff) {
  namespace audio = pivra::capture::audio;
  const auto ours = [] {
    const auto listed = pivra::base::run_to_end({"pactl", "list", "source-outputs"}, {.out = pivra::base::Stdio::pipe},
                                                20s);
    return listed && listed->out.find("Cobrune microphone") != std::string::npos;
  };
  const auto until = [](auto done) {
    for (const auto end = std::chrono::steady_clock::now() + 20s; !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  };
  struct Case {
    const char* name;
    std::chrono::milliseconds keep;
    bool call_off;
  };
  for (const Case c : {Case{"its time runs out", 1500ms, false}, Case{"called off", 600s, true}}) {
    SCOPED_TRACE(c.name);
    audio::preopen_stream(MicCapturer::stream_request({}), c.keep);
    EXPECT_EQ(audio::preopened_streams(), 1u);
    audio::preopen_stream(MicCapturer::stream_request({}), c.keep);  // the same stream: kept, not opened twice
    EXPECT_EQ(audio::preopened_streams(), 1u);
    EXPECT_TRUE(until(ours)) << "the stream did not open";
    if (c.call_off) audio::close_preopened_streams();
    EXPECT_TRUE(until([&] { return audio::preopened_streams() == 0 && !ours(); })) << "the stream stayed open";
  }
}

// A sound server of this test's own, so that it can be stopped without
// disturbing the one the other tests share.
using PrivateServer = pivra::testing::PrivateSoundServer;

// A sound server that stops for a while (starved or stopped) and then sends
// what it owes in one burst: the burst lands where it belongs. The old clock
// put silence where the burst began and cut the sound after it (a 1-s stop
// cut 48,000 frames and left the file that much short).
TEST_F(PulseTest, AServerThatStallsAndCatchesUpLosesNothing) {
  PrivateServer server(dir_);
  ASSERT_TRUE(server.ready()) << "the test's own sound server did not start";
  const auto path = dir_ / "audio_mic.wav";
  std::vector<pivra::capture::audio::AudioSampleNotice> notices;
  std::mutex mutex;
  AudioOptions options;
  options.server = server.address();
  options.notices = [&](const auto& n) {
    std::lock_guard lock(mutex);
    notices.push_back(n);
  };
  const auto clock = SessionClock::starting_now();
  MicCapturer mic(path, clock, nullptr, options);
  ASSERT_TRUE(mic.start());
  const double start_s = clock.now_ns() / 1e9;
  std::this_thread::sleep_for(2500ms);  // past the first render-ahead of the idle sink
  server.pause();
  std::this_thread::sleep_for(700ms);
  server.resume();
  std::this_thread::sleep_for(1500ms);
  const double stop_s = clock.now_ns() / 1e9;
  auto stopped = mic.stop();
  ASSERT_TRUE(stopped) << stopped.error().message();
  const auto wav = read_wav(path);
  ASSERT_TRUE(wav);
  EXPECT_NEAR(static_cast<double>(wav->frames()) / wav->sample_rate, stop_s - start_s, 0.15);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(notices.empty());
  // Silence at most where the idle sink delivered nothing after the stream started, none from the stall on.
  std::uint64_t before_stall = 0;
  for (const auto& n : notices) {
    if (n.t_ns / 1e9 < start_s + 2.4) before_stall = n.inserted_total;
  }
  EXPECT_EQ(notices.back().inserted_total, before_stall) << "silence was put in at the stall";
  EXPECT_LE(notices.back().silence_runs, 1u);
}

// The played position of a playback stream, which the editor's picture
// follows, never runs ahead of the sound the stream was given: not while a
// freshly woken idle sink takes nothing yet, nor while the server is stopped
// (the interpolated time ran on through both, and then stood still while
// the sound caught up, which held the picture for up to a second). It never
// runs backwards, and it moves on with the sound once the server plays, at
// the pace the sound plays: while the interpolated time ran ahead of what
// the server had taken, the time stood at each of the server's requests and
// leapt by 40-60 ms at the next, and the picture with it.
// A playback stream on a sound server of the test's own.
struct PrivatePlayback {
  explicit PrivatePlayback(const std::filesystem::path& dir) : server(dir) {
    if (!server.ready()) return;
    pivra::capture::audio::PulsePlaybackRequest request;
    request.server = server.address();
    auto opened = pivra::capture::audio::PulsePlayback::open(request);
    if (opened) output = std::move(*opened);
    else error = opened.error().message();
  }
  PrivateServer server;
  std::shared_ptr<pivra::capture::audio::PulsePlayback> output;
  std::string error = "the test's own sound server did not start";
};

// Feeds a playback stream `samples` in pieces of 20 ms on a thread of its
// own, counting what it has handed to write().
struct Feeder {
  static constexpr std::uint64_t kBytesPerMs = 48 * 4;
  Feeder(pivra::capture::audio::PulsePlayback& output, const std::vector<std::int16_t>& samples)
      : thread([this, &output, &samples] {
          const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
          const std::size_t size = samples.size() * 2, chunk = 20 * kBytesPerMs;
          for (std::size_t done = 0; done < size && !stop; done += chunk) {
            const std::size_t n = std::min(chunk, size - done);
            handed += n;
            if (output.write({bytes + done, n}, stop)) break;
          }
        }) {}
  ~Feeder() { end(); }
  void end() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  double handed_ms() const { return static_cast<double>(handed.load()) / kBytesPerMs; }
  std::atomic<std::uint64_t> handed{0};  // bytes given to write() so far, the one under way among them
  std::atomic<bool> stop{false};
  std::thread thread;
};

TEST_F(PulseTest, APlaybackStreamsPlayedTimeNeverRunsAheadOfTheSoundItWasGiven) {
  PrivatePlayback playback(dir_);
  ASSERT_TRUE(playback.output) << playback.error;
  PrivateServer& server = playback.server;
  const std::shared_ptr<pivra::capture::audio::PulsePlayback>& output = playback.output;
  const std::vector<std::int16_t> samples = tone(3.0);
  Feeder feeder(*output, samples);
  struct Reading {
    double played_ms, handed_ms;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Reading> readings;
  const auto read_until = [&](double played_ms) {
    for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      const double given = feeder.handed_ms();  // read first: it only grows
      if (const auto us = output->played_us()) {
        readings.push_back({static_cast<double>(*us) / 1000.0, given, std::chrono::steady_clock::now()});
        if (readings.back().played_ms >= played_ms) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  };
  EXPECT_TRUE(read_until(500)) << "the stream never played half a second";
  server.pause();
  const auto paused_at = readings.size();
  std::this_thread::sleep_for(600ms);  // the stop the server makes
  for (int i = 0; i < 50; ++i) (void)read_until(0);
  server.resume();
  EXPECT_TRUE(read_until(1500)) << "the stream did not play on after the server's stop";
  feeder.end();
  ASSERT_GT(readings.size(), paused_at);
  double most_ahead = 0, most_back = 0;  // ms
  for (std::size_t i = 0; i < readings.size(); ++i) {
    most_ahead = std::max(most_ahead, readings[i].played_ms - readings[i].handed_ms);
    if (i > 0) most_back = std::max(most_back, readings[i - 1].played_ms - readings[i].played_ms);
  }
  EXPECT_LE(most_ahead, 0) << "ms played more than the stream was given, at worst";
  EXPECT_LE(most_back, 0) << "ms the played time ran backwards, at worst";
  // From one reading to the next (2 ms apart, more on a busy machine) it
  // moves by no more than the time between them, give or take the server's
  // reports: also where the server, going on after its stop, sends what it
  // owes in one burst.
  double most_leap = 0;  // ms moved beyond the time passed
  for (std::size_t i = 1; i < readings.size(); ++i) {
    const double passed = std::chrono::duration<double, std::milli>(readings[i].at - readings[i - 1].at).count();
    most_leap = std::max(most_leap, readings[i].played_ms - readings[i - 1].played_ms - passed);
  }
  EXPECT_LE(most_leap, 15) << "ms the played time leapt ahead of the time passed, at worst";
}

// Looked at only now and then (a busy UI thread, a picture that asks once a
// frame or less), the played time is where the sound is: it has moved on
// by the time passed since the last look. (Its requests were timed when it
// was looked at, and a look after a while stood back by as long, creeping
// back over the next second; the picture following it fell behind the sound.)
TEST_F(PulseTest, APlaybackStreamsPlayedTimeLookedAtNowAndThenKeepsUpWithTheSound) {
  PrivatePlayback playback(dir_);
  ASSERT_TRUE(playback.output) << playback.error;
  const std::vector<std::int16_t> samples = tone(4.0);
  Feeder feeder(*playback.output, samples);
  const auto played_ms = [&] { return static_cast<double>(playback.output->played_us().value_or(0)) / 1000.0; };
  for (const auto end = std::chrono::steady_clock::now() + 30s; played_ms() <= 500 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(2ms);
  ASSERT_GT(played_ms(), 500) << "the stream never played";
  double most_behind = 0;
  for (int i = 0; i < 6; ++i) {
    const double before = played_ms();
    const auto at = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(250ms);
    const double passed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count();
    most_behind = std::max(most_behind, passed - (played_ms() - before));
  }
  feeder.end();
  EXPECT_LE(most_behind, 60) << "ms the played time stood back of the time passed between two looks, at worst";
}

// A sink held idle (it rendered 2 s of silence ahead, as an idle null sink
// does) reads a new stream only once that has played out. Until the server
// has read anything, nothing is played: the played time stays 0 however far
// its interpolated time runs, and moves on once the sound reaches the sink,
// as its monitor shows. (It said a request's worth, 20 ms, had played from
// the start, and stood there for the 1.8 s, the picture following it.)
TEST_F(PulseTest, APlaybackStreamOnASinkHeldIdlePlaysNothingUntilTheServerReadsIt) {
  PrivateServer server(dir_);
  ASSERT_TRUE(server.ready()) << "the test's own sound server did not start";
  ASSERT_TRUE(server.render_ahead());
  pivra::capture::audio::PulsePlaybackRequest request;
  request.server = server.address();
  auto opened = pivra::capture::audio::PulsePlayback::open(request);
  ASSERT_TRUE(opened) << opened.error().message();
  const std::shared_ptr<pivra::capture::audio::PulsePlayback> output = std::move(*opened);
  // When the tone first reaches the sink, as its monitor hears it. (Listened
  // to from before the stream came, the monitor's short latency would keep
  // the sink from rendering ahead.)
  std::atomic<bool> heard{false};
  std::chrono::steady_clock::time_point heard_at;
  pivra::capture::audio::PulseRequest monitor;
  monitor.server = server.address();
  monitor.format = pivra::capture::audio::PulseFormat{48000, 2, pivra::capture::audio::SampleFormat::s16};
  auto capture = pivra::capture::audio::PulseCapture::open(monitor, [&](const std::uint8_t* data, std::size_t bytes) {
    if (data == nullptr || heard.load()) return;
    const auto* samples = reinterpret_cast<const std::int16_t*>(data);
    for (std::size_t i = 0; i < bytes / 2; ++i) {
      if (std::abs(static_cast<int>(samples[i])) < 1000) continue;
      heard_at = std::chrono::steady_clock::now();
      heard.store(true);
      return;
    }
  });
  ASSERT_TRUE(capture) << capture.error().message();
  std::jthread capturing([&](std::stop_token stop) { (void)(*capture)->run(stop); });
  const std::vector<std::int16_t> samples = tone(4.0);
  Feeder feeder(*output, samples);
  std::optional<std::chrono::steady_clock::time_point> played_at;  // the first reading past 0
  double played_ms = 0;
  for (const auto end = std::chrono::steady_clock::now() + 30s; played_ms < 300 && std::chrono::steady_clock::now() < end;) {
    played_ms = static_cast<double>(output->played_us().value_or(0)) / 1000.0;
    if (played_ms > 0 && !played_at) played_at = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2ms);
  }
  feeder.end();
  capturing.request_stop();
  capturing.join();
  ASSERT_GE(played_ms, 300) << "the stream never played";
  ASSERT_TRUE(heard.load()) << "the sink's monitor never heard the tone";
  // The monitor hands its sound over a fragment at a time, later on a
  // loaded machine; the old time led it by the whole wait, 1.8 s.
  const double lead_ms = std::chrono::duration<double, std::milli>(heard_at - *played_at).count();
  EXPECT_LE(lead_ms, 400) << "ms the played time moved before the sink had any of the sound";
}

// A server that accepts the connection and never answers.
// A sound server that goes away mid-take (it crashed, it was restarted) and
// comes back does not end the take: each track keeps to the clock in silence
// while it is away and records again once it is back.
TEST_F(PulseTest, BothTracksGoOnThroughARestartOfTheSoundServer) {
  const auto server_dir = dir_ / "server";
  std::filesystem::create_directories(server_dir);
  std::optional<pivra::testing::PrivateSoundServer> server(std::in_place, server_dir);
  ASSERT_TRUE(server->ready());
  const std::string address = server->address();
  AudioOptions options;
  options.server = address;
  std::atomic<int> failures{0}, lost{0}, back{0};
  options.on_failure = [&](const CaptureError&) { ++failures; };
  options.on_interrupted = [&](bool interrupted) { ++(interrupted ? lost : back); };
  const auto clock = SessionClock::starting_now();
  MicCapturer mic(dir_ / "audio_mic.wav", clock, nullptr, options);
  SystemAudioCapturer::Options sys_options;
  sys_options.audio = options;
  SystemAudioCapturer sys(dir_ / "audio_sys.wav", clock, nullptr, sys_options);
  ASSERT_TRUE(mic.start());
  ASSERT_TRUE(sys.start());

  server.reset();  // killed
  ASSERT_TRUE(pivra::testing::wait_for([&] { return lost == 2; })) << lost;
  server.emplace(server_dir);
  ASSERT_TRUE(server->ready());
  ASSERT_TRUE(pivra::testing::wait_for([&] { return back == 2; })) << back;
  // Heard only from the server that came back.
  play_tone("private_sink", 1.0, address);
  const double taken_s = static_cast<double>(clock.now_ns()) / 1e9;

  EXPECT_TRUE(mic.stop());
  EXPECT_TRUE(sys.stop());
  EXPECT_EQ(failures, 0);
  for (const char* name : {"audio_mic.wav", "audio_sys.wav"}) {
    SCOPED_TRACE(name);
    const auto wav = read_wav(dir_ / name);
    ASSERT_TRUE(wav);
    EXPECT_NEAR(static_cast<double>(wav->frames()) / wav->sample_rate, taken_s, 0.5);
    EXPECT_GT(peak(wav->samples), 6000);
  }
}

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
    const auto t_sources = std::chrono::steady_clock::now();
    const auto sources = pivra::capture::audio::sound_sources(c.server, 800ms);
    EXPECT_LT(std::chrono::steady_clock::now() - t_sources, 2s) << c.name;
    EXPECT_TRUE(sources.unreachable) << c.name;
    EXPECT_FALSE(sources.input || sources.output || sources.input_is_bluetooth) << c.name;

    SystemAudioCapturer::Options sys_options;
    sys_options.audio = options;
    SystemAudioCapturer sys(dir_ / "audio_sys.wav", SessionClock::starting_now(), nullptr, sys_options);
    const auto t1 = std::chrono::steady_clock::now();
    auto started = sys.start();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 2s) << c.name;
    ASSERT_FALSE(started) << c.name;
    // A capture failure, worded as one.
    EXPECT_TRUE(started.error().message().starts_with("system audio is unavailable: ")) << started.error().message();
    EXPECT_TRUE(sys.stop()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "audio_sys.wav")) << c.name;
  }
}

}  // namespace
