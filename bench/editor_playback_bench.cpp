// The editor playing a 1080p60 take: a generated 22-s 1920x1080 60-fps
// screen movie (a moving pattern, every frame its own, 100 ms of white every
// 2 s) with its system sound (a 40-ms beep as each white starts, so the
// take's own picture-to-sound offset is 0), a camera track shown as the
// bubble, a zoom and a wallpaper background, open in the editor window on
// the X server of DISPLAY and played for 20 s on the sound server. Per run:
// distinct screen frames presented a second (target >= 58), the longest gap
// between two (target < 50 ms), the picture-to-sound offset at the white
// frames (the moment the window was handed the white frame against the
// moment the sound device played the beep, by its played position; target
// within 20 ms), CPU of all threads and children (target <= 0.5x Shotcut's),
// the resident memory of the process and its children. Where the time of a
// frame goes: the CPU of each kind of thread and of the decoding children,
// and, timed in the process on the same frames, a decoded frame taken into
// a window image, the stage's element tree with its composed picture,
// a tick, the window's damage-limited frame against its whole repaint, and
// the keystroke overlay drawn and kept.
//
// Seen and heard from outside, as a user meets it, for ours and each peer:
// the picture's region grabbed from the X server at 60 frames a second
// together with the sound server's monitor in one grab (ffmpeg's x11grab and
// pulse inputs), with reference marks inside the grab (a patch turned white
// as the sound device plays a beep: the two streams of a grab drift apart
// from one grab to the next), read back for distinct pictures a second (a
// crop of the picture hashed), the longest still and the picture against the
// sound at the white frames (the take's own offset is 0); of Shotcut, whose
// player sits among panels, the whole window is grabbed and the picture
// found in it where the grab turns white at the flashes. Ours also across
// a cut after each run: 2 s cut out between two flashes, the time the
// picture and the sound lose there (flash to flash, beep to beep, against
// the edit's 2 s) and the longest still around it.
//
// Before Play ours waits, paused, until the playback is kept ready at the
// playhead (as a user's editor is once the playhead settles; the run says
// whether it was), is played with the Space key through the X server, and
// reports the wait from the key to the first frame handed to the window with
// the playhead moved and to that frame's first paint on the screen (XDamage
// over the stage's picture, read by a realtime thread of the bench's own, as
// ffplay's first paint is read), and of that frame its moment on the sound's
// clock and when the window's presenter first put a picture after it (read
// by another realtime thread of the bench's own): the moving frame is the
// first the play's streams handed over, not the picture left on the stage
// from before Play. With PIVRA_BENCH_SEEK_PLAY_MS=N ours instead
// stands settled at 5 s, seeks to the start and plays N ms after the seek
// (a Play that comes before the playhead has settled), and reports the wait
// from the seek as well; ffplay, paused, is then seeked ahead with its Right
// key first, and the wait from that key to its first paint is reported (its
// picture after its own seek), before it is seeked back and played;
// PIVRA_BENCH_SEEK_AFTER_MOVE=1 moves ours just before that seek, as a drag
// ends, so that its Play finds nothing kept ready. With
// PIVRA_BENCH_DRAG_PLAY_MS=N ours stands settled at 5 s, its playhead is
// dragged along the ruler to the start through the X server (pressed where
// it stands, moved a step every 16 ms for 320 ms, let go at the start) and
// played N ms after the release, and the wait from the release is reported
// in place of the seek's; ffplay is seeked as above. PIVRA_BENCH_KEYS_PLAY_MS=N
// does the same with the Left key held for a second in place of the drag
// (the X server's auto-repeat stepping the playhead back a frame a repeat).
//
// Beside it, playing the same movie with its sound for 20 s: Shotcut (Space
// in its player) and `ffplay -autoexit`: window paints a second and the
// longest gap between them (XDamage), CPU of the process and RSS, and the
// same outside figures; of ffplay, played again from its pause, the wait
// from the key to its first paint. Three runs each,
// medians and ranges, the load average at each: at the machine's load, then
// with a CPU hog of one stress-ng worker per core started from the bench's
// own session, where the editor and both peers run too (with the kernel's
// autogroup the hog then takes its CPU from them, as a build started from the
// same terminal would).
//
// Over the longest gap it says how long the sound server's threads, the X
// server, the UI thread and the frames' readers waited to run (schedstat,
// read by the bench's realtime sampler), and at each condition the kernel's
// autogroups of the bench, the hog and both servers.
//
// Run from the build folder with the X and sound servers of scripts/test,
// each in a session of its own as on a desktop (../bench/desktop_rig.sh
// bench/editor_playback_bench ...: an X server in the bench's session is
// starved by the same-session hog, and every player with it):
// bench/editor_playback_bench [work folder] [conditions], where conditions
// names "load", "hog" or both joined by a comma (both by default);
// PIVRA_BENCH_SIDE=ours leaves the peers out, PIVRA_BENCH_SIDE=ffplay keeps
// ffplay alone beside ours (where Shotcut shows no window);
// PIVRA_BENCH_RAISE_POOL=1 raises the background pool's threads ("pivra-bg") as
// they appear, as the UI thread is raised (a trial: it did not shorten the
// gaps; the UI thread's futex waits were on Qt's own pool and X reader);
// PIVRA_BENCH_TOOLKIT_ORDINARY=1 leaves those two at the ordinary value, as
// before the application raised them (bench/editor_window.h);
// PIVRA_BENCH_RAISE_THROUGH_SERVICE=1 gives up setting nice values, so that
// the editor's threads are raised only through RealtimeKit, as an
// unprivileged user's are (run it through bench/realtimekit_rig.sh);
// PIVRA_BENCH_VERBOSE=1 writes the editor's log lines to stderr as they come (the starts of the streams, timed);
// PIVRA_BENCH_HOG_WORKERS=N gives the hog N workers in place of one a core
// (a same-session hog at a load a quiet machine does not have); PIVRA_BENCH_SOUND_TRACE=1 prints
// the leaps of the sound's played position over the first 5 s of each run.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <fmt/format.h>

#include "editor_project.h"
#include "editor_window.h"
#include "median_range.h"
#include "raise_through_service.h"
#include "x_desktop.h"
#include "x_server.h"
#include "base/child_process.h"
#include "base/diag.h"
#include "base/large_buffer.h"
#include "base/thread_raise/thread_raise.h"
#include "export/testing/zoomed_card.h"
#include "gui/frame_presenter.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "model/project/project.h"
#include "render/keystroke_draw.h"
#include "store/events_db.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/timeline_math.h"
#include "ui/windows/testing/av_grab.h"
#include "ui/preview/play_decoder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra;
using bench::Clock;

constexpr int kRuns = 3;
constexpr int kFps = 60;
constexpr std::uint64_t kLengthMs = 22'000, kPlayMs = 20'000, kFirstFrameMs = 100, kFlashEveryMs = 2000;
// White for 100 ms: a player that passes frames over still shows the flash.
constexpr int kFlashFrames = 6;

// ---------------------------------------------------------------- the take

std::optional<fs::path> make_project(const fs::path& dir) {
  const fs::path bundle = dir / "Playback.cobrune";
  if (fs::exists(bundle / "edit.json") && fs::exists(dir / "take.mov")) return bundle;
  fs::create_directories(bundle);
  std::printf("making %s ...\n", bundle.c_str());
  const std::string d = std::to_string(kLengthMs / 1000);
  const bool made =
      bench::run_quiet({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        fmt::format("testsrc2=size=1920x1080:rate={}:duration={},drawbox=color=white:t=fill:"
                                    "enable='lt(mod(n,{}),{})'",
                                    kFps, d, kFps * kFlashEveryMs / 1000, kFlashFrames),
                        "-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", "-f", "mov",
                        (bundle / "screen.mov").string()}) &&
      bench::run_quiet({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        fmt::format("aevalsrc='if(lt(mod(t,2),0.04),0.7*sin(2*PI*1000*t),0)':s=48000:d={}", d), "-ac",
                        "2", "-c:a", "pcm_s16le", (bundle / "audio_sys.wav").string()}) &&
      bench::run_quiet({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        fmt::format("testsrc=size=1280x720:rate=30:duration={}", d), "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", "-f", "mov", (bundle / "camera.mov").string()}) &&
      bench::write_screen_bundle(bundle, kLengthMs, kFps, true) &&
      // The peers play the movie with its sound.
      bench::run_quiet({"ffmpeg", "-v", "error", "-y", "-i", (bundle / "screen.mov").string(), "-i",
                        (bundle / "audio_sys.wav").string(), "-map", "0:v", "-map", "1:a", "-c", "copy",
                        (dir / "take.mov").string()});
  if (!made) return std::nullopt;
  // The sound and the camera start with the first frame, as a take's do.
  store::SessionManifest m;
  m.canvas = {1920, 1080};
  m.capture_rect = {0, 0, 1920, 1080};
  m.tracks = {{store::TrackKind::screen, "screen.mov"},
              {store::TrackKind::system_audio, "audio_sys.wav"},
              {store::TrackKind::camera, "camera.mov"}};
  auto text = m.serialize();
  if (!text || !base::replace_file(bundle / "session.json", *text)) return std::nullopt;
  {
    auto w = store::EventWriter::create(bundle);
    if (!w) return std::nullopt;
    for (std::uint64_t i = 0; i < kLengthMs * 30 / 1000; ++i)
      (void)w->append_video_sample(store::TrackKind::camera, i, (kFirstFrameMs + i * 1000 / 30) * 1'000'000);
    (void)w->append_audio_sample(store::TrackKind::system_audio, kFirstFrameMs * 1'000'000,
                                 std::uint32_t(kLengthMs * 48), 48000, 2);
    (void)w->flush();
    (void)w->checkpoint();
  }
  auto p = project::Project::open(bundle);
  if (!p) return std::nullopt;
  project::EditDecision& e = p->edit;
  e.auto_zoom = false;
  e.view.media_epoch_ms = kFirstFrameMs;
  render_export::testing::set_on_a_wallpaper_card(e);
  e.camera_enabled = true;
  e.zooms = {project::ZoomSegment{1, 5000, 12'000, 600, 600, {0.3, 0.4}, 1.8, true, true}};
  project::TimelineClip whole;
  whole.id = 1;
  whole.end_ms = kLengthMs;
  e.clips = {whole};
  if (!p->save_edit()) return std::nullopt;
  return bundle;
}

// ---------------------------------------------------------------- figures

// Seen and heard from outside.
struct Seen {
  double fps = 0, still_ms = 0, offset_ms = NAN, marks_spread_ms = 0;
  std::size_t flashes = 0;
};

// Seen and heard from outside across a cut: the time the picture and the
// sound lost there (flash to flash and beep to beep against the edit's) and
// the longest still around it.
struct AcrossCut {
  double picture_lost_ms = NAN, sound_lost_ms = NAN, still_ms = 0;
};

struct Played {
  double fps = 0, longest_gap_ms = 0, offset_ms = 0, cpu_s = 0, rss_mb = 0;
  double pss_mb = NAN;  // ours: the shared pages counted once among the process and its children
  std::optional<Seen> seen;
  std::optional<AcrossCut> cut;  // ours
  double handed_spread_ms = 0;   // ours: 95 % of frames handed over within it of their steady moment
  // Ours: from Play to the first frame with the playhead moved; a peer
  // played again from its pause: from the key to its first paint.
  double start_ms = 0;
  // Ours: from Play to that frame's first paint on the screen (XDamage over
  // the stage's picture), as ffplay's start is read.
  double on_screen_ms = NAN;
  // Ours with PIVRA_BENCH_SEEK_PLAY_MS: from the seek to the first frame
  // with the playhead moved; ffplay: from its seek key to its first paint.
  double seek_ms = 0;
  std::string load;
  std::map<std::string, double> cpu_by_thread;  // ours: by kind of thread, and the decoders
  std::map<std::string, double> wait_by_thread;  // ours: the time each kind waited to run
};

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// RSS of a process in MB (VmRSS), 0 when it is gone.
double rss_mb(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// PSS of a process in MB (its smaps_rollup): each page shared with others
// counted by its share, so that the sum over the process and its decoding
// children, which map the same executable and libraries, counts them once.
double pss_mb(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4)) / 1024.0;
  return 0;
}

// The processes this one started that still run.
std::vector<pid_t> children() {
  std::vector<pid_t> out;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", getpid()))) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

// CPU seconds of this process's threads by kind ("pivra-..." by name, Qt's,
// the rest as "other"); into `waits`, the seconds they waited to run on a
// core's queue (schedstat).
std::map<std::string, double> thread_cpu(std::map<std::string, double>* waits = nullptr) {
  std::map<std::string, double> out;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", getpid()))) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    const pid_t tid = std::stoi(task.path().filename().string());
    std::string kind = tid == getpid() ? "UI thread" : name;
    if (kind.rfind("Qt", 0) == 0 || kind.rfind("QXcb", 0) == 0) kind = "Qt threads";
    else if (kind.rfind("llvmpipe", 0) == 0) kind = "llvmpipe";
    else if (kind.rfind("bench-", 0) == 0) kind = "the bench's own (sampler, marks' sound)";
    else if (kind == "Thread (pooled)") kind = "Qt's thread pool";
    else if (kind == "threaded-ml") kind = "sound server clients (threaded-ml)";
    else if (kind != "UI thread" && kind.rfind("pivra-", 0) != 0) kind = "unnamed (" + kind + ")";
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // A thread that ended since the folder was listed has no stat to read.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    unsigned long long t = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
      if (i == 14 || i == 15) t += std::stoull(f);
    out[kind] += double(t) / double(sysconf(_SC_CLK_TCK));
    unsigned long long run_ns = 0, wait_ns = 0;
    if (waits && std::ifstream(task.path() / "schedstat") >> run_ns >> wait_ns) (*waits)[kind] += double(wait_ns) / 1e9;
  }
  return out;
}

// CPU seconds of every thread of this process, those that ended among them.
double self_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The nanoseconds thread `tid` of process `pid` has run and has waited on a core's queue so far (schedstat), 0 when gone.
std::pair<std::uint64_t, std::uint64_t> ran_and_waited_ns(pid_t pid, pid_t tid) {
  unsigned long long run_ns = 0, wait_ns = 0;
  std::ifstream(fmt::format("/proc/{}/task/{}/schedstat", pid, tid)) >> run_ns >> wait_ns;
  return {run_ns, wait_ns};
}
std::uint64_t waited_ns(pid_t pid, pid_t tid) { return ran_and_waited_ns(pid, tid).second; }

// The process at the other end of a connection to the Unix socket `path` (SO_PEERCRED).
std::optional<pid_t> peer_of(const std::string& path) {
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(at.sun_path)) return std::nullopt;
  std::copy(path.begin(), path.end(), at.sun_path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<pid_t> out;
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0 &&
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
    out = peer.pid;
  close(fd);
  return out;
}

// The sound server's process, by the socket PULSE_SERVER names.
std::optional<pid_t> sound_server_pid() {
  const char* server = std::getenv("PULSE_SERVER");
  if (!server || std::string_view(server).rfind("unix:", 0) != 0) return std::nullopt;
  return peer_of(server + 5);
}

// The X server's process, by the socket of DISPLAY (":N").
std::optional<pid_t> x_server_pid() {
  const char* display = std::getenv("DISPLAY");
  if (!display || display[0] != ':') return std::nullopt;
  const std::string number(display + 1, std::strcspn(display + 1, "."));
  return peer_of("/tmp/.X11-unix/X" + number);
}

// A process's autogroup ("/autogroup-N nice K"), where the kernel keeps them.
std::string autogroup_of(pid_t pid) {
  std::string line;
  std::getline(std::ifstream(fmt::format("/proc/{}/autogroup", pid)), line);
  return line.empty() ? "none" : line;
}

// How a process's threads are scheduled: each one's name, policy and nice value or priority.
std::string thread_scheduling(pid_t pid) {
  std::string out;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid))) {
    const pid_t tid = std::stoi(task.path().filename().string());
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    sched_getparam(tid, &param);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    out += fmt::format("{}{} {}", out.empty() ? "" : ", ", name,
                       policy == SCHED_RR     ? fmt::format("SCHED_RR {}", param.sched_priority)
                       : policy == SCHED_FIFO ? fmt::format("SCHED_FIFO {}", param.sched_priority)
                                              : fmt::format("nice {}", nice));
  }
  return out;
}

// The wait to run (schedstat) of the threads a played frame and its clock depend on, read together.
struct Waits {
  Clock::time_point at;
  std::uint64_t server_ns = 0, server_others_ns = 0, x_ns = 0, ui_ns = 0, ui_ran_ns = 0, read_ns = 0, stage_ns = 0;
  std::string ui_in;  // the system call the UI thread was in, "running", or "" where unread
  std::string others_in;  // where the threads the UI thread may wait on were: "pivra-stage running", ...
};

// The system call thread `tid` of this process is in (/proc's syscall: its number), or "running".
std::string in_syscall(pid_t tid) {
  std::string first;
  std::ifstream(fmt::format("/proc/self/task/{}/syscall", tid)) >> first;
  if (first.empty() || first == "running" || first == "-1") return first;
  static const std::map<std::string, std::string> names{
      {"0", "read"},          {"7", "poll"},           {"23", "select"},   {"35", "nanosleep"},
      {"45", "recvfrom"},     {"47", "recvmsg"},       {"202", "futex"},   {"230", "clock_nanosleep"},
      {"232", "epoll_wait"},  {"271", "ppoll"},        {"281", "epoll_pwait"}, {"1", "write"},
      {"20", "writev"},       {"46", "sendmsg"},       {"44", "sendto"},   {"16", "ioctl"}};
  const auto it = names.find(first);
  return it == names.end() ? "syscall " + first : it->second;
}

// One presentation: when the window was handed a new screen frame, and its time.
struct Shown {
  Clock::time_point at;
  std::uint64_t frame_ms = 0;
  std::uint64_t playhead_ms = 0;
  std::uint64_t restarts = 0;  // screen streams started again ahead so far
  std::optional<Clock::time_point> next_due;  // when the tick planned to hand over the next frame
  std::optional<Clock::time_point> due;  // the frame's own moment on the sound's clock, where the presenter puts it
};

// What a thread beside the UI thread reads while the editor plays: the
// sound's played position every few milliseconds (the moment a beep is heard
// is found between two readings), the resident memory and the decoders' CPU
// every 100 ms. The UI thread itself sleeps until its own events come, as
// the app's does: a loop that polled would be counted as the editor's CPU.
class Sampler {
 public:
  Sampler() : thread_([this] { run(); }) {}
  ~Sampler() { stop(); }
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  // The sound the editor plays now, and where in the source it started
  // (from the UI thread, at each look: a new start hands over a new clock).
  void follow(const std::shared_ptr<preview::AudioClock>& clock, double source_ms) {
    std::lock_guard lock(mutex_);
    if (clock == clock_ && source_ms == source_ms_) return;
    clock_ = clock, source_ms_ = source_ms;
  }
  // A child of the bench's own (the grab) that is not the editor's.
  void leave_out(pid_t pid) { left_out_.store(pid); }
  // Stops it; its readings are then the caller's.
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::pair<Clock::time_point, double>> sound;  // the device's played position (source ms)
  // With each reading of it, what the sound server's main thread (which
  // hands the server's requests and reports to its clients), the UI thread
  // and the frames' readers had waited to run so far.
  std::vector<Waits> waits;
  std::map<pid_t, double> child_cpu;
  double peak_rss = 0, peak_pss = 0;
  double own_cpu_s = 0;  // the sampler's, left out of the editor's

 private:
  void run() {
    pthread_setname_np(pthread_self(), "bench-sampler");
    // The instrument: at the ordinary value beside a same-session hog its
    // readings came 100-200 ms apart, and the sound's played position read
    // as standing still over the picture's gaps while the sound played on.
    base::make_current_thread_realtime();
    auto next_memory = Clock::now();
    const std::optional<pid_t> server = sound_server_pid(), x_server = x_server_pid();
    std::map<pid_t, std::uint64_t> readers;  // "pivra-play-read" threads and their waits so far (kept once ended)
    std::map<pid_t, std::uint64_t> stages;   // "pivra-stage" threads (the picture composed ahead), the same
    std::map<pid_t, std::string> lockers;     // threads that share a lock with the UI thread, by name
    // PIVRA_BENCH_RAISE_POOL=1: the background pool's threads raised as the UI thread is (a trial of
    // whether the UI thread's waits on a lock they hold reach the picture).
    const bool raise_pool = std::getenv("PIVRA_BENCH_RAISE_POOL") != nullptr;
    std::vector<pid_t> server_others;  // the sound server's other threads (its sinks' own)
    if (server)
      for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", *server)))
        if (const pid_t tid = std::stoi(task.path().filename().string()); tid != *server) server_others.push_back(tid);
    while (!stop_.load()) {
      std::shared_ptr<preview::AudioClock> clock;
      double source_ms = 0;
      {
        std::lock_guard lock(mutex_);
        clock = clock_, source_ms = source_ms_;
      }
      if (clock) {
        const auto r = clock->read();
        if (r.played_ms) {
          sound.push_back({Clock::now(), source_ms + *r.played_ms});
          Waits w;
          w.at = sound.back().first;
          if (server) w.server_ns = waited_ns(*server, *server);
          for (pid_t tid : server_others) w.server_others_ns += waited_ns(*server, tid);
          if (x_server) w.x_ns = waited_ns(*x_server, *x_server);
          std::tie(w.ui_ran_ns, w.ui_ns) = ran_and_waited_ns(getpid(), getpid());
          w.ui_in = in_syscall(getpid());
          if (w.ui_in == "futex")
            for (const auto& [tid, name] : lockers)
              if (const std::string at = in_syscall(tid); at == "running") w.others_in += name + " running; ";
          for (auto& [tid, ns] : readers) {
            ns = std::max(ns, waited_ns(getpid(), tid));
            w.read_ns += ns;
          }
          for (auto& [tid, ns] : stages) {
            ns = std::max(ns, waited_ns(getpid(), tid));
            w.stage_ns += ns;
          }
          waits.push_back(w);
        }
      }
      if (Clock::now() >= next_memory) {
        next_memory += 100ms;
        for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", getpid()))) {
          std::string name;
          std::getline(std::ifstream(task.path() / "comm"), name);
          const pid_t tid = std::stoi(task.path().filename().string());
          if (name == "pivra-play-read") readers.try_emplace(tid, 0);
          if (name == "pivra-stage") stages.try_emplace(tid, 0);
          if (name == "pivra-stage" || name == "pivra-present" || name == "threaded-ml" || name == "pivra-play-read" ||
              name == "pivra-play-snd" || name == "pivra-bg" || name == "Thread (pooled)" || name == "QXcbEventQueue")
            if (lockers.try_emplace(tid, name).second && raise_pool && name == "pivra-bg") base::raise_thread(tid);
        }
        double rss = rss_mb(getpid()), pss = pss_mb(getpid());
        for (pid_t c : children()) {
          if (c == left_out_.load()) continue;
          rss += rss_mb(c);
          pss += pss_mb(c);
          child_cpu[c] = std::max(child_cpu[c], bench::process_cpu_seconds(c));
        }
        peak_rss = std::max(peak_rss, rss);
        peak_pss = std::max(peak_pss, pss);
      }
      std::this_thread::sleep_for(2ms);
    }
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    own_cpu_s = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }
  std::mutex mutex_;
  std::shared_ptr<preview::AudioClock> clock_;
  double source_ms_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> left_out_{-1};
  std::thread thread_;
};

// The moments a window was drawn into over one point of the screen, read
// from the X server (XDamage) by a realtime thread of the bench's own: when
// a picture changed on the screen as a user sees it, by one instrument for
// ours and for ffplay (read by the UI thread beside a same-session hog, a
// paint would count as late as that thread's own wait to run).
class PaintWatch {
 public:
  PaintWatch() : thread_([this] { run(); }) {}
  ~PaintWatch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;
  // From now on the paints of `window` over screen point (x, y), those
  // before forgotten; returns once the server reports them.
  void watch(std::uint64_t window, int x, int y) {
    std::unique_lock lock(mutex_);
    asked_ = {window, x, y, ++generation_};
    paints_.clear();
    changed_.wait(lock, [&] { return watching_ == generation_ || stop_; });
  }
  // The first paint over the point at or after `after`, waited for until `deadline`.
  std::optional<Clock::time_point> first_after(Clock::time_point after, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> out;
    changed_.wait_until(lock, deadline, [&] {
      const auto it = std::find_if(paints_.begin(), paints_.end(), [&](Clock::time_point t) { return t >= after; });
      if (it != paints_.end()) out = *it;
      return out.has_value();
    });
    return out;
  }

 private:
  struct Asked {
    std::uint64_t window = 0;
    int x = 0, y = 0;
    std::uint64_t generation = 0;
  };
  void run() {
    pthread_setname_np(pthread_self(), "bench-paints");
    base::make_current_thread_realtime();
    bench::XDesktop x;
    Asked now;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        if (asked_.generation != now.generation) {
          now = asked_;
          x.watch_damage(xcb_window_t(now.window));
          watching_ = now.generation;
          changed_.notify_all();
        }
      }
      if (now.generation == 0) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if (const auto at = x.next_paint_over(now.x, now.y, Clock::now() + 20ms)) {
        std::lock_guard lock(mutex_);
        if (asked_.generation == now.generation) paints_.push_back(*at);
        changed_.notify_all();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  Asked asked_;
  std::uint64_t generation_ = 0, watching_ = 0;
  std::vector<Clock::time_point> paints_;
  std::thread thread_;
};

// When the window's presenter put each picture, read by a realtime thread
// of the bench's own from just before Play until the first paint is found:
// of the moving picture's first paint, what came first (the presenter's put
// or a paint of the window's own) and how long after the put the server
// reported the paint.
class PutWatch {
 public:
  explicit PutWatch(std::shared_ptr<gui::FramePresenter> presenter)
      : presenter_(std::move(presenter)), thread_([this](std::stop_token stop) { run(stop); }) {}
  PutWatch(const PutWatch&) = delete;
  PutWatch& operator=(const PutWatch&) = delete;
  struct Put {
    Clock::time_point at;
    std::uint64_t frame_ms = 0;
  };
  // The puts read so far; the thread stops first.
  std::vector<Put> stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    return puts_;
  }

 private:
  void run(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "bench-puts");
    base::make_current_thread_realtime();
    if (!presenter_) return;
    std::uint64_t seen = presenter_->puts();
    const auto until = Clock::now() + 3s;
    while (!stop.stop_requested() && Clock::now() < until) {
      if (const std::uint64_t n = presenter_->puts(); n != seen) {
        seen = n;
        const auto shown = presenter_->shown();
        puts_.push_back({Clock::now(), shown ? shown->frame_ms : 0});
      }
      std::this_thread::sleep_for(250us);
    }
  }
  std::shared_ptr<gui::FramePresenter> presenter_;
  std::vector<Put> puts_;
  std::jthread thread_;
};

// Runs the UI thread's loop until `done`, asked at each turn and at least
// every 20 ms, waiting for events in between.
template <class Done>
void run_waiting(Done&& done) {
  QTimer look;
  look.start(20);
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The marked grab (av_grab.h) read back as the outside figures: frames
// counted between the first white frame played and the last.
constexpr std::size_t kMarks = 3;
template <class Pump>
std::optional<av_grab::MarkedGrab> begin_grab(const fs::path& file, av_grab::Rect area, std::size_t marks_before,
                                              Pump&& pump) {
  auto grab = av_grab::begin_marked(file, area, marks_before, pump);
  if (!grab) {
    std::fprintf(stderr, "%s\n", grab.error().c_str());
    return std::nullopt;
  }
  return std::move(*grab);
}
template <class Pump>
std::optional<Seen> end_grab(av_grab::MarkedGrab& g, Pump&& pump) {
  const auto marked = av_grab::end_marked(g, kMarks, pump);
  std::error_code ec;
  fs::remove(g.file, ec);
  if (!marked || marked->figures.picture_flashes.size() < 2) {
    std::fprintf(stderr, "the grab's marks or flashes were not found: %s\n",
                 marked ? av_grab::listed(marked->figures).c_str() : marked.error().c_str());
    return std::nullopt;
  }
  const auto& figures = marked->figures;
  const auto& offsets = marked->offsets;
  Seen seen;
  // Between the first white frame played and the last: playing at its pace
  // (the take's first frame, which a paused editor shows, is white too).
  const double from = figures.picture_flashes[figures.picture_flashes.size() > 2 ? 1 : 0];
  const auto m = av_grab::motion(figures, from, figures.picture_flashes.back());
  seen.fps = m.distinct_per_s, seen.still_ms = m.longest_still_ms;
  seen.offset_ms = av_grab::median(offsets.picture_after_sound_ms);
  seen.marks_spread_ms = offsets.reference_spread_ms;
  seen.flashes = offsets.picture_after_sound_ms.size();
  std::string each;
  for (double o : offsets.picture_after_sound_ms) each += fmt::format(" {:.0f}", o);
  if (offsets.reference_spread_ms > 40) std::printf("  the marks disagree: grabbed%s\n", av_grab::listed(figures).c_str());
  if (g.find_picture)
    std::printf("  the picture found in the grab by its flashes: %dx%d at %d,%d\n", figures.picture.width,
                figures.picture.height, figures.picture.x, figures.picture.y);
  std::printf("  seen from outside: %.1f distinct pictures a second (the grab took %.1f), longest still %.0f ms %.1f s "
              "in; picture after sound at the white frames (ms):%s; the marks' own %.0f ms (spread %.0f)\n",
              seen.fps, m.grabbed_per_s, seen.still_ms, m.longest_still_at - from, each.c_str(),
              offsets.reference_ms, seen.marks_spread_ms);
  return seen;
}

// The grab of the stage's card on the screen, its marks made.
std::optional<av_grab::MarkedGrab> grab_stage(bench::EditorWindow& e, const fs::path& grab_file) {
  e.window()->draw();
  const gui::Node* card = e.window()->tree().find("stage-card");
  if (!card) return std::nullopt;
  const gui::Bounds at = e.window()->native_bounds();
  const av_grab::Rect area{int(at.origin.x + std::ceil(card->bounds.origin.x)),
                           int(at.origin.y + std::ceil(card->bounds.origin.y)), int(card->bounds.size.width) - 1,
                           int(card->bounds.size.height) - 1};
  std::printf("  the stage's card on the screen: %dx%d at %d,%d\n", area.width, area.height, area.x, area.y);
  return begin_grab(grab_file, area, kMarks, [](auto done) { run_waiting(done); });
}

// Pauses and waits until the sound has stopped and the still is up, so that
// the marks after a pass come after the take's last beep, never with it.
void pause_until_quiet(bench::EditorWindow& e) {
  const std::shared_ptr<preview::AudioClock> sound = e.view()->playback_state->audio_clock;
  e.change([](editor::EditorView& v, editor::Cx& cx) {
    if (v.playing) v.toggle_play(cx);
  });
  const auto give_up = Clock::now() + 30s;
  run_waiting([&] {
    const editor::EditorView* v = e.view();
    const bool still = !v->playback_state->preview_restart_pending && !v->playback_state->screen_frames && v->playback_state->screen_frame;
    return (still && (!sound || sound->read().ended)) || Clock::now() > give_up;
  });
}

// A 2-s stretch cut out of the take between two flashes (4 s apart in the
// take, 2 s in the edit), played from a second before the first to past
// the second; the clips are put back after.
AcrossCut play_across_cut(bench::EditorWindow& e, const fs::path& grab_file) {
  constexpr std::uint64_t kFlashBefore = 10'000, kCutFrom = 11'000, kCutTo = 13'000, kFlashAfter = 14'000;
  constexpr double kEditMs = double(kCutFrom - kFlashBefore + kFlashAfter - kCutTo);
  AcrossCut out;
  project::EditItems<project::TimelineClip> whole;
  const std::uint64_t shown = e.view()->playback_state->screen_frames_shown;
  e.change([&](editor::EditorView& v, editor::Cx& cx) {
    auto& clips = v.project->edit.clips;
    whole = clips;
    project::TimelineClip first = clips.front(), second = clips.front();
    first.end_ms = kCutFrom;
    second.start_ms = kCutTo;
    second.id = first.id + 1000;
    clips = {first, second};
    v.set_playhead(kFlashBefore - 1000, cx);
  });
  const auto give_up = Clock::now() + 30s;
  run_waiting([&] {
    const editor::EditorView* v = e.view();
    return (!v->playback_state->preview_restart_pending && !v->playback_state->screen_frames && v->playback_state->screen_frames_shown > shown) ||
           Clock::now() > give_up;
  });
  auto grab = grab_stage(e, grab_file);
  if (grab) {
    e.change([](editor::EditorView& v, editor::Cx& cx) { v.toggle_play(cx); });
    const auto until = Clock::now() + 30s;
    run_waiting([&] {
      const editor::EditorView* v = e.view();
      return !v->playing || v->playhead_ms >= kFlashAfter + 600 || Clock::now() > until;
    });
    pause_until_quiet(e);
    const auto marked = av_grab::end_marked(*grab, kMarks, [](auto done) { run_waiting(done); });
    std::error_code ec;
    fs::remove(grab_file, ec);
    if (marked && marked->offsets.flashes.size() == 2) {
      const auto& o = marked->offsets;
      out.picture_lost_ms = (o.flashes[1] - o.flashes[0]) * 1000 - kEditMs;
      out.sound_lost_ms = (o.beeps[1] - o.beeps[0]) * 1000 - kEditMs;
      // The cut a second after the first flash, half a second either side.
      const auto m = av_grab::motion(marked->figures, o.flashes[0] + 0.5, o.flashes[1] - 0.5);
      out.still_ms = m.longest_still_ms;
      std::printf("  across a cut: the picture lost %.0f ms, the sound %.0f ms; longest still %.0f ms %.2f s after "
                  "the flash before the cut\n",
                  out.picture_lost_ms, out.sound_lost_ms, out.still_ms, m.longest_still_at - o.flashes[0]);
    } else {
      std::fprintf(stderr, "across a cut: the flashes either side were not found: %s\n",
                   marked ? av_grab::listed(marked->figures).c_str() : marked.error().c_str());
    }
  }
  e.change([&](editor::EditorView& v, editor::Cx& cx) {
    v.project->edit.clips = whole;
    v.set_playhead(0, cx);
  });
  return out;
}

std::optional<int> env_ms(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional(std::atoi(v)) : std::nullopt;
}

// How the playhead is moved before a Play soon after it is let go: dragged
// along the ruler or stepped by a held key (nothing where neither is asked).
enum class LetGo : std::uint8_t { Drag, Keys };
std::optional<LetGo> let_go_asked() {
  if (std::getenv("PIVRA_BENCH_DRAG_PLAY_MS")) return LetGo::Drag;
  if (std::getenv("PIVRA_BENCH_KEYS_PLAY_MS")) return LetGo::Keys;
  return std::nullopt;
}
const char* let_go_name(LetGo by) {
  switch (by) {
    case LetGo::Drag: return "the drag's end";
    case LetGo::Keys: return "the key's release";
  }
  return "";
}

// Waits with the UI thread's events served, as the app's loop does.
void pause_serving(std::chrono::milliseconds ms) {
  const auto until = Clock::now() + ms;
  QTimer::singleShot(ms, [] {});
  run_waiting([&] { return Clock::now() >= until; });
}

// The Left key held through the X server as a user holds it to step the
// playhead back: pressed, held for a second (the server's auto-repeat steps
// it on after its delay) and let go. The moment the release was sent.
Clock::time_point hold_step_key(bench::EditorWindow& e, bench::XDesktop& x) {
  const std::uint64_t from = e.view()->playhead_ms;
  int steps = 0;
  std::uint64_t at = from;
  x.key(XK_Left, true);
  x.sync();
  const auto until = Clock::now() + 1s;
  QTimer::singleShot(1000, [] {});
  run_waiting([&] {
    if (e.view()->playhead_ms != at) at = e.view()->playhead_ms, ++steps;
    return Clock::now() >= until;
  });
  x.key(XK_Left, false);
  x.sync();
  const auto released = Clock::now();
  std::printf("  the Left key held 1 s: %d steps, from %llu to %llu ms\n", steps, static_cast<unsigned long long>(from),
              static_cast<unsigned long long>(at));
  return released;
}

// The playhead dragged along the ruler through the X server as a user drags
// it: pressed where it stands, moved towards the ruler's start a step every
// 16 ms for 320 ms, and let go at the start. The moment the release was
// sent, or nothing where the ruler is not on the screen.
std::optional<Clock::time_point> drag_playhead_to_start(bench::EditorWindow& e, bench::XDesktop& x) {
  e.window()->draw();
  const editor::EditorView* v = e.view();
  const gui::Node* ruler = e.window()->tree().find("tl-ruler");
  editor::TimelineBounds b;
  {
    std::lock_guard lock(*v->geometry_lock);
    b = *v->timeline_bounds;
  }
  if (!ruler || !v->project || b.width <= 1) return std::nullopt;
  const editor::Clips& clips = v->project->edit.clips;
  const double share = double(editor::kept_position(clips, v->playhead_ms)) /
                       double(std::max<std::uint64_t>(editor::timeline_length(clips), 1));
  const gui::Bounds at = e.window()->native_bounds();
  const double from = at.origin.x + b.start + share * b.width, to = at.origin.x + b.start;
  const int y = int(at.origin.y + ruler->bounds.center().y);
  x.move(int(from), y);
  pause_serving(16ms);
  x.button(true);
  pause_serving(16ms);
  constexpr int kSteps = 20;
  for (int i = 1; i <= kSteps; ++i) {
    x.move(int(std::lround(from + (to - from) * i / kSteps)), y);
    pause_serving(16ms);
  }
  x.button(false);
  return Clock::now();
}

Played play_ours(bench::EditorWindow& e, const fs::path& grab_file, PaintWatch& paints) {
  Played out;
  out.load = bench::load_average();
  std::vector<Shown> shown;
  std::uint64_t last_key = 0;
  gui::Window* window = e.window();
  gui::set_frame_inspector([&](const gui::Window& w, const gui::Tree& tree) {
    if (&w != window) return;
    const gui::Node* picture = tree.find("stage-picture");
    const editor::EditorView* v = e.view();
    // A frame the play's streams handed over: until their first, the stage
    // shows the picture left from before Play (the paused still).
    if (!picture || !picture->canvas_paint || !v || !v->playing || !v->playback_state->screen_frame_ms ||
        !v->playback_state->screen_shown_at)
      return;
    if (picture->canvas_paint->key == last_key) return;
    last_key = picture->canvas_paint->key;
    const auto& ps = *v->playback_state;
    std::optional<Clock::time_point> due;
    if (ps.frames_origin && ps.frames_origin_rate > 0)
      due = *ps.frames_origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
                                    double(*ps.screen_frame_ms) / double(ps.frames_origin_rate)));
    shown.push_back({Clock::now(), *ps.screen_frame_ms, v->playhead_ms, ps.screen_seeks_ahead, ps.next_frame_due, due});
  });
  std::map<std::string, double> waits0, waits;
  const auto threads0 = thread_cpu(&waits0);
  const double cpu0 = self_cpu_seconds();
  const std::uint64_t dropped0 = e.view()->playback_state->screen_frames_dropped;
  const std::uint64_t composed0 = e.view()->stage_state().picture.composed();
  const std::uint64_t ahead0 = e.view()->stage_state().picture.taken_ahead();
  // The pictures the presenter put on the window at their moments (none where it has none).
  const auto presenter_puts = [&] {
    const auto presenter = e.window()->frame_presenter();
    return presenter ? presenter->puts() : 0;
  };
  const std::uint64_t puts0 = presenter_puts();
  // Played after a seek: from where the playhead stood settled to the start, Play that many ms after.
  const std::optional<int> seek_play = env_ms("PIVRA_BENCH_SEEK_PLAY_MS");
  // Played after a drag or held keys: Play that many ms after the release.
  const std::optional<LetGo> let_go = let_go_asked();
  const std::optional<int> let_go_play =
      !let_go ? std::nullopt
              : env_ms(*let_go == LetGo::Drag ? "PIVRA_BENCH_DRAG_PLAY_MS" : "PIVRA_BENCH_KEYS_PLAY_MS");
  e.change([&](editor::EditorView& v, editor::Cx& cx) { v.set_playhead(seek_play || let_go ? 5000 : 0, cx); });
  const auto pump = [&](auto done) { run_waiting(done); };
  std::optional<av_grab::MarkedGrab> outside = grab_stage(e, grab_file);
  const double marks_cpu0 = outside ? outside->marks->sound_cpu_seconds() : 0;
  // Paused, as a user leaves it before Play: the playback kept ready once the playhead settled.
  const auto kept_ready = [&] {
    const auto& ready = e.view()->playback_state->ready;
    return ready && ready->screen && ready->sound.audio;
  };
  const auto ready_by = Clock::now() + 10s;
  run_waiting([&] { return kept_ready() || Clock::now() > ready_by; });
  std::optional<Clock::time_point> seeked;
  // What Play finds kept ready, said of a Play soon after a seek or a drag.
  const auto found = [&] {
    const auto& ready = e.view()->playback_state->ready;
    return !ready ? std::string("nothing kept ready")
                  : fmt::format("kept ready: {}, {}", ready->screen ? "the screen's stream" : "no screen",
                                ready->sound.audio ? "the sound" : "no sound");
  };
  bench::XDesktop pointer;
  if (let_go) {
    std::printf("  settled at 5 s: %s\n", kept_ready() ? "the playback kept ready there" : "no playback kept ready");
    seeked = *let_go == LetGo::Drag ? drag_playhead_to_start(e, pointer) : hold_step_key(e, pointer);
    if (!seeked) {
      std::printf("  the ruler is not on the screen: seeked from the bench\n");
      seeked = Clock::now();
      e.change([](editor::EditorView& v, editor::Cx& cx) { v.seek_to(0, cx); });
    }
    run_waiting([&] { return Clock::now() >= *seeked + std::chrono::milliseconds(*let_go_play); });
    std::printf("  Play %.0f ms after %s (the playhead at %llu ms) finds %s\n", bench::ms_since(*seeked),
                let_go_name(*let_go), static_cast<unsigned long long>(e.view()->playhead_ms), found().c_str());
  } else if (seek_play) {
    std::printf("  settled at 5 s: %s\n", kept_ready() ? "the playback kept ready there" : "no playback kept ready");
    if (std::getenv("PIVRA_BENCH_SEEK_AFTER_MOVE")) {
      // A move just before the seek, as the last steps of a drag come: once
      // the editor has kept the playback ready for the move, the seek right
      // after it waits for the playhead to settle before it keeps anything ready.
      e.change([](editor::EditorView& v, editor::Cx& cx) { v.seek_to(2500, cx); });
      const auto moved = Clock::now();
      run_waiting([&] { return e.view()->playback_state->ready.has_value() || Clock::now() > moved + 2s; });
    }
    seeked = Clock::now();
    e.change([](editor::EditorView& v, editor::Cx& cx) { v.seek_to(0, cx); });
    QTimer::singleShot(*seek_play, [] {});
    run_waiting([&] { return Clock::now() >= *seeked + std::chrono::milliseconds(*seek_play); });
    std::printf("  Play %.0f ms after the seek finds %s\n", bench::ms_since(*seeked), found().c_str());
  } else {
    std::printf("  %s\n", kept_ready() ? "Play finds the playback kept ready" : "no playback kept ready at Play");
  }
  // The stage's picture on the screen, watched from before Play: its first
  // paint after the moving frame was handed over is the first new picture seen.
  e.window()->draw();
  if (const gui::Node* picture = e.window()->tree().find("stage-picture")) {
    const gui::Bounds at = e.window()->native_bounds();
    paints.watch(e.window()->native_window_id(),
                 int(at.origin.x + picture->bounds.origin.x + picture->bounds.size.width / 2),
                 int(at.origin.y + picture->bounds.origin.y + picture->bounds.size.height / 2));
  }
  const std::uint64_t start_ms = e.view()->playhead_ms;
  // Played as a user plays it: the Space key, through the X server.
  bench::XDesktop keys;
  std::optional<PutWatch> puts_watched;
  puts_watched.emplace(e.window()->frame_presenter());
  const auto start = Clock::now();
  keys.tap(XK_space);
  run_waiting([&] { return e.view()->playing || Clock::now() > start + 2s; });
  if (!e.view()->playing) {
    std::printf("  the Space key did not reach the editor: played from the bench\n");
    e.change([](editor::EditorView& v, editor::Cx& cx) { v.toggle_play(cx); });
  }
  Sampler sampler;
  if (outside) sampler.leave_out(outside->grab.pid());
  run_waiting([&] {
    const editor::EditorView* v = e.view();
    sampler.follow(v->playback_state->audio_clock, double(v->play_start_ms + v->media_epoch_ms()));
    return v->playhead_ms >= start_ms + kPlayMs || !v->playing || Clock::now() - start > 60s;
  });
  // Read while the decoders still run: they are killed at the pause and reaped by the editor's threads.
  sampler.stop();
  const auto threads = thread_cpu(&waits);
  // The reference marks' sound thread is the bench's, not the editor's.
  const double self = self_cpu_seconds() - cpu0 - sampler.own_cpu_s -
                      (outside ? outside->marks->sound_cpu_seconds() - marks_cpu0 : 0);
  const auto& sound = sampler.sound;
  pause_until_quiet(e);
  gui::set_frame_inspector({});
  if (outside) out.seen = end_grab(*outside, pump);
  double decoders = 0;
  for (const auto& [pid, s] : sampler.child_cpu) decoders += s;
  for (const auto& [kind, s] : threads) out.cpu_by_thread[kind] = s - (threads0.count(kind) ? threads0.at(kind) : 0);
  out.cpu_by_thread["decoding children (played frames, sound mix)"] = decoders;
  for (const auto& [kind, s] : waits) out.wait_by_thread[kind] = s - (waits0.count(kind) ? waits0.at(kind) : 0);
  out.cpu_s = self + decoders;
  out.rss_mb = sampler.peak_rss;
  out.pss_mb = sampler.peak_pss;
  // Until the sound starts the picture holds at the start (the paused
  // frame, then the stream's first): what played is counted from the first
  // frame shown with the playhead moved, the wait before it apart.
  const auto moving = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.playhead_ms > start_ms; });
  if (moving != shown.end()) {
    out.start_ms = bench::ms_between(start, moving->at);
    const auto seen = paints.first_after(moving->at, Clock::now());
    if (seen) out.on_screen_ms = bench::ms_between(start, *seen);
    // Where that paint came from: the presenter's first put of the moving
    // frame or later, or a paint of the window's own before any.
    const std::vector<PutWatch::Put> put = puts_watched->stop();
    const auto first_put = std::find_if(put.begin(), put.end(), [&](const PutWatch::Put& p) {
      return p.at >= moving->at || p.frame_ms == moving->frame_ms;
    });
    const auto ms_or = [&](std::optional<Clock::time_point> t) {
      return t ? fmt::format("{:.0f}", bench::ms_between(start, *t)) : std::string("-");
    };
    std::printf("  from Play: the moving frame (%llu ms) handed over %.0f ms, its moment on the sound's clock %s ms, "
                "the presenter's first put after it %s ms (frame %llu, %zu puts in the first 3 s), its first paint %s ms\n",
                static_cast<unsigned long long>(moving->frame_ms), out.start_ms, ms_or(moving->due).c_str(),
                first_put == put.end() ? "-" : ms_or(first_put->at).c_str(),
                static_cast<unsigned long long>(first_put == put.end() ? 0 : first_put->frame_ms), put.size(),
                ms_or(seen).c_str());
    if (seeked) out.seek_ms = bench::ms_between(*seeked, moving->at);
    shown.erase(shown.begin(), moving);
  }
  if (shown.size() < 2) return out;
  std::size_t distinct = 1, longest_at = 1;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    if (shown[i].frame_ms != shown[i - 1].frame_ms) ++distinct;
    const double gap = bench::ms_between(shown[i - 1].at, shown[i].at);
    if (gap > out.longest_gap_ms) out.longest_gap_ms = gap, longest_at = i;
  }
  const Shown &before = shown[longest_at - 1], &after = shown[longest_at];
  const auto heard_at = [&](Clock::time_point t) {
    double at = -1;
    for (const auto& [when, ms] : sound)
      if (when <= t) at = ms;
    return at;
  };
  std::printf("  the sound's played position over the longest gap: %.0f -> %.0f ms\n", heard_at(before.at),
              heard_at(after.at));
  {
    // Who waited to run over it: the readings nearest either end.
    const auto& w = sampler.waits;
    const auto nearest = [&](Clock::time_point t) {
      const auto it = std::lower_bound(w.begin(), w.end(), t, [](const Waits& a, Clock::time_point b) { return a.at < b; });
      return it == w.end() ? w.back() : *it;
    };
    if (!w.empty()) {
      const Waits a = nearest(before.at), b = nearest(after.at);
      // Where the UI thread was at each reading over the gap.
      std::map<std::string, int> in;
      for (const Waits& r : w)
        if (r.at >= before.at && r.at <= after.at) ++in[r.ui_in.empty() ? "unread" : r.ui_in];
      std::string where;
      for (const auto& [call, n] : in) where += fmt::format("{}{} {}", where.empty() ? "" : ", ", call, n);
      std::map<std::string, int> beside;
      for (const Waits& r : w)
        if (r.at >= before.at && r.at <= after.at && r.ui_in == "futex") ++beside[r.others_in.empty() ? "none" : r.others_in];
      std::string running;
      for (const auto& [who, n] : beside) running += fmt::format("{}[{}] {}", running.empty() ? "" : ", ", who, n);
      std::printf("  the UI thread over the longest gap, at each reading: %s; while in a futex, running: %s\n",
                  where.c_str(), running.c_str());
      const Waits& first = w.front();
      const Waits& last = w.back();
      std::printf("  waited to run over the longest gap: the sound server's main thread %.0f ms and its other threads "
                  "%.0f ms, the X server %.0f ms, the UI thread %.0f ms (it ran %.0f ms), \"pivra-play-read\" %.0f ms, "
                  "\"pivra-stage\" %.0f ms; over the play: %.2f s, %.2f s, %.2f s, %.2f s, %.2f s\n",
                  double(b.server_ns - a.server_ns) / 1e6, double(b.server_others_ns - a.server_others_ns) / 1e6,
                  double(b.x_ns - a.x_ns) / 1e6, double(b.ui_ns - a.ui_ns) / 1e6, double(b.ui_ran_ns - a.ui_ran_ns) / 1e6,
                  double(b.read_ns - a.read_ns) / 1e6, double(b.stage_ns - a.stage_ns) / 1e6,
                  double(last.server_ns - first.server_ns) / 1e9,
                  double(last.server_others_ns - first.server_others_ns) / 1e9, double(last.x_ns - first.x_ns) / 1e9,
                  double(last.ui_ns - first.ui_ns) / 1e9, double(last.read_ns - first.read_ns) / 1e9);
    }
  }
  if (std::getenv("PIVRA_BENCH_SOUND_TRACE")) {
    // Each leap of it: a reading more than 10 ms past the one before (the
    // readings are 2 ms apart), with the wall time since the one before.
    for (std::size_t i = 1; i < sound.size(); ++i) {
      const double t = bench::ms_between(start, sound[i].first);
      if (t > 5000) break;
      const double step = sound[i].second - sound[i - 1].second;
      if (step > 10)
        std::printf("    %.0f ms: heard %.0f (+%.0f in %.0f ms)\n", t, sound[i].second, step,
                    bench::ms_between(sound[i - 1].first, sound[i].first));
    }
  }
  std::printf("  longest gap %.0f ms, %.0f ms into playback (frame %zu): frame %llu -> %llu ms, playhead %llu -> %llu ms, "
              "%llu screen restarts ahead (%llu in all)\n",
              out.longest_gap_ms, bench::ms_between(start, before.at), longest_at,
              static_cast<unsigned long long>(before.frame_ms), static_cast<unsigned long long>(after.frame_ms),
              static_cast<unsigned long long>(before.playhead_ms), static_cast<unsigned long long>(after.playhead_ms),
              static_cast<unsigned long long>(after.restarts - before.restarts),
              static_cast<unsigned long long>(shown.back().restarts - shown.front().restarts));
  out.fps = double(distinct) / (bench::ms_between(shown.front().at, shown.back().at) / 1000.0);
  {
    // When each frame was handed over against its own time in the take: a
    // steady player hands them a fixed lead apart from it, and how far each
    // lies from the median lead is how unevenly they reach the window.
    std::vector<double> lead;
    for (const Shown& s : shown) lead.push_back(bench::ms_between(shown.front().at, s.at) - double(s.frame_ms));
    const double typical = median_of(lead);
    std::vector<double> off;
    for (double l : lead) off.push_back(std::abs(l - typical));
    std::sort(off.begin(), off.end());
    out.handed_spread_ms = off[off.size() * 95 / 100];
    // How late each frame's window frame was built after the moment the tick had planned to hand it over.
    std::vector<double> late_ms;
    for (std::size_t i = 1; i < shown.size(); ++i)
      if (shown[i - 1].next_due) late_ms.push_back(bench::ms_between(*shown[i - 1].next_due, shown[i].at));
    std::sort(late_ms.begin(), late_ms.end());
    if (!late_ms.empty())
      std::printf("  built after the tick's plan: median %.1f ms, 95 %% within %.1f ms, 99 %% within %.1f ms\n",
                  late_ms[late_ms.size() / 2], late_ms[late_ms.size() * 95 / 100], late_ms[late_ms.size() * 99 / 100]);
    // The same of the sound's played position as the editor's clock reads it.
    std::vector<double> heard;
    for (const auto& [when, ms] : sound)
      if (when >= shown.front().at && when <= shown.back().at) heard.push_back(bench::ms_between(shown.front().at, when) - ms);
    const double heard_typical = median_of(heard);
    std::vector<double> heard_off;
    for (double h : heard) heard_off.push_back(std::abs(h - heard_typical));
    std::sort(heard_off.begin(), heard_off.end());
    std::printf("  handed over against each frame's time: 95 %% within %.1f ms of the median, 99 %% within %.1f ms; "
                "the sound's played position read: 95 %% within %.1f ms\n",
                out.handed_spread_ms, off[off.size() * 99 / 100],
                heard_off.empty() ? 0.0 : heard_off[heard_off.size() * 95 / 100]);
  }
  // At every white frame: when it was handed to the window against when the device played its beep.
  std::vector<double> offsets;
  for (std::uint64_t flash = kFirstFrameMs + kFlashEveryMs; flash < kFirstFrameMs + kLengthMs; flash += kFlashEveryMs) {
    const auto pic = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.frame_ms >= flash; });
    const auto snd = std::find_if(sound.begin(), sound.end(), [&](const auto& s) { return s.second >= double(flash); });
    if (pic == shown.end() || snd == sound.end() || snd == sound.begin()) continue;
    // The moment the played position crossed the beep, between two readings.
    const auto& [t1, p1] = *snd;
    const auto& [t0, p0] = *(snd - 1);
    const double f = p1 > p0 ? (double(flash) - p0) / (p1 - p0) : 1;
    const auto crossed = t0 + std::chrono::duration_cast<Clock::duration>((t1 - t0) * f);
    offsets.push_back(bench::ms_between(crossed, pic->at));
  }
  std::string each;
  for (double o : offsets) each += fmt::format(" {:.0f}", o);
  std::size_t late = 0;  // gaps of more than a frame and a half
  for (std::size_t i = 1; i < shown.size(); ++i) late += bench::ms_between(shown[i - 1].at, shown[i].at) > 25;
  std::printf("  picture after sound at each white frame (ms):%s; %zu sound readings, %zu frames handed over, "
              "%llu passed over late, %zu gaps over 25 ms; %llu pictures composed, %llu of them ahead and taken; "
              "%llu put on the window by the presenter\n",
              each.c_str(), sound.size(), shown.size(),
              static_cast<unsigned long long>(e.view()->playback_state->screen_frames_dropped - dropped0), late,
              static_cast<unsigned long long>(e.view()->stage_state().picture.composed() - composed0),
              static_cast<unsigned long long>(e.view()->stage_state().picture.taken_ahead() - ahead0),
              static_cast<unsigned long long>(presenter_puts() - puts0));
  if (!offsets.empty()) {
    std::sort(offsets.begin(), offsets.end());
    out.offset_ms = offsets[offsets.size() / 2];
  }
  return out;
}

// ---------------------------------------------------------------- one frame's stages

template <class F>
double median_ms(int n, F&& one) {
  std::vector<double> each;
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    one(i);
    each.push_back(bench::ms_since(start));
  }
  return median_of(each);
}

// The stages of one played frame, timed in the process on frames of the
// take decoded at the stage's size (paused, so that nothing else runs).
std::map<std::string, double> frame_stages(bench::EditorWindow& e, const fs::path& movie) {
  std::map<std::string, double> out;
  const auto [w, h] = e.view()->playback_state->preview_size;
  constexpr int kPictures = 8;
  auto run = base::run_to_end({"ffmpeg", "-v", "error", "-i", movie.string(), "-frames:v", std::to_string(kPictures),
                               "-vf", fmt::format("scale={}:{}", w, h), "-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"},
                              {base::Stdio::null, base::Stdio::pipe, base::Stdio::inherit});
  const std::size_t each = std::size_t{w} * h * 4;
  if (!run || each == 0 || run->out.size() < each * kPictures) return out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(run->out.data());
  std::vector<editor::Image> pictures;
  // As the editor takes a played frame: the decoder's buffer becomes the
  // image's, not copied (the buffers are filled before the clock starts).
  std::vector<std::vector<std::uint8_t>> decoded;
  for (int i = 0; i < 60; ++i) {
    const auto* from = bytes + std::size_t(i % kPictures) * each;
    decoded.emplace_back(from, from + each);
  }
  out["decoded frame taken into a window image"] = median_ms(60, [&](int i) {
    pictures.push_back(gui::RenderImage::from_bgra(int(w), int(h), std::move(decoded[std::size_t(i)])));
  });
  std::uint64_t playhead = 1000;
  const auto next = [&](int i) {
    playhead += 17;
    e.change([&](editor::EditorView& v, editor::Cx& cx) {
      v.playhead_ms = playhead;
      v.playback_state->screen_frame = pictures[std::size_t(i) % pictures.size()];
      cx.notify();
    });
  };
  QImage canvas;
  std::vector<double> stage;
  for (int i = 0; i < 60; ++i) {
    next(i);
    stage.push_back(e.paint_stage(canvas).first);
  }
  out["stage: tree with its composed picture, layout, paint"] = median_of(stage);
  out["window frame: every panel's tree, layout, damage"] = median_ms(60, [&](int i) {
    next(i);
    e.window()->draw();
  });
  out["whole window painted (what a frame cost before paint keys)"] = median_ms(30, [&](int i) {
    next(i);
    (void)e.window()->grab();
  });
  // The keystroke overlay of a key held on screen, drawn at the stage picture's size.
  store::KeystrokeHudState hud{{{"a", 1000, 1000}, {"Shift", 1000, 1000}}, 1000, 1400,
                               store::KeystrokePosition::bottom_center};
  const project::EditDecision& edit = e.view()->project->edit;
  out["keystroke overlay drawn (now only when it changes)"] = median_ms(60, [&](int) {
    (void)keystroke_draw::rasterize_hud(hud, edit.keystroke, false, float(w), float(h));
  });
  return out;
}

// ---------------------------------------------------------------- the peers

// Paints a second of a peer's window and the longest gap between two, over kPlayMs.
void count_paints(bench::XDesktop& x, Played& out) {
  std::vector<Clock::time_point> paints;
  const auto end = Clock::now() + std::chrono::milliseconds(kPlayMs);
  while (const auto at = x.next_paint(end)) paints.push_back(*at);
  if (paints.size() < 2) return;
  for (std::size_t i = 1; i < paints.size(); ++i)
    out.longest_gap_ms = std::max(out.longest_gap_ms, bench::ms_between(paints[i - 1], paints[i]));
  out.fps = double(paints.size() - 1) / (bench::ms_between(paints.front(), paints.back()) / 1000.0);
}

// The player's main window: larger than a splash screen (Shotcut's is 320x320).
std::optional<bench::ShownWindow> largest_window(bench::XDesktop& x, pid_t pid) {
  std::optional<bench::ShownWindow> best;
  if (!bench::until([&] {
        for (const auto& w : x.windows_of(pid))
          if (w.width * w.height > 400 * 400 && (!best || w.width * w.height > best->width * best->height)) best = w;
        return best.has_value();
      }, 60s))
    return std::nullopt;
  return best;
}

// `video_at`: where the peer shows the picture, as fractions of its window
// (its player may be a window of its own inside: the paints are counted there).
// `pause_key`: a key that pauses its player at once, pressed as its window
// shows and again once the grab runs (a player that starts playing by itself).
// `whole_window`: the grab takes the whole window and finds the picture in
// it by its flashes (a player among panels whose place varies), else a third
// of the window each way around `video_at`.
std::optional<Played> play_peer(const std::vector<std::string>& argv, const fs::path& home, bool press_space,
                                std::pair<double, double> video_at, bool whole_window, const fs::path& grab_file,
                                PaintWatch& paints, std::optional<xcb_keysym_t> pause_key = std::nullopt,
                                bool seek_first = false) {
  Played out;
  out.load = bench::load_average();
  bench::XDesktop x;
  const pid_t pid = bench::start_in_own_home(argv, home);
  if (pid < 0) return std::nullopt;
  const auto window = largest_window(x, pid);
  if (!window) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  const int px = window->x + int(window->width * video_at.first), py = window->y + int(window->height * video_at.second);
  if (pause_key) {
    x.move(px, py);
    x.tap(*pause_key);
  }
  const int gw = window->width / 3, gh = window->height / 3;
  // The window as far as it lies on the screen (a grab past its edge fails).
  const int wx = std::max(window->x, 0), wy = std::max(window->y, 0);
  const av_grab::Rect area =
      whole_window ? av_grab::Rect{wx, wy, std::min(window->x + window->width, x.width()) - wx,
                                   std::min(window->y + window->height, x.height()) - wy}
                   : av_grab::Rect{px - gw / 2, py - gh / 2, gw, gh};
  const auto wait = [](auto done) { (void)bench::until(done, 120s); };
  std::optional<av_grab::MarkedGrab> outside = begin_grab(grab_file, area, press_space || pause_key ? kMarks : 0, wait);
  if (outside) outside->find_picture = whole_window;
  if (pause_key) {
    // Played again from its pause: from the key to its first paint, the
    // wait ours has from Play to its picture moving.
    // Paints while paused (none in its pause) are passed over first.
    x.watch_damage(x.window_at(px, py));
    x.move(px, py);
    if (seek_first) {
      // Paused, seeked 10 s ahead: from the key to its first paint there
      // (a paused player shows the frame it seeked to), then back to the start.
      for (const auto quiet_until = Clock::now() + 500ms; x.next_paint(quiet_until);) {
      }
      x.forget_paints();
      const auto seek_key = Clock::now();
      x.tap(XK_Right);
      if (const auto first = x.next_paint(seek_key + 10s)) out.seek_ms = bench::ms_between(seek_key, *first);
      x.tap(XK_Left);
      (void)x.next_paint(Clock::now() + 10s);
    }
    std::size_t paused_paints = 0;
    for (const auto quiet_until = Clock::now() + 500ms; x.next_paint(quiet_until);) ++paused_paints;
    x.forget_paints();
    paints.watch(x.window_at(px, py), px, py);
    const auto played = Clock::now();
    x.tap(*pause_key);
    if (const auto first = paints.first_after(played, played + 10s)) out.start_ms = bench::ms_between(played, *first);
    if (paused_paints > 0) std::printf("  %zu paints in the half second paused before the key\n", paused_paints);
  }
  if (press_space) {
    // Its player takes the key once the movie is loaded and the window has
    // focus: once it has shown its window and gone quiet (under a tenth of a
    // core over half a second; a loaded machine takes its time), a minute at most.
    std::this_thread::sleep_for(2s);
    double before = bench::process_cpu_seconds(pid);
    for (const auto give_up = Clock::now() + 60s; Clock::now() < give_up;) {
      std::this_thread::sleep_for(500ms);
      const double now = bench::process_cpu_seconds(pid);
      if (now - before < 0.05) break;
      before = now;
    }
    x.move(px, py);
    x.tap(XK_space);
  }
  x.watch_damage(x.window_at(px, py));
  const double cpu0 = bench::process_cpu_seconds(pid);
  count_paints(x, out);
  const double cpu1 = bench::process_cpu_seconds(pid);
  if (press_space) {
    // Paused before the marks after it: the rest of the take's beeps would
    // come among theirs and be paired as marks.
    x.move(px, py);
    x.tap(XK_space);
  }
  if (outside) out.seen = end_grab(*outside, wait);
  kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // A player that ended by itself (-autoexit) is counted whole from its rusage.
  const double whole = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  out.cpu_s = cpu1 > cpu0 ? cpu1 - cpu0 : whole;
  out.rss_mb = double(usage.ru_maxrss) / 1024.0;
  return out;
}

// The processes `pid` has forked, from /proc.
std::size_t children_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{0}/task/{0}/children", pid));
  std::size_t n = 0;
  for (pid_t child; in >> child;) ++n;
  return n;
}

// One stress-ng worker per core (or PIVRA_BENCH_HOG_WORKERS) in this
// process's session, at its priority, for as long as it is held.
struct CpuHog {
  pid_t pid = -1;
  explicit CpuHog(bool on) {
    if (!on) return;
    const unsigned workers = bench::hog_workers();
    const std::string count = std::to_string(workers);
    pid = fork();
    if (pid == 0) {
      // Ended with the bench, however the bench ends (stress-ng ends its workers on SIGTERM).
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execlp("stress-ng", "stress-ng", "--cpu", count.c_str(), "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) {
      std::fprintf(stderr, "stress-ng did not start\n");
      return;
    }
    // At full strength once every worker runs.
    (void)bench::until([&] { return children_of(pid) >= workers; }, 20s);
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "stress-ng did not run\n");
      pid = -1;
    }
  }
  ~CpuHog() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  CpuHog(const CpuHog&) = delete;
  CpuHog& operator=(const CpuHog&) = delete;
};

void report(const char* name, const std::vector<Played>& runs, bool offset) {
  std::vector<double> fps, gap, off, cpu, rss, pss, starts, seen_fps, seen_still, seen_off;
  std::string loads;
  for (const Played& r : runs) {
    if (r.seen) {
      seen_fps.push_back(r.seen->fps), seen_still.push_back(r.seen->still_ms);
      if (!std::isnan(r.seen->offset_ms)) seen_off.push_back(r.seen->offset_ms);
    }
    fps.push_back(r.fps), gap.push_back(r.longest_gap_ms), off.push_back(r.offset_ms), starts.push_back(r.start_ms);
    cpu.push_back(r.cpu_s * 1000.0 / double(kPlayMs) * 100.0), rss.push_back(r.rss_mb);
    if (!std::isnan(r.pss_mb)) pss.push_back(r.pss_mb);
    loads += (loads.empty() ? "" : ", ") + r.load;
  }
  std::printf("%-28s %s a second, longest gap %s, %sCPU %s of a core, RSS %s%s   (load %s)\n", name,
              bench::median_range(fps, "frames", 1).c_str(), bench::median_range(gap, "ms", 0).c_str(),
              offset ? fmt::format("picture after sound {}, from Play to the picture moving {}, ",
                                   bench::median_range(off, "ms", 0), bench::median_range(starts, "ms", 0))
                           .c_str()
                     : "",
              bench::median_range(cpu, "%", 0).c_str(), bench::median_range(rss, "MB", 0).c_str(),
              pss.empty() ? "" : fmt::format(", PSS {}", bench::median_range(pss, "MB", 0)).c_str(), loads.c_str());
  std::string each_start, each_seek;
  std::vector<double> seeks;
  for (const Played& r : runs) {
    each_start += fmt::format("{}{:.0f}", each_start.empty() ? "" : ", ", r.start_ms);
    each_seek += fmt::format("{}{:.0f}", each_seek.empty() ? "" : ", ", r.seek_ms);
    seeks.push_back(r.seek_ms);
  }
  const std::string waited_from =
      !offset        ? "after its own seek: from the key to its first paint"
      : let_go_asked() ? fmt::format("from {} to the picture moving", let_go_name(*let_go_asked()))
                       : "from the seek to the picture moving";
  if (std::any_of(seeks.begin(), seeks.end(), [](double ms) { return ms > 0; }))
    std::printf("%-28s %s %s (each run: %s ms)\n", "", waited_from.c_str(), bench::median_range(seeks, "ms", 0).c_str(),
                each_seek.c_str());
  if (!offset && std::any_of(starts.begin(), starts.end(), [](double ms) { return ms > 0; }))
    std::printf("%-28s played again from its pause: from the key to its first paint %s (each run: %s ms)\n", "",
                bench::median_range(starts, "ms", 0).c_str(), each_start.c_str());
  else if (offset) {
    std::vector<double> on_screen;
    std::string each_on_screen;
    for (const Played& r : runs) {
      if (!std::isnan(r.on_screen_ms)) on_screen.push_back(r.on_screen_ms);
      each_on_screen += fmt::format("{}{:.0f}", each_on_screen.empty() ? "" : ", ", r.on_screen_ms);
    }
    std::printf("%-28s from Play (the Space key) to the picture moving, each run: %s ms; to its first paint on the "
                "screen %s (each run: %s ms)\n",
                "", each_start.c_str(), bench::median_range(on_screen, "ms", 0).c_str(), each_on_screen.c_str());
  }
  std::printf("%-28s seen from outside: %s distinct a second, longest still %s, picture after sound %s (%zu of %zu "
              "runs grabbed)\n",
              "", bench::median_range(seen_fps, "", 1).c_str(), bench::median_range(seen_still, "ms", 0).c_str(),
              bench::median_range(seen_off, "ms", 0).c_str(), seen_fps.size(), runs.size());
  std::vector<double> picture_lost, sound_lost, cut_still;
  for (const Played& r : runs) {
    if (!r.cut || std::isnan(r.cut->picture_lost_ms)) continue;
    picture_lost.push_back(r.cut->picture_lost_ms), sound_lost.push_back(r.cut->sound_lost_ms);
    cut_still.push_back(r.cut->still_ms);
  }
  if (!cut_still.empty())
    std::printf("%-28s across a cut, from outside: the picture lost %s, the sound %s, longest still %s (%zu runs)\n",
                "", bench::median_range(picture_lost, "ms", 0).c_str(), bench::median_range(sound_lost, "ms", 0).c_str(),
                bench::median_range(cut_still, "ms", 0).c_str(), cut_still.size());
}

}  // namespace

int main(int argc, char** argv) {
  // The editor here decodes its played streams as the application does, in copies of this executable.
  if (const auto decoded = preview::play_decoder_entry(argc, argv)) return *decoded;
  // Before any thread starts: raised only through the desktop's service, as an unprivileged user's are.
  if (!bench::raise_only_through_service_if_asked()) return 2;
  // For the figures of streams decoded on a thread of the process, as where no decoder can be started.
  if (std::getenv("PIVRA_BENCH_PLAY_ON_THREAD")) preview::use_play_decoder({});
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (std::getenv("PIVRA_BENCH_VERBOSE")) diag::set_verbose(true);
  // The UI thread asks to run ahead of a hog in its session as the application's does (ui/entry/run.cpp).
  base::raise_current_thread();
  // Frames of a megabyte and more are mapped on their own, as the application's setup has them (ui/app/setup.cpp).
  base::map_large_blocks();
  const auto work = bench::editor_bench_project(argc, argv, make_project);
  if (!work) return 1;
  std::printf("load %s at the start\n", bench::load_average().c_str());
  const std::string conditions = argc > 2 ? argv[2] : "load,hog";
  const auto wanted = [&](std::string_view name) {
    std::string_view rest = conditions;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      if (rest.substr(0, comma) == name) return true;
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return false;
  };
  const char* side = std::getenv("PIVRA_BENCH_SIDE");
  const bool peers_too = !side || std::string_view(side) != "ours";
  const bool shotcut_too = peers_too && (!side || std::string_view(side) != "ffplay");
  bool stages_shown = false;
  PaintWatch paints;
  for (const bool hog_on : {false, true}) {
    if (!wanted(hog_on ? "hog" : "load")) continue;
    CpuHog hog(hog_on);
    if (hog_on && hog.pid < 0) break;
    std::printf("\n%s (load %s)\n",
                hog_on ? fmt::format("with a CPU hog of {} stress-ng workers started from this session", bench::hog_workers()).c_str()
                       : "at the machine's load",
                bench::load_average().c_str());
    // Where a nice value counts: the kernel's autogroups of the bench, the hog and the sound server.
    std::printf("  autogroups: this process %s, the hog %s", autogroup_of(getpid()).c_str(),
                hog_on ? autogroup_of(hog.pid).c_str() : "-");
    if (const auto server = sound_server_pid())
      std::printf(", the sound server (pid %d) %s; its threads: %s", *server, autogroup_of(*server).c_str(),
                  thread_scheduling(*server).c_str());
    const auto x_server = x_server_pid();
    if (x_server) std::printf(", the X server (pid %d) %s", *x_server, autogroup_of(*x_server).c_str());
    std::printf("\n");
    // No desktop's display server runs in the session of the terminal that starts a program.
    if (hog_on && x_server && autogroup_of(*x_server) == autogroup_of(getpid()))
      std::printf("  the X server runs in this session: the hog starves it, and every player with it "
                  "(bench/desktop_rig.sh starts the servers as a desktop does)\n");
    std::vector<Played> ours, shotcut, ffplay;
    std::map<std::string, std::vector<double>> by_thread, waited_by_thread;
    for (int r = 0; r < kRuns; ++r) {
      {
        bench::EditorWindow e(work->bundle);
        if (!e.editor) {
          std::fprintf(stderr, "the editor did not show the project\n");
          return 1;
        }
        if (!stages_shown) {
          stages_shown = true;
          const gui::Size size = e.window()->viewport_size();
          std::printf("editor window %.0fx%.0f, the preview quality's size %ux%u (played, the screen decodes at the size the stage draws it)\n", size.width, size.height,
                      e.view()->playback_state->preview_size.first, e.view()->playback_state->preview_size.second);
          for (const auto& [stage, ms] : frame_stages(e, work->bundle / "screen.mov"))
            std::printf("  %-60s %.2f ms\n", stage.c_str(), ms);
        }
        const gui::Window::DamageStats before = e.window()->damage_stats();
        ours.push_back(play_ours(e, work->dir / "grab.mkv", paints));
        ours.back().cut = play_across_cut(e, work->dir / "grab.mkv");
        const gui::Window::DamageStats after = e.window()->damage_stats();
        for (const auto& [kind, s] : ours.back().cpu_by_thread) by_thread[kind].push_back(s);
        for (const auto& [kind, s] : ours.back().wait_by_thread) waited_by_thread[kind].push_back(s);
        const double frames = double(after.frames - before.frames);
        std::printf("run %d: %.0f window frames, %.0f whole, %.1f %% of the window repainted a frame\n", r + 1, frames,
                    double(after.whole - before.whole),
                    frames > 0 ? 100.0 * (after.window_share - before.window_share) / frames : 0.0);
      }
      if (!peers_too) continue;
      if (shotcut_too) {
        if (auto s = play_peer({"shotcut", (work->dir / "take.mov").string()}, work->dir / "shotcut-home", true,
                               {0.61, 0.31}, true, work->dir / "grab.mkv", paints))
          shotcut.push_back(*s);
        else std::fprintf(stderr, "Shotcut run %d showed no window\n", r + 1);
      }
      if (auto s = play_peer({"ffplay", "-hide_banner", "-loglevel", "error", "-autoexit", "-t", "20",
                              (work->dir / "take.mov").string()},
                             work->dir / "ffplay-home", false, {0.5, 0.5}, false, work->dir / "grab.mkv", paints, XK_p,
                             std::getenv("PIVRA_BENCH_SEEK_PLAY_MS") != nullptr || let_go_asked().has_value()))
        ffplay.push_back(*s);
      else std::fprintf(stderr, "ffplay run %d showed no window\n", r + 1);
    }
    report("ours (editor)", ours, true);
    report("Shotcut (window paints)", shotcut, false);
    report("ffplay -autoexit (paints)", ffplay, false);
    const auto cpu_median = [](const std::vector<Played>& runs) {
      std::vector<double> cpu;
      for (const Played& r : runs) cpu.push_back(r.cpu_s);
      return median_of(cpu);
    };
    if (!ours.empty() && !shotcut.empty() && cpu_median(shotcut) > 0)
      std::printf("ours' CPU against Shotcut's (medians): %.2fx (target at most 0.5x)\n",
                  cpu_median(ours) / cpu_median(shotcut));
    std::printf("ours, CPU seconds over the 20 s by thread:\n");
    for (const auto& [kind, s] : by_thread)
      std::printf("  %-40s %s\n", kind.c_str(), bench::median_range(s, "s", 2).c_str());
    std::printf("ours, seconds waited to run over the 20 s by thread:\n");
    for (const auto& [kind, s] : waited_by_thread)
      std::printf("  %-40s %s\n", kind.c_str(), bench::median_range(s, "s", 2).c_str());
  }
  std::printf("load %s at the end\n", bench::load_average().c_str());
  return 0;
}
