// The record bar while a recording runs: its tick task, renders and meters
// on the UI thread, beside the same recording without the bar (the peer),
// both through the application state and the real live session (display,
// microphone and system audio) under the X and sound servers of
// scripts/test. Three runs of each, alternating.
//   build/bench/record_bar_bench [seconds]
// Reports median (lowest-highest): the UI thread's CPU in % of one core, the
// X server's, the whole process's (every thread: capture and encoding
// included), the bar's frames painted per second, and the UI thread's worst
// and 99th-percentile stall (how late a 10-ms probe timer fired). The bar's
// cost is the UI thread's and the X server's difference to the peer (target:
// under 2 % of one core); the stalls show whether the UI thread ever waits
// on the capture.
#include <fmt/format.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/testing/temp_dir.h"
#include "gui/executor.h"
#include "median_range.h"
#include "gui/resources.h"
#include "ui/record_bar/record_bar.h"
#include "ui/state/app_state.h"
#include "ui/state/system_desktop.h"
#include "ui/toolkit/icons.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;
using pivra::state::AppState;
using pivra::state::RecordingPhase;
using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double process_cpu_seconds_self() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double ui_pct = 0, x_pct = 0, process_pct = 0, frames_per_second = 0, worst_stall_ms = 0, p99_stall_ms = 0;
};

std::optional<Run> record(bool with_bar, int seconds) {
  pivra::gui::App app;
  pivra::testing::TempDir config, recordings;
  pivra::settings::MemoryCredentialStore credentials;
  pivra::settings::Settings s;
  s.general.locale = "en-US";
  s.advanced.recordings_folder = recordings.path();
  s.recording.countdown_secs = 0;
  s.recording.mic = true;
  s.recording.sys_audio_mode = pivra::settings::SysAudioMode::all_apps;
  s.recording.sys_audio = true;
  if (!s.save_to(config.path(), credentials)) return std::nullopt;
  auto desktop = std::make_shared<pivra::state::SystemDesktop>(config.path(), credentials);
  auto state = app.new_entity<AppState>([&] {
    return AppState::create(
        {desktop, pivra::state::live_recording_backend(), std::make_shared<pivra::state::NoWindowSteps>()});
  });
  // The application's own 250-ms recording ticker runs in both.
  pivra::gui::Ticker ticker(app.foreground(), 250ms, [&] {
    (void)state.update(app, [](AppState& st, pivra::gui::Context<AppState>& cx) {
      st.tick_recording(cx);
      cx.notify();
    });
  });
  auto phase_is = [&](RecordingPhase p) {
    const AppState* st = state.read(app);
    return st && st->phase == p && !st->busy;
  };
  (void)state.update(app, [](AppState& st, pivra::gui::Context<AppState>& cx) { st.start_or_countdown(cx); });
  if (!app.run_until([&] { return phase_is(RecordingPhase::Recording); }, 15s)) {
    const AppState* st = state.read(app);
    fmt::print(stderr, "the recording did not start: {}\n", st && st->notice ? *st->notice : "");
    return std::nullopt;
  }
  pivra::gui::WindowHandle<pivra::record_bar::RecordBarView> bar;
  if (with_bar) {
    pivra::gui::set_asset_source(pivra::toolkit::IconAssets::source());
    auto opened = pivra::record_bar::open_record_bar_window(state, app);
    if (!opened) return std::nullopt;
    bar = *opened;
  }
  app.run_until([] { return false; }, 1500ms);  // warm: the bar placed and shown

  std::vector<double> stalls;
  Clock::time_point last = Clock::now();
  pivra::gui::Ticker probe(app.foreground(), 10ms, [&] {
    const Clock::time_point now = Clock::now();
    stalls.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - last).count() - 10.0));
    last = now;
  });
  const auto x_server = pivra::bench::x_server_pid();
  const double ui0 = thread_cpu_seconds(), x0 = pivra::bench::process_cpu_seconds(x_server),
               p0 = process_cpu_seconds_self();
  const std::uint64_t frames0 = with_bar && bar.window(app) ? bar.window(app)->frames_painted() : 0;
  const Clock::time_point t0 = Clock::now();
  Run r;
  // The event loop itself, sleeping between events as the application's
  // does; the figures are taken before quitting closes the windows.
  app.foreground().post_after(std::chrono::seconds(seconds), [&] {
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.ui_pct = (thread_cpu_seconds() - ui0) / wall * 100;
    r.x_pct = (pivra::bench::process_cpu_seconds(x_server) - x0) / wall * 100;
    r.process_pct = (process_cpu_seconds_self() - p0) / wall * 100;
    if (with_bar && bar.window(app)) r.frames_per_second = double(bar.window(app)->frames_painted() - frames0) / wall;
    app.quit();
  });
  (void)app.run();
  probe.stop();
  std::sort(stalls.begin(), stalls.end());
  if (!stalls.empty()) {
    r.worst_stall_ms = stalls.back();
    r.p99_stall_ms = stalls[std::min(stalls.size() - 1, stalls.size() * 99 / 100)];
  }

  (void)state.update(app, [](AppState& st, pivra::gui::Context<AppState>& cx) {
    st.fold_running_stretch();
    st.begin_save(cx);
  });
  if (!app.run_until([&] { return phase_is(RecordingPhase::Idle); }, 30s)) fmt::print(stderr, "the save did not end\n");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
    fmt::print(stderr, "needs DISPLAY and PULSE_SERVER (the servers of scripts/test)\n");
    return 2;
  }
  struct Side {
    const char* name;
    bool bar;
    std::vector<double> ui, x, process, frames, worst, p99;
  };
  Side sides[] = {{"recording with the record bar", true, {}, {}, {}, {}, {}, {}},
                  {"recording without a bar (peer)", false, {}, {}, {}, {}, {}, {}}};
  for (int i = 0; i < 3; ++i) {
    for (Side& side : sides) {
      auto r = record(side.bar, seconds);
      if (!r) return 1;
      side.ui.push_back(r->ui_pct);
      side.x.push_back(r->x_pct);
      side.process.push_back(r->process_pct);
      side.frames.push_back(r->frames_per_second);
      side.worst.push_back(r->worst_stall_ms);
      side.p99.push_back(r->p99_stall_ms);
    }
  }
  double load[3] = {0, 0, 0};
  (void)getloadavg(load, 3);
  fmt::print("{} s per run, three runs each; load average {:.1f} {:.1f} {:.1f}\n", seconds, load[0], load[1], load[2]);
  using pivra::bench::median_range;
  for (const Side& side : sides) {
    fmt::print("{}:\n", side.name);
    fmt::print("  UI thread CPU      {}\n", median_range(side.ui, "% of a core", 2));
    fmt::print("  X server CPU       {}\n", median_range(side.x, "% of a core", 2));
    fmt::print("  process CPU        {}\n", median_range(side.process, "% of a core", 1));
    if (side.bar) fmt::print("  bar frames painted {}\n", median_range(side.frames, "per s", 1));
    fmt::print("  UI stall, worst    {}\n", median_range(side.worst, "ms", 2));
    fmt::print("  UI stall, 99th pct {}\n", median_range(side.p99, "ms", 2));
  }
  std::vector<double> cost;
  for (int i = 0; i < 3; ++i)
    cost.push_back(sides[0].ui[i] - sides[1].ui[i] + sides[0].x[i] - sides[1].x[i]);
  fmt::print("the bar's cost (UI thread and X server, against the peer of the same round): {}\n",
             median_range(cost, "% of a core", 2));
  return 0;
}
