// The whole recorder: a moving 1920x1080 desktop (sweeping bars, a white
// flash every 2 s) playing a quiet tone with a 1 kHz beep at each flash into
// both sinks, recorded through the live session (display, microphone, system
// audio) while `ffmpeg -f x11grab ... -f pulse ... -f pulse ...` (libx264
// ultrafast, PCM, x11grab at its default input queue as users run it) records
// the same tracks side by side. Three runs at the machine's load, three with a
// CPU hog of one stress-ng worker per core started from the recorder's own
// session, and three with the hog in a session of its own (all at the same
// priority). With the kernel's autogroup on, each session is one scheduling
// group of equal weight, and the threads of one group share its weight: a hog
// started from the recorder's session (a build run from the same terminal)
// takes its CPU from the recorder's own threads, one in a session of its own
// weighs as one program however many workers it has. The peer runs in the
// session the hog shares with the recorder, so that both meet the same hog;
// at the machine's load and beside a hog of its own session the peer and the
// desktop each have a session of their own, as the separate programs they
// are. For each run and side: frames and frames dropped (for ours also those
// the encoder dropped as busy; the rest the capture missed), the flashes
// in the movie and those lost (none of their frames in it), the largest
// frame gap, CPU seconds of all threads and CPU per frame, peak RSS of the
// whole process (both with the take's screen movie process, its peak added),
// the audio holes (runs of exact zeros of 2 ms or more inside
// each track: the tone never gives one) and each track's silent start, the
// audio/picture offset at the flashes (each track against its own player:
// flash_lead.h), and for ours the time from the start
// call to the first frame; medians and ranges, with the load average of each
// run. Before them, one take with an empty codec cache (the first take on a
// machine runs the encoder's trial).
// The take grabs and encodes in a copy of this executable as the application
// does (record/live/screen_movie_process.h); PIVRA_BENCH_GRAB_HERE=1 keeps
// them in this process, as the take where that copy cannot start.
// Needs DISPLAY (1920x1080), PULSE_SERVER with the sinks "cobrune_test"
// (default output) and "cobrune_mic" (whose monitor is the default input), as
// scripts/test sets them up, and ffmpeg and stress-ng. The desktop runs
// at the sound server's priority (-11; as root) so that the hog cannot starve
// the sound it plays. PIVRA_BENCH_HOG_WORKERS=<n> gives the hog n workers in
// place of one per core (a quiet machine's load is raised to a busy one's).
//   build/bench/live_recording_bench [seconds, default 30] [runs, default 3] [work folder] [conditions]
// where conditions names some of "load", "hog-session" and "hog-own" joined
// by commas (default all three), for long takes whose every row takes long.
// The fake camera cannot be chosen through the live session's request, so
// neither side records a camera.

#include <fmt/format.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "base/diag.h"
#include "capture/audio/pulse_playback.h"
#include "flash_lead.h"
#include "median_range.h"
#include "raise_through_service.h"
#include "record/live/live_session.h"
#include "record/live/screen_movie_process.h"
#include "ui/windows/testing/av_grab.h"

// Last: its macros (KeyPress, None, ...) would clash with the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace av_grab = pivra::av_grab;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pivra::bench::hog_workers;
using pivra::bench::median_range;
using pivra::bench::own_player_offset_ms;

constexpr int kFlashEveryMs = 2000;
constexpr int kFlashMs = 100;
constexpr int kRate = 48000;
constexpr int kPlayerLatencyMs = 100;
// A hole: this many samples of exact zeros (2 ms).
constexpr std::size_t kHoleSamples = 96;

// `own_session`: the child gets a session of its own, and with it its own
// scheduling group (the kernel's autogroup), as a program the user started
// apart has: the peer and the hog then compete with the recorder as other
// programs do, not for the threads of one group.
pid_t spawn(const std::vector<std::string>& argv, int stdin_fd = -1, int stdout_fd = -1, bool own_session = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (own_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double cpu_seconds(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peak RSS of this process since the last reset, and the reset.
double status_mib_of_self(std::string_view key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return double(std::stoull(line.substr(key.size()))) / 1024;
  }
  return 0;
}
double peak_mib_of_self() { return status_mib_of_self("VmHWM:"); }
// The peak starts anew from what the process holds now. The bench's own
// analysis of the run before (whole tracks and movies read into memory) is
// given back first: kept by the allocator, it counted as the recorder's
// (a third 300-s run started 70 MiB higher than the first).
double reset_peak_of_self() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mib_of_self("VmRSS:");
}

double load_now() {
  double load[3] = {};
  ::getloadavg(load, 3);
  return load[0];
}

// The argument that makes the bench's own executable the desktop (Desktop below).
constexpr const char* kDesktopArg = "--desktop";

// The moving desktop, in a child process: a full-screen window with a
// sweeping bar, white for 100 ms every 2 s; and into both sinks a quiet
// 440 Hz tone with a 1 kHz beep during each flash, played from memory by a
// thread a sink, so that nothing the window does (an X server slow to
// answer) can hold the sound up. Writes a byte to `ready` once both players
// have played a second and a half of it, so that both recorders meet playing
// outputs. At each flash it writes to `leads` how far each player had played
// past the one the flash followed (flash_lead.h).
[[noreturn]] void run_desktop(int seconds, int ready, const char* leads) {
  // The desktop and its players are the test's sound source: at the sound
  // server's priority (the threads started below inherit it), a CPU hog
  // starves neither, so that whatever hole a track shows is the recorder's.
  (void)::setpriority(PRIO_PROCESS, 0, -11);
  std::vector<std::uint8_t> audio;
  {
    const std::uint64_t frames = std::uint64_t(seconds) * kRate;
    audio.resize(frames * 4);
    for (std::uint64_t i = 0; i < frames; ++i) {
      const std::uint64_t at_ms = i * 1000 / kRate;
      const bool beep = at_ms % kFlashEveryMs < kFlashMs && at_ms >= 1000;
      const double t = double(i) / kRate;
      const double v = beep ? 20000 * std::sin(2 * M_PI * 1000.0 * t) : 3000 * std::sin(2 * M_PI * 440.0 * t);
      const auto sample = std::int16_t(std::lround(v));
      for (int c = 0; c < 2; ++c) std::memcpy(&audio[i * 4 + std::size_t(c) * 2], &sample, 2);
    }
  }
  // Each sink's player is a stream of the application's own playback, whose
  // played position (what the device has played, not what the server was
  // given) is where the beep is heard: the flash follows it. The stream goes
  // to the server's default sink, which a client takes from PULSE_SINK when
  // it connects.
  struct Player {
    std::unique_ptr<pivra::capture::audio::PulsePlayback> output;
    std::jthread feed;
    std::atomic<bool> failed = false;
  };
  Player players[2];
  std::atomic<bool> stop_players = false;
  const char* sinks[2] = {"cobrune_test", "cobrune_mic"};
  for (int i = 0; i < 2; ++i) {
    ::setenv("PULSE_SINK", sinks[i], 1);
    pivra::capture::audio::PulsePlaybackRequest request;
    request.stream_name = fmt::format("bench desktop {}", sinks[i]);
    request.buffer = std::chrono::milliseconds(kPlayerLatencyMs);
    auto output = pivra::capture::audio::PulsePlayback::open(request);
    // A player that did not start (its sound server did not answer in time
    // on a loaded machine) ends the desktop: the run is tried again.
    if (!output) std::_Exit(3);
    players[i].output = std::move(*output);
  }
  ::unsetenv("PULSE_SINK");
  // Both are fed from the same moment, once both are open: a player fed
  // from its own open would start ahead of the other by as long as the
  // other's open took (up to 30 ms beside a hog). The sinks' played
  // positions still stand apart by tens of ms; the leads written at each
  // flash let the bench measure each track against its own player.
  for (Player& player : players) {
    player.feed = std::jthread([&audio, &stop_players, p = &player] {
      constexpr std::size_t kChunk = kRate / 100 * 4;  // 10 ms
      for (std::size_t at = 0; at < audio.size() && !stop_players; at += kChunk) {
        const std::size_t n = std::min(kChunk, audio.size() - at);
        if (p->output->write(std::span(audio).subspan(at, n), stop_players)) {
          p->failed = true;
          return;
        }
      }
    });
  }
  // What each player has played, in us of the sound.
  const auto played_us = [&] {
    std::array<std::int64_t, 2> at{};
    for (int i = 0; i < 2; ++i) at[i] = std::int64_t(players[i].output->played_us().value_or(0));
    return at;
  };
  std::ofstream lead_file(leads, std::ios::trunc);
  if (!lead_file) {
    fmt::print(stderr, "the desktop cannot write {}\n", leads);
    std::_Exit(2);
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) std::_Exit(2);
  const int screen = DefaultScreen(dpy);
  const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(dpy, screen);
  Window win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(dpy, win);
  GC gc = XCreateGC(dpy, win, 0, nullptr);
  const auto t0 = Clock::now();
  bool said_ready = false;
  bool flashed = false;  // the frame before was a flash
  for (int frame = 0;; ++frame) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    if (ms > seconds * 1000) break;
    // A player that failed before it played ends the desktop: the run is tried again.
    for (Player& p : players) {
      if (!said_ready && p.failed) std::_Exit(3);
    }
    // The flash follows the sound rather than this loop's clock (the players
    // start a few hundred ms before it, by as much as the machine's load
    // makes it): where both players' devices are is where the beep is heard.
    const auto played = played_us();
    const std::int64_t heard = std::min(played[0], played[1]) / 1000;
    if (!said_ready && heard >= 1500) {
      (void)!::write(ready, "r", 1);
      said_ready = true;
    }
    const bool flash = heard % kFlashEveryMs < kFlashMs && heard >= 1000;
    if (flash && !flashed) {
      const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
      pivra::bench::write_flash_lead(lead_file, pivra::bench::flash_lead(now_ns, played));
    }
    flashed = flash;
    XSetForeground(dpy, gc, flash ? WhitePixel(dpy, screen) : BlackPixel(dpy, screen));
    XFillRectangle(dpy, win, gc, 0, 0, w, h);
    if (!flash) {
      XSetForeground(dpy, gc, 0x3366cc);
      XFillRectangle(dpy, win, gc, (frame * 12) % w, 0, 160, h);
      XFillRectangle(dpy, win, gc, 0, (frame * 7) % h, w, 90);
    }
    XSync(dpy, False);
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(std::int64_t(frame + 1) * 16'667));
  }
  stop_players = true;
  for (Player& p : players) p.feed = {};
  XCloseDisplay(dpy);
  std::_Exit(0);
}

struct Desktop {
  pid_t pid = -1;
  bool ready = false;  // both players play
  Desktop(int seconds, const fs::path& leads) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      ::setsid();  // the desktop is another program: its own scheduling group
      // A fresh process: the sound client's state of the takes before it
      // (its loop threads are not in a forked child) would leave its players
      // waiting on a loop that never runs.
      const std::string secs = std::to_string(seconds), fd = std::to_string(fds[1]);
      ::execl("/proc/self/exe", "live_recording_bench", kDesktopArg, secs.c_str(), fd.c_str(), leads.c_str(), nullptr);
      std::_Exit(2);
    }
    ::close(fds[1]);
    char byte = 0;
    ready = ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
  }
  ~Desktop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

// Where a run's CPU hog runs, if it runs.
enum class Hog { none, recorder_session, own_session };

// The workers a process has forked (its children), from /proc.
std::size_t children_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{0}/task/{0}/children", pid));
  std::size_t n = 0;
  for (std::string child; in >> child;) ++n;
  return n;
}

// One stress-ng worker per core (or PIVRA_BENCH_HOG_WORKERS), at the
// recorders' own priority, in the recorder's session or in one of its own.
struct CpuHog {
  pid_t pid = -1;
  explicit CpuHog(Hog where) {
    if (where == Hog::none) return;
    const unsigned workers = hog_workers();
    pid = spawn({"stress-ng", "--cpu", std::to_string(workers), "--quiet"}, -1, -1, where == Hog::own_session);
    // At full strength once every worker runs (the load average follows slowly).
    const auto until = Clock::now() + 20s;
    while (pid > 0 && children_of(pid) < workers && Clock::now() < until) std::this_thread::sleep_for(10ms);
  }
  ~CpuHog() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

struct AudioFigures {
  int holes = 0;           // runs of zeros inside the track
  double hole_ms = 0;
  double silent_start_ms = 0;
  std::vector<double> beeps;  // s from the track's first sample
};

AudioFigures audio_figures(const std::vector<std::int16_t>& s) {
  AudioFigures f;
  std::size_t run = 0;
  bool leading = true;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    const bool zero = i < s.size() && s[i] == 0;
    if (zero) {
      ++run;
    } else {
      if (leading) {
        f.silent_start_ms = double(run) * 1000 / kRate;
      } else if (run >= kHoleSamples && i < s.size()) {  // a silent end is the stop, not a hole
        ++f.holes;
        f.hole_ms += double(run) * 1000 / kRate;
      }
      leading = false;
      run = 0;
    }
  }
  for (std::size_t i : av_grab::loud_onsets(s, 10000, 500)) f.beeps.push_back(double(i) / kRate);
  return f;
}

std::vector<std::int64_t> column(const fs::path& db_path, const std::string& sql) {
  std::vector<std::int64_t> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

// The median offset (ms) of the beeps from their flashes, over the flashes with
// a beep within 700 ms (the player's latency is part of it, the same for both sides).
double offset_ms(const std::vector<double>& flashes, const std::vector<double>& beeps, double from_s = 0) {
  std::vector<double> found;
  for (double v : flashes) {
    if (v < from_s) continue;
    for (double a : beeps) {
      if (std::abs(a - v) < 0.7) {
        found.push_back((a - v) * 1000);
        break;
      }
    }
  }
  if (found.empty()) return NAN;
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

struct Side {
  std::size_t frames = 0;
  std::size_t expected = 0;
  double largest_gap_ms = 0;
  double largest_gap_at_s = 0;  // where it ends, in the movie's time
  double cpu_s = 0;
  double peak_mib = 0;
  double start_mib = 0;  // what the process held as the take started
  AudioFigures mic, sys;
  double mic_offset_ms = NAN, sys_offset_ms = NAN;
  double mic_last_offset_ms = NAN, sys_last_offset_ms = NAN;  // over the flashes of the last minute
  pivra::bench::FlashCount flashes;  // the desktop's flashes in the movie, and those it lost
  std::size_t dropped() const { return expected > frames ? expected - frames : 0; }
  double cpu_ms_per_frame() const { return frames ? cpu_s * 1000 / double(frames) : 0; }
};

struct Run {
  double load = 0;
  std::uint64_t encoder_dropped = 0;  // ours: frames the encoder dropped as busy
  // Ours: the frames the take's length holds that neither the movie nor the
  // encoder's drops account for, those the capture did not grab in time.
  std::uint64_t capture_missed() const {
    return ours.dropped() > encoder_dropped ? ours.dropped() - encoder_dropped : 0;
  }
  double first_frame_ms = 0;
  std::uint64_t telemetry_silence_ms = 0;
  std::uint64_t telemetry_silence_runs = 0;
  std::vector<std::string> silence_lines;  // ours: the log's word on each silence put in
  std::vector<std::string> encoder_lines;  // ours: the encoder's word on its codec's trial and each change of its effort
  std::string capture_ticks;                // ours: the screen capture's summary of its ticks
  std::string start_steps;                  // ours: the start's steps and their times, from the log
  // At the desktop's flashes over the take and over its last minute, how far
  // each track's player had played past the one the flash followed (ms,
  // sorted): added to that track's offsets, on both sides.
  std::vector<double> mic_leads, sys_leads, mic_last_leads, sys_last_leads;
  Side ours, theirs;
};

void frame_figures(Side& f, const std::vector<double>& times) {
  f.frames = times.size();
  if (times.size() < 2) return;
  f.expected = std::size_t(std::llround((times.back() - times.front()) * 60)) + 1;
  for (std::size_t i = 2; i < times.size(); ++i) {
    if ((times[i] - times[i - 1]) * 1000 <= f.largest_gap_ms) continue;
    f.largest_gap_ms = (times[i] - times[i - 1]) * 1000;
    f.largest_gap_at_s = times[i];
  }
}

// How long after `since` the movie file appeared (its first frame made it), polled every millisecond.
struct FirstFrameWatch {
  std::atomic<bool> stop = false;
  std::atomic<double> ms = -1;
  std::jthread thread;
  FirstFrameWatch(fs::path movie, Clock::time_point since)
      : thread([this, movie = std::move(movie), since] {
          while (!stop && !fs::exists(movie)) std::this_thread::sleep_for(1ms);
          if (!stop) ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
        }) {}
  ~FirstFrameWatch() { stop = true; }
};

// The frames the screen movie's encoder dropped as busy, from the line a take
// logs at its stop ("screen.mov: N frames of C, D dropped while ..."), among
// the log's lines that `before` (the lines before the take) does not hold.
std::vector<std::string> new_lines_since(const std::vector<std::string>& before) {
  std::vector<std::string> out;
  for (const std::string& line : pivra::diag::breadcrumbs()) {
    if (std::find(before.begin(), before.end(), line) == before.end()) out.push_back(line);
  }
  return out;
}

// The CPU seconds and peak RSS of the take's screen movie process, as it
// logged them at its end; none where the take grabbed here.
std::optional<std::pair<double, double>> movie_process_usage_since(const std::vector<std::string>& before) {
  static constexpr std::string_view kUsage = "screen movie process: CPU ";
  for (const std::string& line : new_lines_since(before)) {
    const auto at = line.find(kUsage);
    if (at == std::string::npos) continue;
    double cpu = 0, peak = 0;
    if (std::sscanf(line.c_str() + at + kUsage.size(), "%lf s, peak RSS %lf MiB", &cpu, &peak) == 2)
      return std::pair{cpu, peak};
  }
  return std::nullopt;
}

std::uint64_t encoder_dropped_since(const std::vector<std::string>& before) {
  std::uint64_t dropped = 0;
  for (const std::string& line : new_lines_since(before)) {
    const auto at = line.find("screen.mov: ");
    const auto end = line.find(" dropped while the encoder was busy");
    if (at == std::string::npos || end == std::string::npos) continue;
    const auto comma = line.rfind(", ", end);
    if (comma != std::string::npos && comma > at) dropped = std::stoull(line.substr(comma + 2, end - comma - 2));
  }
  return dropped;
}

// Why a run has no figures: its desktop did not start (tried again), or the take failed.
enum class Failure { desktop, take };

std::expected<Run, Failure> record_once(const fs::path& work, int seconds, Hog hog_where, bool with_peer) {
  const char* display = std::getenv("DISPLAY");
  const fs::path bundle = work / "bench.cobrune";
  const fs::path peer = work / "ffmpeg.mkv";
  fs::remove_all(bundle);
  fs::remove(peer);
  Run run;
  // Until both takes end: the analysis after them needs no hog (beside it,
  // reading back two 300-s movies took minutes).
  std::optional<CpuHog> hog(std::in_place, hog_where);
  const fs::path leads_file = work / "flash_leads.txt";
  fs::remove(leads_file);
  std::optional<Desktop> desktop(std::in_place, seconds + 10, leads_file);
  if (!desktop->ready) {
    fmt::print(stderr, "the desktop's sound players did not start\n");
    return std::unexpected(Failure::desktop);
  }

  // The peer: the same screen and both sound tracks, encoded as it goes.
  int ffmpeg_in[2];
  if (::pipe2(ffmpeg_in, O_CLOEXEC) != 0) return std::unexpected(Failure::take);
  pid_t ffmpeg = -1;
  if (with_peer) {
    // x11grab at its default input queue: a deep one holds a second of
    // 8-MB frames for each second the encoder is behind. The sound inputs'
    // packets are small; their deeper queue keeps ffmpeg from blocking them.
    ffmpeg = spawn({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "60", "-video_size", "1920x1080",
                    "-i", display, "-thread_queue_size", "1024", "-f", "pulse", "-i", "cobrune_mic.monitor",
                    "-thread_queue_size", "1024", "-f", "pulse", "-i", "cobrune_test.monitor", "-map", "0:v", "-map",
                    "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                    "pcm_s16le", "-t", std::to_string(seconds), peer.string()},
                   ffmpeg_in[0], -1, hog_where != Hog::recorder_session);
  }
  ::close(ffmpeg_in[0]);

  const auto log_before = pivra::diag::breadcrumbs();
  run.ours.start_mib = reset_peak_of_self();
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  pivra::live::LiveRequest request;
  request.bundle = bundle;
  request.mic = true;
  request.sys_audio = true;
  const auto started = Clock::now();
  std::optional<pivra::live::LiveResult> outcome;
  pivra::live::LiveTelemetry telemetry;
  struct {
    std::int64_t start = 0, last_minute = 0, end = 0;
  } take_ns;
  {
    FirstFrameWatch watch(bundle / "screen.mov", started);
    auto session = pivra::live::LiveSession::start(std::move(request));
    if (!session) {
      fmt::print(stderr, "live session: {}\n", session.error());
      return std::unexpected(Failure::take);
    }
    std::this_thread::sleep_until(started + std::chrono::seconds(seconds));
    // The leads of the flashes over the take and its last minute (both sides record that span).
    const auto ns = [](Clock::time_point t) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    take_ns = {ns(started), ns(std::max(started, Clock::now() - 60s)), ns(Clock::now())};
    telemetry = session->telemetry();
    outcome = session->stop();
    run.first_frame_ms = watch.ms;
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  run.ours.peak_mib = peak_mib_of_self();
  run.load = load_now();
  if (!*outcome) {
    fmt::print(stderr, "live session: {}\n", outcome->error().message());
    return std::unexpected(Failure::take);
  }
  rusage peer_usage{};
  if (ffmpeg > 0) ::wait4(ffmpeg, nullptr, 0, &peer_usage);
  ::close(ffmpeg_in[1]);
  hog.reset();
  desktop.reset();  // its file of leads complete
  {
    std::ifstream in(leads_file);
    const auto leads = pivra::bench::read_flash_leads(in);
    using pivra::bench::leads_ms;
    run.mic_leads = leads_ms(leads, pivra::bench::mic_player, take_ns.start, take_ns.end);
    run.sys_leads = leads_ms(leads, pivra::bench::sys_player, take_ns.start, take_ns.end);
    run.mic_last_leads = leads_ms(leads, pivra::bench::mic_player, take_ns.last_minute, take_ns.end);
    run.sys_last_leads = leads_ms(leads, pivra::bench::sys_player, take_ns.last_minute, take_ns.end);
    if (run.mic_leads.empty()) fmt::print(stderr, "no flash in {}: the offsets are not known\n", leads_file.string());
  }
  run.encoder_dropped = encoder_dropped_since(log_before);
  // Where the recorder put silence in, and why (a stall it saw, a gap the server reported).
  for (const std::string& line : new_lines_since(log_before)) {
    if (line.find("silence put in") != std::string::npos || line.find("reported a gap") != std::string::npos) {
      run.silence_lines.push_back(line);
    }
    if (line.find("recording encoder") != std::string::npos) run.encoder_lines.push_back(line);
    if (line.find("screen capture: ") != std::string::npos) run.capture_ticks = line;
    if (const auto at = line.find("live::start: "); at != std::string::npos)
      run.start_steps += (run.start_steps.empty() ? "" : ", ") + line.substr(at + 13);
  }
  run.telemetry_silence_ms = telemetry.audio_inserted_ms;
  run.telemetry_silence_runs = telemetry.audio_silence_runs;

  const fs::path db = bundle / "events.sqlite";
  const auto video_ns = column(db, "SELECT t_ns FROM video_samples WHERE track = 'screen' ORDER BY idx");
  std::vector<double> times;
  for (auto t : video_ns) times.push_back(double(t - video_ns.front()) / 1e9);
  frame_figures(run.ours, times);
  const auto movie_times = av_grab::frame_times(bundle / "screen.mov");
  const auto flashes = av_grab::flash_onsets(bundle / "screen.mov", movie_times);
  if (!movie_times.empty()) run.ours.flashes = pivra::bench::count_flashes(flashes, movie_times.front(), movie_times.back());
  const double first_frame_s = video_ns.empty() ? 0 : double(video_ns.front()) / 1e9;
  const double last_minute_s = std::max(0.0, (times.empty() ? 0 : times.back()) - 60);
  for (auto [file, track, figures, offset, last, leads, last_leads] :
       {std::tuple{"audio_mic.wav", "mic", &run.ours.mic, &run.ours.mic_offset_ms, &run.ours.mic_last_offset_ms,
                   &run.mic_leads, &run.mic_last_leads},
        std::tuple{"audio_sys.wav", "sys", &run.ours.sys, &run.ours.sys_offset_ms, &run.ours.sys_last_offset_ms,
                   &run.sys_leads, &run.sys_last_leads}}) {
    *figures = audio_figures(av_grab::mono_samples(bundle / file, "0:a:0"));
    const auto start = column(db, fmt::format("SELECT t_ns FROM audio_samples WHERE track = '{}' ORDER BY id LIMIT 1", track));
    if (start.empty()) continue;
    std::vector<double> beeps = figures->beeps;
    for (double& b : beeps) b += double(start.front()) / 1e9 - first_frame_s;  // onto the movie's time
    *offset = own_player_offset_ms(offset_ms(flashes, beeps), *leads);
    *last = own_player_offset_ms(offset_ms(flashes, beeps, last_minute_s), *last_leads);
  }
  run.ours.cpu_s = cpu_seconds(after) - cpu_seconds(before);
  // Both processes of the take: the grab's and encoder's CPU, and the two peaks added (at most what they held at once).
  if (const auto movie = movie_process_usage_since(log_before)) {
    run.ours.cpu_s += movie->first;
    run.ours.peak_mib += movie->second;
  }

  if (ffmpeg > 0) {
    const auto peer_times = av_grab::frame_times(peer);
    frame_figures(run.theirs, peer_times);
    const auto peer_flashes = av_grab::flash_onsets(peer, peer_times);
    if (!peer_times.empty()) run.theirs.flashes = pivra::bench::count_flashes(peer_flashes, peer_times.front(), peer_times.back());
    const double peer_last_minute_s = std::max(0.0, (peer_times.empty() ? 0 : peer_times.back()) - 60);
    for (auto [stream, select, figures, offset, last, leads, last_leads] :
         {std::tuple{"0:a:0", "a:0", &run.theirs.mic, &run.theirs.mic_offset_ms, &run.theirs.mic_last_offset_ms,
                     &run.mic_leads, &run.mic_last_leads},
          std::tuple{"0:a:1", "a:1", &run.theirs.sys, &run.theirs.sys_offset_ms, &run.theirs.sys_last_offset_ms,
                     &run.sys_leads, &run.sys_last_leads}}) {
      *figures = audio_figures(av_grab::mono_samples(peer, stream));
      std::vector<double> beeps = figures->beeps;
      for (double& b : beeps) b += av_grab::stream_start(peer, select);
      *offset = own_player_offset_ms(offset_ms(peer_flashes, beeps), *leads);
      *last = own_player_offset_ms(offset_ms(peer_flashes, beeps, peer_last_minute_s), *last_leads);
    }
    run.theirs.cpu_s = cpu_seconds(peer_usage);
    run.theirs.peak_mib = double(peer_usage.ru_maxrss) / 1024;
  }
  if (run.ours.mic.holes + run.ours.sys.holes > 0) {
    // Kept for a look at the hole beside what the peer heard at that moment.
    static int kept = 0;
    const fs::path keep = work / fmt::format("with-hole-{}", ++kept);
    std::error_code ec;
    fs::create_directories(keep, ec);
    fs::copy(bundle, keep / bundle.filename(), fs::copy_options::recursive, ec);
    if (ffmpeg > 0) fs::copy(peer, keep / peer.filename(), ec);
    fmt::print("  the take with a hole is kept in {}\n", keep.string());
  }
  return run;
}

void print_run(int n, const Run& r) {
  const auto side = [](const char* name, const Side& s) {
    const std::string start = s.start_mib > 0 ? fmt::format(" ({:.0f} at the start)", s.start_mib) : "";
    fmt::print("  {}: frames {} (dropped {}), flashes {} ({} lost), largest gap {:.1f} ms (ending at {:.2f} s), CPU {:.2f} s ({:.2f} ms a frame), peak RSS {:.0f} MiB{}; "
               "holes mic {} ({:.0f} ms), sys {} ({:.0f} ms); silent start mic {:.0f} ms, sys {:.0f} ms; "
               "offset mic {:+.0f} ms, sys {:+.0f} ms (the last minute's mic {:+.0f} ms, sys {:+.0f} ms)\n",
               name, s.frames, s.dropped(), s.flashes.found, s.flashes.lost, s.largest_gap_ms, s.largest_gap_at_s, s.cpu_s, s.cpu_ms_per_frame(), s.peak_mib, start, s.mic.holes,
               s.mic.hole_ms, s.sys.holes, s.sys.hole_ms, s.mic.silent_start_ms, s.sys.silent_start_ms, s.mic_offset_ms,
               s.sys_offset_ms, s.mic_last_offset_ms, s.sys_last_offset_ms);
  };
  fmt::print("run {} (load {:.1f}): first frame {:.0f} ms after the start call; silence put in {} ms in {} runs; "
             "the encoder dropped {} frames as busy, the capture missed {}\n",
             n, r.load, r.first_frame_ms, r.telemetry_silence_ms, r.telemetry_silence_runs, r.encoder_dropped,
             r.capture_missed());
  side("cobrune", r.ours);
  side("ffmpeg ", r.theirs);
  fmt::print("  each track's offset is against its own player: the desktop's flash follows the player behind, "
             "and the track's player's lead over it at the flashes is added (mic {}, sys {}; the last minute's mic {}, sys {})\n",
             median_range(r.mic_leads, "ms", 0), median_range(r.sys_leads, "ms", 0),
             median_range(r.mic_last_leads, "ms", 0), median_range(r.sys_last_leads, "ms", 0));
  if (!r.capture_ticks.empty()) fmt::print("  cobrune's {}\n", r.capture_ticks.substr(r.capture_ticks.find("screen capture: ")));
  if (!r.start_steps.empty()) fmt::print("  cobrune's start: {}\n", r.start_steps);
  for (const std::string& line : r.silence_lines) fmt::print("  cobrune's log: {}\n", line);
  for (const std::string& line : r.encoder_lines) fmt::print("  cobrune's log: {}\n", line);
}

template <class F>
std::vector<double> each(const std::vector<Run>& runs, F f) {
  std::vector<double> v;
  for (const auto& r : runs) v.push_back(f(r));
  return v;
}

void print_summary(const char* condition, const std::vector<Run>& runs) {
  fmt::print("\n{}: medians (ranges) of {} runs; load {}\n", condition, runs.size(),
             median_range(each(runs, [](const Run& r) { return r.load; }), "", 1));
  fmt::print("  first frame after the start call: {}\n",
             median_range(each(runs, [](const Run& r) { return r.first_frame_ms; }), "ms", 0));
  fmt::print("  cobrune's frames dropped by the encoder as busy: {}\n",
             median_range(each(runs, [](const Run& r) { return double(r.encoder_dropped); }), "", 0));
  fmt::print("  cobrune's frames missed by the capture: {}\n",
             median_range(each(runs, [](const Run& r) { return double(r.capture_missed()); }), "", 0));
  for (auto [name, pick] : {std::pair{"cobrune", &Run::ours}, std::pair{"ffmpeg ", &Run::theirs}}) {
    fmt::print("  {}: frames {}, dropped {}, flashes lost {}, largest gap {}, CPU {} ({} a frame), peak RSS {}, holes mic {} sys {}\n",
               name, median_range(each(runs, [&](const Run& r) { return double((r.*pick).frames); }), "", 0),
               median_range(each(runs, [&](const Run& r) { return double((r.*pick).dropped()); }), "", 0),
               median_range(each(runs, [&](const Run& r) { return double((r.*pick).flashes.lost); }), "", 0),
               median_range(each(runs, [&](const Run& r) { return (r.*pick).largest_gap_ms; }), "ms", 1),
               median_range(each(runs, [&](const Run& r) { return (r.*pick).cpu_s; }), "s", 2),
               median_range(each(runs, [&](const Run& r) { return (r.*pick).cpu_ms_per_frame(); }), "ms", 2),
               median_range(each(runs, [&](const Run& r) { return (r.*pick).peak_mib; }), "MiB", 0),
               median_range(each(runs, [&](const Run& r) { return double((r.*pick).mic.holes); }), "", 0),
               median_range(each(runs, [&](const Run& r) { return double((r.*pick).sys.holes); }), "", 0));
  }
  fmt::print("  CPU a frame, cobrune/ffmpeg: {}\n", median_range(each(runs, [](const Run& r) {
               return r.ours.cpu_ms_per_frame() / std::max(r.theirs.cpu_ms_per_frame(), 1e-9);
             }), "", 2));
  fmt::print("  frames kept, cobrune/ffmpeg: {}\n", median_range(each(runs, [](const Run& r) {
               return double(r.ours.frames) / std::max(double(r.theirs.frames), 1.0);
             }), "", 2));
  fmt::print("  the players' leads over the one the flashes followed, the last minute's median: mic {}, sys {}\n",
             median_range(each(runs, [&](const Run& r) { return pivra::bench::median_lead_ms(r.mic_last_leads); }), "ms", 0),
             median_range(each(runs, [&](const Run& r) { return pivra::bench::median_lead_ms(r.sys_last_leads); }), "ms", 0));
  for (auto [name, pick] : {std::pair{"cobrune", &Run::ours}, std::pair{"ffmpeg ", &Run::theirs}}) {
    fmt::print("  {}: offset (each track against its own player) mic {}, sys {}; the last minute's mic {}, sys {}\n", name,
               median_range(each(runs, [&](const Run& r) { return (r.*pick).mic_offset_ms; }), "ms", 0),
               median_range(each(runs, [&](const Run& r) { return (r.*pick).sys_offset_ms; }), "ms", 0),
               median_range(each(runs, [&](const Run& r) { return (r.*pick).mic_last_offset_ms; }), "ms", 0),
               median_range(each(runs, [&](const Run& r) { return (r.*pick).sys_last_offset_ms; }), "ms", 0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kDesktopArg) == 0) run_desktop(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  // Before any thread starts: every thread of the process begins without it.
  if (!pivra::bench::raise_only_through_service_if_asked()) return 2;
  // The take's grab and movie run in a copy of this executable leading a
  // session of its own, as the application runs them (its right to raise
  // given up above, as here); with PIVRA_BENCH_GRAB_HERE set they run in this
  // process, as where that copy cannot start.
  if (!std::getenv("PIVRA_BENCH_GRAB_HERE")) {
    if (const auto recorded = pivra::live::screen_movie_entry(argc, argv)) return *recorded;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path work = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / fmt::format("pivra-live-bench-{}", ::getpid());
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    fmt::print(stderr, "needs DISPLAY and PULSE_SERVER (see the comment at the top)\n");
    return 2;
  }
  fs::create_directories(work);
  // The encoder's trial answers go to a cache of this run: the first take runs the trial, as on a new machine.
  fs::remove_all(work / "cache");
  ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);

  fmt::print("{} s takes, {} runs a condition\n", seconds, runs);
  if (auto cold = record_once(work, 3, Hog::none, false)) {
    fmt::print("first take on this machine (the codec trial runs): first frame {:.0f} ms after the start call, "
               "peak RSS {:.0f} MiB (load {:.1f})\n",
               cold->first_frame_ms, cold->ours.peak_mib, cold->load);
    for (const std::string& line : cold->encoder_lines) fmt::print("  cobrune's log: {}\n", line);
  }
  struct Condition {
    Hog hog;
    const char* name;
    const char* title;
    const char* summary;
  };
  constexpr Condition kConditions[] = {
      {Hog::none, "load", "at the machine's load", "at the machine's load"},
      {Hog::recorder_session, "hog-session",
       "with a CPU hog of one stress-ng worker per core started from the recorder's session (the peer in it too)",
       "with the CPU hog in the recorder's session"},
      {Hog::own_session, "hog-own", "with a CPU hog of one stress-ng worker per core in a session of its own",
       "with the CPU hog in its own session"},
  };
  const std::string wanted = argc > 4 ? fmt::format(",{},", argv[4]) : std::string(",load,hog-session,hog-own,");
  for (const Condition& condition : kConditions) {
    if (wanted.find(fmt::format(",{},", condition.name)) == std::string::npos) continue;
    std::vector<Run> done;
    fmt::print("\n{}\n", condition.title);
    for (int i = 0; i < runs; ++i) {
      auto r = record_once(work, seconds, condition.hog, true);
      for (int again = 0; !r && r.error() == Failure::desktop && again < 2; ++again) {
        r = record_once(work, seconds, condition.hog, true);
      }
      if (!r) return 1;
      print_run(i + 1, *r);
      done.push_back(*r);
      std::fflush(stdout);
    }
    print_summary(condition.summary, done);
    std::fflush(stdout);
  }
  if (argc <= 3) fs::remove_all(work);
  return 0;
}
