// The whole recorder: a moving 1920x1080 desktop with a white flash and a
// beep every 2 s, recorded through the live session (display, microphone,
// system audio) while `ffmpeg -f x11grab ... -f pulse ...` records the same
// tracks side by side. Reports, for both: frames and dropped frames, the
// largest frame gap after the first frame, the audio/video offset of the
// first and last flash, CPU seconds (all threads), peak memory and bytes per
// second. Needs DISPLAY (1920x1080), PULSE_SERVER with the sinks "cobrune_test"
// (default output) and "cobrune_mic" (whose monitor is the default input), as
// scripts/test sets them up, and ffmpeg, ffprobe and pacat.
//   build/bench/live_recording_bench [seconds, default 60] [work folder]
// The fake camera cannot be chosen through the live session's request, so
// neither side records a camera.

#include <fmt/format.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "record/live/live_session.h"

// Last: its macros (KeyPress, None, ...) would clash with the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFlashEveryMs = 2000;
constexpr int kFlashMs = 100;
constexpr int kRate = 48000;

pid_t spawn(const std::vector<std::string>& argv, int stdin_fd = -1, int stdout_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string output_of(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = spawn(argv, -1, fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return out;
}

double cpu_seconds(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::uint64_t peak_kib_of_self() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// The moving desktop, in a child process: a full-screen window with a
// sweeping bar, white for 100 ms every 2 s, and at the same moment a 1 kHz
// beep played to both sinks.
[[noreturn]] void run_desktop(int seconds) {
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
  int pipes[2][2];
  pid_t players[2];
  const char* sinks[2] = {"cobrune_test", "cobrune_mic"};
  for (int i = 0; i < 2; ++i) {
    if (::pipe2(pipes[i], O_CLOEXEC) != 0) std::_Exit(2);  // each player holds only its own end
    players[i] = spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                        "--latency-msec=10", std::string("--device=") + sinks[i]},
                       pipes[i][0]);
    ::close(pipes[i][0]);
  }
  const auto t0 = Clock::now();
  std::uint64_t frames_out = 0;  // audio frames written so far
  std::vector<std::int16_t> audio;
  for (int frame = 0;; ++frame) {
    const auto now = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count();
    if (ms > seconds * 1000) break;
    const bool flash = ms % kFlashEveryMs < kFlashMs && ms >= 1000;
    XSetForeground(dpy, gc, flash ? WhitePixel(dpy, screen) : BlackPixel(dpy, screen));
    XFillRectangle(dpy, win, gc, 0, 0, w, h);
    if (!flash) {
      XSetForeground(dpy, gc, 0x3366cc);
      XFillRectangle(dpy, win, gc, (frame * 12) % w, 0, 160, h);
      XFillRectangle(dpy, win, gc, 0, (frame * 7) % h, w, 90);
    }
    XSync(dpy, False);
    // Audio up to now + 10 ms: silence, or the tone while flashing.
    const auto due = std::uint64_t((std::chrono::duration<double>(now - t0).count() + 0.01) * kRate);
    audio.clear();
    for (; frames_out < due; ++frames_out) {
      const std::uint64_t at_ms = frames_out * 1000 / kRate;
      const bool beep = at_ms % kFlashEveryMs < kFlashMs && at_ms >= 1000;
      const auto v = beep ? std::int16_t(20000 * std::sin(2 * M_PI * 1000.0 * double(frames_out) / kRate)) : 0;
      audio.push_back(std::int16_t(v));
      audio.push_back(std::int16_t(v));
    }
    for (auto& p : pipes) (void)!::write(p[1], audio.data(), audio.size() * 2);
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(std::int64_t(frame + 1) * 16'667));
  }
  for (int i = 0; i < 2; ++i) {
    ::close(pipes[i][1]);
    ::waitpid(players[i], nullptr, 0);
  }
  XCloseDisplay(dpy);
  std::_Exit(0);
}

// Frame times (s) of a movie's first video stream.
std::vector<double> frame_times(const fs::path& movie) {
  std::vector<double> out;
  std::istringstream in(output_of({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "frame=pts_time", "-of", "csv=p=0", movie.string()}));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line != "N/A") out.push_back(std::stod(line));
  }
  return out;
}

// Times (s, of the movie's frames) at which the picture turns white.
std::vector<double> flash_onsets(const fs::path& movie, const std::vector<double>& times) {
  const std::string gray =
      output_of({"ffmpeg", "-v", "error", "-i", movie.string(), "-map", "0:v:0", "-vf", "scale=8:4,format=gray",
                 "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
  std::vector<double> out;
  bool white = false;
  for (std::size_t i = 0; i * 32 + 32 <= gray.size() && i < times.size(); ++i) {
    int sum = 0;
    for (int k = 0; k < 32; ++k) sum += static_cast<unsigned char>(gray[i * 32 + k]);
    const bool now_white = sum / 32 > 200;
    if (now_white && !white) out.push_back(times[i]);
    white = now_white;
  }
  return out;
}

// Sample positions (s from the track's first sample) where a beep starts.
std::vector<double> beep_onsets(const fs::path& file, const std::string& stream) {
  const std::string pcm = output_of({"ffmpeg", "-v", "error", "-i", file.string(), "-map", stream, "-ac", "1", "-ar",
                                     std::to_string(kRate), "-f", "s16le", "-"});
  std::vector<double> out;
  std::size_t quiet = kRate;
  for (std::size_t i = 0; i + 2 <= pcm.size(); i += 2) {
    std::int16_t v;
    std::memcpy(&v, pcm.data() + i, 2);
    if (std::abs(int(v)) > 6000) {
      if (quiet >= std::size_t(kRate / 2)) out.push_back(double(i / 2) / kRate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

double stream_start(const fs::path& file, const std::string& select) {
  const std::string s = output_of({"ffprobe", "-v", "error", "-select_streams", select, "-show_entries",
                                   "stream=start_time", "-of", "csv=p=0", file.string()});
  return s.empty() || s.rfind("N/A", 0) == 0 ? 0.0 : std::stod(s);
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

struct Figures {
  std::size_t frames = 0;
  std::size_t expected = 0;
  double largest_gap_ms = 0;
  std::vector<std::pair<std::string, std::pair<double, double>>> offsets_ms;  // track: first, last flash
  double cpu_s = 0;
  double peak_mib = 0;
  double bytes_per_s = 0;
};

void frame_figures(Figures& f, const std::vector<double>& times) {
  f.frames = times.size();
  if (times.size() < 2) return;
  f.expected = std::size_t(std::llround((times.back() - times.front()) * 60)) + 1;
  for (std::size_t i = 2; i < times.size(); ++i) f.largest_gap_ms = std::max(f.largest_gap_ms, (times[i] - times[i - 1]) * 1000);
}

// Offsets (ms) of the first and last flash that has a beep within 300 ms.
std::pair<double, double> offsets(const std::vector<double>& flashes, const std::vector<double>& beeps) {
  std::vector<double> found;
  for (double v : flashes) {
    for (double a : beeps) {
      if (std::abs(a - v) < 0.3) {
        found.push_back((a - v) * 1000);
        break;
      }
    }
  }
  if (found.empty()) return {NAN, NAN};
  return {found.front(), found.back()};
}

void print(const char* name, const Figures& f) {
  fmt::print("{}: frames {} of {} expected (dropped {}), largest gap {:.1f} ms, CPU {:.2f} s, peak {:.0f} MiB, {:.0f} kB/s\n",
             name, f.frames, f.expected, f.expected > f.frames ? f.expected - f.frames : 0, f.largest_gap_ms, f.cpu_s,
             f.peak_mib, f.bytes_per_s / 1000);
  for (const auto& [track, o] : f.offsets_ms) {
    fmt::print("  {} audio - picture: first flash {:+.1f} ms, last flash {:+.1f} ms\n", track, o.first, o.second);
  }
}

std::uint64_t tree_bytes(const fs::path& p) {
  std::uint64_t total = 0;
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
  for (const auto& e : fs::recursive_directory_iterator(p, ec)) {
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / fmt::format("pivra-live-bench-{}", ::getpid());
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    fmt::print(stderr, "needs DISPLAY and PULSE_SERVER (see the comment at the top)\n");
    return 2;
  }
  fs::create_directories(work);
  const fs::path bundle = work / "bench.cobrune";
  const fs::path peer = work / "ffmpeg.mkv";
  fs::remove_all(bundle);
  fs::remove(peer);

  const pid_t desktop = ::fork();
  if (desktop == 0) run_desktop(seconds + 4);
  std::this_thread::sleep_for(500ms);

  // The peer: the same screen and both sound tracks, encoded as it goes.
  int ffmpeg_in[2];
  if (::pipe2(ffmpeg_in, O_CLOEXEC) != 0) return 2;
  const pid_t ffmpeg = spawn({"ffmpeg", "-v", "error", "-y", "-thread_queue_size", "1024", "-f", "x11grab",
                              "-framerate", "60", "-video_size", "1920x1080", "-i", display, "-thread_queue_size",
                              "1024", "-f", "pulse", "-i", "cobrune_mic.monitor", "-thread_queue_size", "1024", "-f",
                              "pulse", "-i", "cobrune_test.monitor", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
                              "-t", std::to_string(seconds), peer.string()},
                             ffmpeg_in[0]);
  ::close(ffmpeg_in[0]);

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  pivra::live::LiveRequest request;
  request.bundle = bundle;
  request.mic = true;
  request.sys_audio = true;
  auto session = pivra::live::LiveSession::start(std::move(request));
  if (!session) {
    fmt::print(stderr, "live session: {}\n", session.error());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto telemetry = session->telemetry();
  auto outcome = session->stop();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  if (!outcome) {
    fmt::print(stderr, "live session: {}\n", outcome.error().message());
    return 1;
  }
  rusage peer_usage{};
  int status = 0;
  ::wait4(ffmpeg, &status, 0, &peer_usage);
  ::close(ffmpeg_in[1]);
  ::kill(desktop, SIGTERM);
  ::waitpid(desktop, nullptr, 0);

  Figures ours;
  const fs::path db = bundle / "events.sqlite";
  const auto video_ns = column(db, "SELECT t_ns FROM video_samples WHERE track = 'screen' ORDER BY idx");
  std::vector<double> times;
  for (auto t : video_ns) times.push_back(double(t - video_ns.front()) / 1e9);
  frame_figures(ours, times);
  const auto movie_times = frame_times(bundle / "screen.mov");
  const auto flashes = flash_onsets(bundle / "screen.mov", movie_times);
  const double first_frame_s = video_ns.empty() ? 0 : double(video_ns.front()) / 1e9;
  for (auto [file, track] : {std::pair{"audio_mic.wav", "mic"}, std::pair{"audio_sys.wav", "sys"}}) {
    const auto start = column(db, fmt::format("SELECT t_ns FROM audio_samples WHERE track = '{}' ORDER BY t_ns LIMIT 1", track));
    if (start.empty()) continue;
    std::vector<double> beeps = beep_onsets(bundle / file, "0:a:0");
    for (double& b : beeps) b += double(start.front()) / 1e9 - first_frame_s;  // onto the movie's time
    ours.offsets_ms.push_back({file, offsets(flashes, beeps)});
  }
  ours.cpu_s = cpu_seconds(after) - cpu_seconds(before);
  ours.peak_mib = double(peak_kib_of_self()) / 1024;
  ours.bytes_per_s = double(tree_bytes(bundle)) / std::max(1.0, double(outcome->duration.count()) / 1000);

  Figures theirs;
  const auto peer_times = frame_times(peer);
  frame_figures(theirs, peer_times);
  const auto peer_flashes = flash_onsets(peer, peer_times);
  for (auto [stream, select, name] : {std::tuple{"0:a:0", "a:0", "mic"}, std::tuple{"0:a:1", "a:1", "sys"}}) {
    std::vector<double> beeps = beep_onsets(peer, stream);
    for (double& b : beeps) b += stream_start(peer, select);
    theirs.offsets_ms.push_back({name, offsets(peer_flashes, beeps)});
  }
  theirs.cpu_s = cpu_seconds(peer_usage);
  theirs.peak_mib = double(peer_usage.ru_maxrss) / 1024;
  theirs.bytes_per_s = double(tree_bytes(peer)) / std::max(1, seconds);

  double load[3] = {};
  ::getloadavg(load, 3);
  fmt::print("{} s take; load averages {:.2f} {:.2f} {:.2f}; codec of screen.mov chosen before the stream\n", seconds,
             load[0], load[1], load[2]);
  fmt::print("live telemetry at stop: {} frames, fps {:.1f}, audio silence inserted {} ms in {} runs, resampled {} ms\n",
             telemetry.frames, telemetry.fps, telemetry.audio_inserted_ms, telemetry.audio_silence_runs,
             telemetry.audio_resampled_ms);
  print("cobrune", ours);
  print("ffmpeg ", theirs);
  fmt::print("CPU ratio cobrune/ffmpeg {:.2f}\n", ours.cpu_s / std::max(theirs.cpu_s, 1e-9));
  if (argc <= 2) fs::remove_all(work);
  return 0;
}
