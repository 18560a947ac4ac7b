// The audio preview plays through the sound server: scripts/test makes a
// null sink the default output, and the player shows there as a stream
// whose played position is the preview's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "base/child_process.h"
#include "base/testing/private_sound_server.h"
#include "base/thread_raise/thread_raise.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/unique_fd.h"
#include "capture/audio/pulse_capture.h"
#include "ui/preview/audio_player.h"
#include "ui/preview/preview.h"
#include "frozen_process.h"

namespace pivra::preview {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A pipe whose other end a thread fills with `bytes` and then closes.
base::UniqueFd pipe_of(std::vector<std::uint8_t> bytes) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  base::UniqueFd read_end(ends[0]), write_end(ends[1]);
  std::thread([fd = std::move(write_end), sound = std::move(bytes)]() mutable {
    std::size_t done = 0;
    while (done < sound.size()) {
      const ssize_t n = ::write(fd.get(), sound.data() + done, sound.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }).detach();
  return read_end;
}
base::UniqueFd pipe_of(std::size_t bytes) { return pipe_of(std::vector<std::uint8_t>(bytes, 0x10)); }

// `ms` of 48-kHz 16-bit stereo, each channel at its own constant level.
std::vector<std::uint8_t> levels(std::uint64_t ms, std::int16_t left, std::int16_t right) {
  std::vector<std::uint8_t> out;
  for (std::uint64_t i = 0; i < ms * 48; ++i)
    for (const std::int16_t v : {left, right}) {
      out.push_back(std::uint8_t(v & 0xff));
      out.push_back(std::uint8_t((v >> 8) & 0xff));
    }
  return out;
}

std::string default_sink() {
  auto sink = base::run_to_end({"pactl", "get-default-sink"}, {base::Stdio::null, base::Stdio::pipe});
  std::string name = sink && sink->status.success() ? sink->out : std::string();
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// The processes this one started that have not been reaped (ended ones included).
std::size_t children_of_this_process() {
  std::size_t n = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me) ++n;
  }
  return n;
}

// This process's preview streams as the sound server lists them, each its
// block of `pactl list sink-inputs`: the editor's tests, run beside these,
// keep preview streams of their own on the same server.
std::vector<std::string> own_preview_streams() {
  auto inputs = base::run_to_end({"pactl", "list", "sink-inputs"}, {base::Stdio::null, base::Stdio::pipe});
  std::vector<std::string> own;
  if (!inputs) return own;
  const std::string& out = inputs->out;
  const std::string name = fmt::format("media.name = \"{}\"", kAudioStreamName);
  const std::string process = fmt::format("application.process.id = \"{}\"", ::getpid());
  for (std::size_t at = out.find("Sink Input #"); at != std::string::npos;) {
    const std::size_t next = out.find("Sink Input #", at + 1);
    std::string block = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (block.find(name) != std::string::npos && block.find(process) != std::string::npos) own.push_back(std::move(block));
    at = next;
  }
  return own;
}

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
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::this_thread::sleep_for(50ms);
    gone = clock->read().ended && own_preview_streams().empty();
  }
  EXPECT_TRUE(gone) << "the stream still plays after the stop";
  fs::remove_all(dir);
}

// The preview's stream as the sound server lists it: none, held (corked) or playing.
enum class Listed : std::uint8_t { none, held, playing };
Listed preview_stream_listed() {
  const std::vector<std::string> own = own_preview_streams();
  if (own.empty()) return Listed::none;
  return own.front().find("Corked: yes") != std::string::npos ? Listed::held : Listed::playing;
}

// A mix started held (the sound of a paused editor kept ready for Play)
// opens its stream held and plays nothing while it waits; played, it is heard from its start and its clock
// moves. Let go while held or while playing, its stream leaves the server
// and its clock ends.
TEST(AudioPreview, AHeldMixWaitsSilentUntilPlayedAndLeavesTheServerWhenLetGo) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-preview-held-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path voice = dir / "voice.wav";
  auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=5",
                                voice.string()},
                               {});
  ASSERT_TRUE(made && made->status.success());
  AudioRequest r;
  r.inputs = {{voice, 0, 1.0f, false, AudioInputKind::voice}};
  const auto wait_for = [](auto done) {
    for (const auto until = std::chrono::steady_clock::now() + 30s; !done() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    return done();
  };
  for (const bool played : {false, true}) {
    SCOPED_TRACE(played ? "played, then let go" : "let go while held");
    auto spawned = spawn_audio(r, true);
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    std::optional<AudioPreview> preview(std::move(*spawned));
    const std::shared_ptr<const AudioClock> clock = preview->clock;
    ASSERT_TRUE(wait_for([] { return preview_stream_listed() == Listed::held; })) << "the held stream on the server";
    const AudioReading held = clock->read();
    EXPECT_FALSE(held.ended);
    EXPECT_EQ(held.played_ms.value_or(0), 0.0) << "a held stream plays nothing";
    if (played) {
      play_audio(*preview);
      EXPECT_TRUE(wait_for([&] { return clock->read().played_ms.value_or(0) > 200; })) << "heard once played";
      EXPECT_EQ(preview_stream_listed(), Listed::playing);
    }
    kill_audio(preview);
    EXPECT_TRUE(wait_for([&] { return clock->read().ended && preview_stream_listed() == Listed::none; }))
        << "the stream left the server";
  }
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

// A sound told to catch up with a picture that moves on (the mix late to
// start, the picture gone on by the clock 150 or 600 ms ahead of it) leaves
// out its start while it gains on the picture, and once it reaches it is
// heard there; one that comes no faster than it plays (a loaded machine's
// mix) never reaches it: left out whole read after read, it was never heard,
// so it starts behind the picture instead, past the start it missed.
TEST(AudioPreview, ASoundBehindAMovingPictureCatchesUpWhileItGainsAndElseStartsBehind) {
  const struct {
    const char* name;
    double lead_ms;    // the picture's, at the sound's start
    double pace;       // ms of sound that come in a ms
    double first_min;  // of its first reading
  } cases[] = {
      {"as fast as it plays", 150, 1, 150},
      // It reaches the picture 600 ms in, where both are at 1200 ms (a
      // picture read late by the player counts a little less).
      {"twice as fast as it plays", 600, 2, 1100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    base::UniqueFd read_end(ends[0]), write_end(ends[1]);
    const auto player = AudioPlayer::start(std::move(read_end));
    const auto start = std::chrono::steady_clock::now();
    const auto since_start = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::atomic<bool> done{false};
    // 3 s of sound, each 10 ms piece written when its time at the pace comes.
    std::thread mix([&, fd = std::move(write_end)]() mutable {
      const std::vector<std::uint8_t> piece(480 * 4, 0x10);
      for (int i = 0; i < 300 && !done.load(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::duration<double, std::milli>(10 * i / c.pace));
        if (::write(fd.get(), piece.data(), piece.size()) <= 0) break;
      }
    });
    std::optional<double> first;
    double picture_then = 0;
    for (AudioReading now; !now.ended && since_start() < 30'000; std::this_thread::sleep_for(5ms)) {
      player->skip_to(c.lead_ms + since_start());  // the picture, on the clock
      now = player->read();
      if (now.played_ms && *now.played_ms > 0) {
        first = now.played_ms;
        picture_then = c.lead_ms + since_start();
        break;
      }
    }
    done.store(true);
    mix.join();  // its end of the pipe closed before the player lets go of the other
    player->stop();
    ASSERT_TRUE(first) << "heard before its end";
    EXPECT_GE(*first, c.first_min) << "the start it missed left out";
    // The device's first report may run up to a request's worth (20-40 ms) ahead of what it played.
    EXPECT_LE(*first, picture_then + 50.0) << "not ahead of the picture";
  }
}

// The test's own sound server, the player's for the test, its sink held
// idle as a desktop's that sat idle (PrivateSoundServer::render_ahead): it
// reads a new stream some 1.8 s late.
struct LateSink {
  LateSink() {
    if (!server.ready()) return;
    on_it.emplace("PULSE_SERVER", server.address());
    held_idle = server.render_ahead();
  }
  pivra::testing::TempDir dir;
  pivra::testing::PrivateSoundServer server{dir.path()};
  std::optional<pivra::testing::ScopedEnv> on_it;
  bool held_idle = false;
};

// A sound whose sink comes to it late (an idle sink plays out the 2 s of
// silence it rendered ahead first) is not heard until then, and a picture
// that keeps to it where it is heard and else goes on by the wall clock (as
// the editor's does) does not stand, and steps back by no more than what
// the sink took of the stream's start at its first read: the rest of that
// start gives way to the sound from the picture's place, and the clock
// counts what was dropped as left out. (The clock said 20 ms had
// played at once and stood there for the 1.8 s, and the picture with it;
// taken as nothing played, the sound started with what it had queued at its
// start, and the picture stepped back by nearly as much; with only the
// 75-ms prebuffer queued and played, by that much.)
TEST(AudioPreview, ASoundItsSinkComesToLateJoinsThePictureWhereItIs) {
  LateSink sink;
  ASSERT_TRUE(sink.held_idle) << "the test's own sound server did not start, or did not hold its sink idle";
  const auto player = AudioPlayer::start(pipe_of(levels(4000, 3000, 3000)));
  const auto start = std::chrono::steady_clock::now();
  auto moved_at = start;
  double picture = 0, most_back = 0, longest_still = 0;
  std::optional<double> heard_at;  // ms after the start
  // Until the sound has played to its end (its pipe read whole: a pipe let go unread would end the test with SIGPIPE).
  for (AudioReading now; !now.ended; std::this_thread::sleep_for(5ms)) {
    const auto at = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double, std::milli>(at - start).count();
    if (wall > 30'000) break;
    now = player->read();
    if (now.ended) break;
    const bool heard = now.played_ms && *now.played_ms > 0;
    if (heard && !heard_at) heard_at = wall;
    if (!heard) player->skip_to(wall);
    const double next = heard ? *now.played_ms : wall;
    most_back = std::max(most_back, picture - next);
    if (next <= picture) continue;
    longest_still = std::max(longest_still, std::chrono::duration<double, std::milli>(at - moved_at).count());
    moved_at = at;
    picture = next;
  }
  player->stop();
  ASSERT_TRUE(heard_at) << "never heard";
  fmt::print("heard {:.0f} ms after the start; the picture stepped back {:.0f} ms, stood {:.0f} ms at most\n",
             *heard_at, most_back, longest_still);
  EXPECT_GE(picture, 3500) << "the sound played on to its end";
  EXPECT_LE(most_back, 100) << "ms the picture stepped back when the sound joined it";
  EXPECT_LE(longest_still, 250) << "ms the picture stood still at most";
}

// Of what the stream held from its start when its sink came late, no more is
// heard than the sink took at its first read (20-50 ms of the 75):
// then comes the sound from where the picture is by then, as the sink's
// monitor hears it, and the clock says the same place. Each 10 ms of the
// sound has a level of its own, so a sample heard tells where in the sound
// it lies. (The stream played the whole 75 ms it held from the start, 1.8 s
// behind the picture, and the clock stepped back by as much.)
TEST(AudioPreview, ASoundItsSinkComesToLateIsHeardFromThePicturesPlace) {
  LateSink sink;
  ASSERT_TRUE(sink.held_idle) << "the test's own sound server did not start, or did not hold its sink idle";
  constexpr int kStepMs = 10, kBase = 400, kRise = 8;  // the level of step k: kBase + kRise * k
  std::vector<std::uint8_t> sound;
  for (int k = 0; k < 4000 / kStepMs; ++k) {
    const auto level = std::int16_t(kBase + kRise * k);
    const std::vector<std::uint8_t> step = levels(kStepMs, level, level);
    sound.insert(sound.end(), step.begin(), step.end());
  }
  const auto player = AudioPlayer::start(pipe_of(std::move(sound)));
  const auto start = std::chrono::steady_clock::now();
  const auto ms_since_start = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  // The monitor listens once the stream is open: listened to from before, its
  // short latency would keep the sink from rendering ahead.
  while (!player->read().played_ms && ms_since_start() < 20'000) std::this_thread::sleep_for(2ms);
  std::mutex heard_mutex;
  std::vector<int> heard;  // where in the sound each sample frame the monitor heard lies, in ms
  capture::audio::PulseRequest monitor;
  monitor.server = sink.server.address();
  monitor.format = capture::audio::PulseFormat{48000, 2, capture::audio::SampleFormat::s16};
  auto capture = capture::audio::PulseCapture::open(monitor, [&](const std::uint8_t* data, std::size_t bytes) {
    if (data == nullptr) return;
    std::lock_guard lock(heard_mutex);
    for (std::size_t i = 0; i + 3 < bytes; i += 4) {
      const int v = std::int16_t(data[i] | (data[i + 1] << 8));
      if (v >= kBase / 2) heard.push_back((v - kBase + kRise / 2) / kRise * kStepMs);
    }
  });
  ASSERT_TRUE(capture) << capture.error().message();
  std::jthread capturing([&](std::stop_token stop) { (void)(*capture)->run(stop); });
  // The picture as the editor's: on the wall clock, the sound told how far, until the sound is heard.
  std::optional<double> heard_at, clock_at_heard;  // ms after the start; the clock's first reading past 0
  for (AudioReading now; !heard_at && ms_since_start() < 20'000; std::this_thread::sleep_for(2ms)) {
    now = player->read();
    if (now.ended) break;
    if (now.played_ms && *now.played_ms > 0) {
      heard_at = ms_since_start();
      clock_at_heard = *now.played_ms;
    } else {
      player->skip_to(ms_since_start());
    }
  }
  // Until the monitor has heard a fifth of a second of the sound.
  const auto heard_frames = [&] {
    std::lock_guard lock(heard_mutex);
    return heard.size();
  };
  while (heard_frames() < 200 * 48 && ms_since_start() < 20'000) std::this_thread::sleep_for(5ms);
  capturing.request_stop();
  capturing.join();
  // Read to its end: a pipe let go unread would end the test with SIGPIPE.
  while (!player->read().ended && ms_since_start() < 30'000) std::this_thread::sleep_for(20ms);
  player->stop();
  ASSERT_TRUE(heard_at) << "never heard";
  ASSERT_GE(heard.size(), std::size_t{200 * 48}) << "the sink's monitor heard too little of the sound";
  ASSERT_GE(*heard_at, 500) << "the sink came to the stream at once: nothing here was late";
  // The first run of the sound heard, step on step, and where the next begins.
  std::size_t run = 1;
  while (run < heard.size() && (heard[run] == heard[run - 1] || heard[run] == heard[run - 1] + kStepMs)) ++run;
  ASSERT_LT(run, heard.size()) << "the monitor heard the sound from " << heard[0] << " ms on, without a leap";
  const double start_heard_ms = static_cast<double>(run) / 48.0;
  fmt::print("heard {:.0f} ms after the start, the clock at {:.0f} ms; the monitor heard {:.0f} ms from {} ms into "
             "the sound, then from {} ms\n",
             *heard_at, *clock_at_heard, start_heard_ms, heard[0], heard[run]);
  EXPECT_EQ(heard[0], 0) << "ms into the sound the monitor heard first: the start the stream held";
  EXPECT_LE(start_heard_ms, 60) << "ms of the start heard before the sound from the picture's place";
  EXPECT_NEAR(heard[run], *heard_at, 60) << "ms into the sound heard after the start, against the picture then";
  EXPECT_NEAR(*clock_at_heard, *heard_at, 60) << "ms into the sound the clock first said, against the picture then";
}

// Whether thread `tid` of this process was raised: made realtime, or given
// the raised nice value where it could not be.
bool raised(pid_t tid) {
  const int policy = ::sched_getscheduler(tid);
  return (policy >= 0 && (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR) || base::thread_nice(tid) == base::kRaisedNice;
}

// A player's writer and the sound thread that hands the server's requests
// to it are made realtime as they start, for an ordinary user through the
// desktop's service, which grants a user so many requests in a while: a
// sound played after another has ended plays on the threads made so for
// the first, and no thread is started for it. (Each player started a writer
// and a sound thread of its own, and asked the service for both.)
TEST(AudioPreview, ASoundAfterAnotherPlaysOnTheThreadsRaisedForTheFirst) {
  std::vector<pid_t> first;
  for (int sound = 0; sound < 3; ++sound) {
    SCOPED_TRACE(fmt::format("sound {}", sound));
    auto player = AudioPlayer::start(pipe_of(48 * 4 * 200));
    std::vector<pid_t> threads;
    const auto wait_for = [](auto done) {
      for (const auto until = std::chrono::steady_clock::now() + 30s; !done() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
      return done();
    };
    ASSERT_TRUE(wait_for([&] { return player->read().played_ms.value_or(0) > 0; })) << "heard";
    for (const char* name : {"pivra-play-snd", "pivra-play-loop"}) {
      SCOPED_TRACE(name);
      const std::vector<pid_t> named = base::threads_named(name);
      ASSERT_FALSE(named.empty());
      EXPECT_TRUE(wait_for([&] { return std::all_of(named.begin(), named.end(), raised); }));
      threads.insert(threads.end(), named.begin(), named.end());
    }
    if (sound == 0) first = threads;
    for (const pid_t tid : threads)
      EXPECT_NE(std::find(first.begin(), first.end(), tid), first.end()) << "a thread started for it: " << tid;
    // Its writer is free for the next once it lets go of the player.
    const std::weak_ptr<AudioPlayer> ended = player;
    player.reset();
    ASSERT_TRUE(wait_for([&] { return ended.expired(); })) << "the player played to its end";
  }
}

// A pipe queued behind the one playing plays on in the same stream: the
// clock runs through the change without ending or standing still, and ends
// only after the second pipe's sound (0.6 s and 0.4 s, 1 s in all). One
// queued after the player ended is refused.
TEST(AudioPreview, AQueuedPipePlaysOnInTheSameStreamAndClock) {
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

// A pipe that ends inside a sample frame (two bytes of a frame's four) is
// followed by the next pipe from its first whole frame: heard on the sink's
// monitor, the next pipe's left and right stay where they are.
TEST(AudioPreview, APipeEndingInsideASampleFrameLeavesTheNextOnesChannelsInPlace) {
  const std::string sink = default_sink();
  ASSERT_FALSE(sink.empty());
  const fs::path recorded = fs::temp_directory_path() / fmt::format("pivra-monitor-{}.raw", ::getpid());
  auto monitor = base::ChildProcess::spawn({"ffmpeg", "-v", "error", "-y", "-f", "pulse", "-i", sink + ".monitor",
                                            "-t", "4", "-ac", "2", "-ar", "48000", "-f", "s16le", recorded.string()},
                                           {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  ASSERT_TRUE(monitor.has_value());
  std::error_code ec;
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < until && fs::file_size(recorded, ec) < 4800;)
    std::this_thread::sleep_for(5ms);
  ASSERT_GE(fs::file_size(recorded, ec), 4800u) << "the monitor is recorded";
  std::vector<std::uint8_t> first = levels(300, 0, 0);
  first.insert(first.end(), {0x00, 0x00});
  const auto player = AudioPlayer::start(pipe_of(std::move(first)));
  ASSERT_TRUE(player->queue(pipe_of(levels(800, 12000, -12000))));
  ASSERT_TRUE(monitor->wait().has_value());
  std::ifstream in(recorded, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(recorded, ec);
  std::size_t in_place = 0, swapped = 0;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::int16_t l = 0, r = 0;
    std::memcpy(&l, bytes.data() + i, 2);
    std::memcpy(&r, bytes.data() + i + 2, 2);
    if (l > 6000 && r < -6000) ++in_place;
    if (l < -6000 && r > 6000) ++swapped;
  }
  EXPECT_GT(in_place, 48u * 500) << "the second pipe was heard";
  EXPECT_EQ(swapped, 0u) << "its channels swapped";
}

// A mix writes its clip into the player's pipe and ends while the clip still
// plays, or while its player is held (the sound kept ready for Play near
// the edit's end, the editor paused): it is reaped as it ends, with nothing
// asking after it (the editor's tick runs only while it plays), and stays
// no zombie until the next cut, Play or Stop.
TEST(AudioPreview, AMixThatEndedIsReapedWithNothingAskingAfterIt) {
  pivra::testing::TempDir dir;
  const fs::path voice = dir.path() / "voice.wav";
  auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=5",
                                voice.string()},
                               {});
  ASSERT_TRUE(made && made->status.success());
  const auto clip = [&](std::uint64_t start_ms, std::uint64_t ms) {
    AudioRequest r;
    r.inputs = {{voice, 0, 1.0f, false, AudioInputKind::voice}};
    r.start_ms = start_ms;
    r.clip_limited = true;
    r.clip_remaining_ms = ms;
    return r;
  };
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "kept ready, held" : "playing, the next clip queued");
    // 300 ms of sound fit the pipe whole: the mix ends at once, the player plays on or waits.
    auto started = spawn_audio(clip(0, 300), held);
    ASSERT_TRUE(started.has_value()) << started.error();
    std::optional<AudioPreview> preview(std::move(*started));
    if (!held) {
      ASSERT_TRUE(queue_audio(*preview, clip(300, 2000)).has_value());  // the clip after the cut
    }
    const pid_t mix = preview->child->pid();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (fs::exists(fmt::format("/proc/{}", mix)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(fs::exists(fmt::format("/proc/{}", mix))) << "the ended mix is reaped";
    const auto status = preview->child->try_wait();
    ASSERT_TRUE(status.has_value() && status->has_value()) << "its end is known to its owner";
    EXPECT_TRUE((*status)->success()) << (*status)->text();
    kill_audio(preview);
  }
}

// The mixes queued one after another at the cuts of a long edit are reaped
// as the player moves on from each: the processes left number a few however
// many cuts were crossed.
TEST(AudioPreview, TheMixesPlayedAtManyCutsAreReapedAsThePlayerMovesOn) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-preview-cuts-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path voice = dir / "voice.wav";
  auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=60", voice.string()},
                               {});
  ASSERT_TRUE(made && made->status.success());
  const auto clip = [&](std::uint64_t n) {
    AudioRequest r;
    r.inputs = {{voice, 0, 1.0f, false, AudioInputKind::voice}};
    r.start_ms = n * 400;
    r.clip_limited = true;
    r.clip_remaining_ms = 400;
    return r;
  };
  const std::size_t before = children_of_this_process();
  auto started = spawn_audio(clip(0));
  ASSERT_TRUE(started.has_value()) << started.error();
  std::optional<AudioPreview> preview(std::move(*started));
  constexpr std::size_t kCuts = 40;
  std::size_t most = 0;
  // Two clips queued ahead of the one playing, as the cuts come.
  ASSERT_TRUE(queue_audio(*preview, clip(1)).has_value());
  for (std::size_t cut = 1; cut <= kCuts; ++cut) {
    ASSERT_TRUE(queue_audio(*preview, clip(cut + 1)).has_value()) << "at cut " << cut;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         preview->player->pipe() < cut && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(2ms);
    ASSERT_GE(preview->player->pipe(), cut) << "the player went on";
    most = std::max(most, children_of_this_process() - before);
  }
  EXPECT_LE(most, 5u) << "the mixes played stay unreaped";
  kill_audio(preview);

  // A mix queued is let go while it waits (the player then ends after the
  // one playing), not once it has started to play. Past a cut crossed on
  // queued sound the clip playing is itself a queued mix: the next clip's
  // mix queued behind it is let go all the same.
  const struct {
    const char* name;
    std::size_t queued_first;  // mixes queued behind the first, before the wait
    std::size_t wait_for;      // the pipe the player is waited into
    bool queue_next;           // one more queued once it plays there
    bool let_go;
    double played_at_most_ms;  // by the end, when let go
  } cases[] = {
      {"waiting behind the first", 1, 0, false, true, 400},
      {"started", 1, 1, false, false, 0},
      {"waiting behind a queued mix playing", 1, 1, true, true, 800},
      {"waiting behind the second queued mix playing", 2, 2, true, true, 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawned = spawn_audio(clip(0));
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    std::optional<AudioPreview> p(std::move(*spawned));
    for (std::size_t n = 1; n <= c.queued_first; ++n) {
      ASSERT_TRUE(queue_audio(*p, clip(n)).has_value());
    }
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         p->player->pipe() < c.wait_for && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(2ms);
    ASSERT_GE(p->player->pipe(), c.wait_for);
    if (c.queue_next) {
      ASSERT_TRUE(queue_audio(*p, clip(c.queued_first + 1)).has_value());
    }
    EXPECT_EQ(unqueue_audio(*p), c.let_go);
    if (c.let_go) {
      EXPECT_LE(p->queued.size(), 1u) << "only the mix playing is kept";
      AudioReading now;
      double last = 0;
      for (const auto until = std::chrono::steady_clock::now() + 30s;
           !now.ended && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
        now = p->clock->read();
        if (now.played_ms) last = *now.played_ms;
      }
      EXPECT_TRUE(now.ended) << "the player ended after the mix playing";
      EXPECT_GT(last, c.played_at_most_ms - 150.0) << "the mix playing was cut short";
      EXPECT_LT(last, c.played_at_most_ms + 150.0) << "the mix let go was played";
    }
    kill_audio(p);
  }
  fs::remove_all(dir);
}

// A sound that stops before its end is told from one that plays to it: its
// mix killed (as the kernel's out-of-memory killer does), its mix stopped
// (SIGSTOP) or frozen (asleep in the kernel, as a stalled disk or a stopped
// cgroup leaves it) while the player waits for its samples, its sound
// server gone.
// Each played through the player on a sound server of the test's own, so
// that the server can go. A mix that wrote all it had and ended is no loss,
// nor is a sound that plays on.
TEST(AudioPreview, ASoundLostBeforeItsEndIsToldFromOneThatPlaysToIt) {
  pivra::testing::TempDir dir;
  const fs::path voice = dir.path() / "voice.wav";
  auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                                voice.string()},
                               {});
  ASSERT_TRUE(made && made->status.success());
  struct Case {
    const char* what;
    std::uint64_t ms;  // of the clip's sound
    int signal;        // sent to the mix once the sound is heard, or 0
    bool frozen;       // the mix is frozen once the sound is heard
    bool server_goes;  // the sound server ends once the sound is heard
    const char* told;  // in the reason given, or none: no loss
  };
  const Case cases[] = {
      {"played to its end", 300, 0, false, false, nullptr},
      {"mix killed", 20'000, SIGKILL, false, false, "SIGKILL"},
      {"mix stopped", 20'000, SIGSTOP, false, false, "(stopped)"},
      {"mix frozen", 20'000, 0, true, false, "(idle in state D)"},
      {"server gone", 20'000, 0, false, true, "server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pivra::testing::TempDir home;
    std::optional<pivra::testing::PrivateSoundServer> server(std::in_place, home.path());
    ASSERT_TRUE(server->ready());
    pivra::testing::ScopedEnv on_it("PULSE_SERVER", server->address());
    AudioRequest r;
    r.inputs = {{voice, 0, 1.0f, false, AudioInputKind::voice}};
    r.clip_limited = true;
    r.clip_remaining_ms = c.ms;
    auto started = spawn_audio(r);
    ASSERT_TRUE(started.has_value()) << started.error();
    std::optional<AudioPreview> preview(std::move(*started));
    const auto until = std::chrono::steady_clock::now() + 30s;
    const auto heard = [&] {
      const AudioReading now = preview->clock->read();
      return now.ended || now.played_ms.value_or(0) > 100;
    };
    while (!heard() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(heard());
    if (c.told) {
      EXPECT_EQ(sound_lost(*preview), std::nullopt) << "the sound plays";
    }
    if (c.signal != 0) {
      ASSERT_EQ(::kill(preview->child->pid(), c.signal), 0);
    }
    std::optional<testing::FrozenProcess> frozen;
    if (c.frozen) {
      frozen = testing::FrozenProcess::freeze(preview->child->pid());
      if (!frozen) {
        kill_audio(preview);
        GTEST_SKIP() << "this process may not freeze a child";
      }
    }
    if (c.server_goes) server.reset();
    std::optional<std::string> lost;
    const auto settled = [&] {
      lost = sound_lost(*preview);
      // Played to its end: the player done with it and the mix reaped.
      return lost || (!c.told && preview->clock->read().ended && preview->child->try_wait().value_or(std::nullopt));
    };
    while (!settled() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    if (c.told) {
      ASSERT_TRUE(lost) << "the loss was not told";
      EXPECT_NE(lost->find(c.told), std::string::npos) << *lost;
    } else {
      EXPECT_TRUE(settled()) << "the sound did not end";
      EXPECT_EQ(lost, std::nullopt);
    }
    kill_audio(preview);
  }
}

}  // namespace
}  // namespace pivra::preview
