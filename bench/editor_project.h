#pragma once
// Generated editor projects for the editor's benchmarks: a bundle holding a
// 1920x1080 screen movie, its session.json and an events.sqlite with the
// movie's frame times, and, for a recording that was used, 60 Hz cursor
// samples with clicks and key presses.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/child_process.h"
#include "base/replace_file.h"
#include "store/events_db.h"
#include "scratch.h"

namespace pivra::bench {

// Every thread of this process and every child reaped so far.
inline double own_cpu_seconds() {
  const auto of = [](int who) {
    rusage r{};
    getrusage(who, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  return of(RUSAGE_SELF) + of(RUSAGE_CHILDREN);
}

// The work folder of an editor benchmark (the first argument, else a private
// one) with a home of its own for the settings, presets and recordings; none
// without an X server in DISPLAY.
inline std::optional<std::filesystem::path> editor_bench_folder(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs DISPLAY\n");
    return std::nullopt;
  }
  const std::filesystem::path dir = work_folder(argc, argv, 1);
  const std::pair<const char*, const char*> homes[] = {
      {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"}};
  for (const auto& [variable, sub] : homes) {
    std::filesystem::create_directories(dir / "home" / sub);
    setenv(variable, (dir / "home" / sub).c_str(), 1);
  }
  return dir;
}

// A peer application started with `home` (emptied first) as its home and
// its settings' and data folders, its output dropped; -1 when it could not fork.
inline pid_t start_in_own_home(const std::vector<std::string>& argv, const std::filesystem::path& home) {
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<std::string> args = argv;
  std::vector<char*> av;
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  execvp(av[0], av.data());
  _exit(127);
}

// An editor benchmark's work folder and the project `make` writes there
// (kept in a folder named on the command line); none, said on standard
// error, without an X server or when the project cannot be made.
struct EditorBench {
  std::filesystem::path dir, bundle;
};
template <class Make>
std::optional<EditorBench> editor_bench_project(int argc, char** argv, Make make) {
  const auto dir = editor_bench_folder(argc, argv);
  if (!dir) return std::nullopt;
  const std::optional<std::filesystem::path> bundle = make(*dir);
  if (!bundle) {
    std::fprintf(stderr, "could not make the project\n");
    return std::nullopt;
  }
  return EditorBench{*dir, *bundle};
}

// A command run to its end, its output dropped (its errors shown).
inline bool run_quiet(const std::vector<std::string>& argv) {
  auto r = base::run_to_end(argv, {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  return r && r->status.success();
}

// The bundle around `bundle / "screen.mov"` (already there): the manifest,
// and the events of a `length_ms` take at `fps` whose first frame came at
// 100 ms; with `activity`, the cursor, clicks and keys of someone working.
inline bool write_screen_bundle(const std::filesystem::path& bundle, std::uint64_t length_ms, int fps, bool activity) {
  store::SessionManifest m;
  m.canvas = {1920, 1080};
  m.capture_rect = {0, 0, 1920, 1080};
  m.tracks = {{store::TrackKind::screen, "screen.mov"}};
  auto text = m.serialize();
  if (!text || !base::replace_file(bundle / "session.json", *text)) return false;
  auto w = store::EventWriter::create(bundle);
  if (!w) return false;
  for (std::uint64_t i = 0; i < length_ms * std::uint64_t(fps) / 1000; ++i)
    if (!w->append_video_sample(store::TrackKind::screen, i, (100 + i * 1000 / std::uint64_t(fps)) * 1'000'000)) return false;
  (void)w->set_track_meta("screen", fps, std::nullopt, std::nullopt);
  for (std::uint64_t t = 100; activity && t < length_ms; t += 16) {
    const double x = 200 + double((t / 16) % 1500), y = 150 + double((t / 40) % 800);
    if (!w->append(store::CaptureEvent::cursor_move(t, x, y))) return false;
    if (t % 3600 == 4) {
      store::CaptureEvent click = store::CaptureEvent::cursor_move(t, x, y);
      click.kind = store::CaptureEvent::Kind::Click;
      if (!w->append(click)) return false;
    } else if (t % 1440 == 4) {
      store::CaptureEvent key;
      key.kind = store::CaptureEvent::Kind::KeyPress;
      key.t_ms = t;
      key.key = "a";
      if (!w->append(key)) return false;
    }
  }
  return w->flush().has_value() && w->checkpoint().has_value();
}

// The bundle `name` in `dir` around a testsrc2 screen movie of `length_ms`
// at 1920x1080 and 30 fps (a key frame every 2 s), made on the first run
// and kept for the next.
inline std::optional<std::filesystem::path> testsrc_bundle(const std::filesystem::path& dir, const char* name,
                                                           std::uint64_t length_ms, bool activity) {
  const std::filesystem::path bundle = dir / name;
  if (std::filesystem::exists(bundle / "events.sqlite")) return bundle;
  std::filesystem::create_directories(bundle);
  std::printf("making %s ...\n", bundle.c_str());
  const std::string source = "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(length_ms / 1000);
  if (!run_quiet({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset",
                  "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", "-f", "mov", (bundle / "screen.mov").string()}) ||
      !write_screen_bundle(bundle, length_ms, 30, activity))
    return std::nullopt;
  return bundle;
}

}  // namespace pivra::bench
