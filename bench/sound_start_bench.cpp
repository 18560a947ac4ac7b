// How the preview's sound starts on a sink that sat idle, as the editor's
// Play meets it: many starts of the audio player, each after the default sink
// has had nothing to play for a while, with a picture that follows the
// sound's clock as the editor's does (held at its start while it waits for
// the sound, then on the wall clock, the sound told how far, until the sound
// is heard; from then on the sound's played position). Per start: when the
// sound was first heard, when the picture first moved, the longest it stood
// still and how far it stepped back when the sound joined it, and where it
// stood against the wall clock at the end; medians and ranges, and how many
// starts the sink took late (heard more than 100 ms after Play).
//
// Two kinds of start: a sound mixed afresh (the picture goes on at once, its
// first frame being in) and one kept ready (opened held, its first samples
// in, played 300 ms later; the picture waits for it up to the grace,
// PIVRA_BENCH_KEPT_GRACE_MS, 40 by default as the editor's kKeptSoundGrace).
//
// Run with the sound server of scripts/test (PULSE_SERVER set), e.g. through
// ../bench/desktop_rig.sh: build/bench/sound_start_bench [starts] [idle ms]
// (24 starts of each kind, 3000 ms idle before each, by default). Through
// bench/realtimekit_rig.sh with PIVRA_BENCH_RAISE_THROUGH_SERVICE=1 its
// sound threads are raised by the desktop's service, whose log
// (PIVRA_RIG_SERVICE_LOG) counts the requests the starts made.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "median_range.h"
#include "raise_through_service.h"
#include "ui/preview/audio_player.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pipe whose other end a thread fills with `ms` of a 440-Hz tone (48 kHz 16-bit stereo) as fast as it is read.
pivra::base::UniqueFd tone_pipe(int ms) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  pivra::base::UniqueFd read_end(ends[0]), write_end(ends[1]);
  std::thread([fd = std::move(write_end), ms]() mutable {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < ms * 48; ++i) {
      const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 48000.0));
      samples.insert(samples.end(), {s, s});
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    for (std::size_t done = 0, size = samples.size() * 2; done < size;) {
      const ssize_t n = ::write(fd.get(), bytes + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }).detach();
  return read_end;
}

struct Start {
  double heard_ms = NAN;   // after Play, the first reading past 0
  double moved_ms = NAN;   // after Play, the picture's first move
  double still_ms = 0;     // the longest the picture stood
  double back_ms = 0;      // the most it stepped back
  double behind_ms = 0;    // the picture behind the wall clock at the end (the time it stood, less what it skipped)
};

double since(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// One start: the picture held at its start until the sound is heard or the grace is over.
Start one_start(bool kept_ready, std::chrono::milliseconds grace) {
  const auto player = pivra::preview::AudioPlayer::start(tone_pipe(4000), kept_ready);
  if (kept_ready) std::this_thread::sleep_for(300ms);  // paused, kept ready
  const auto play = Clock::now();
  if (kept_ready) player->play();
  Start s;
  std::optional<Clock::time_point> on_wall;  // from when the picture goes on without the sound
  double picture = 0;
  auto moved_at = play;
  constexpr double kWatchMs = 2500;
  while (since(play) < kWatchMs) {
    const auto now = Clock::now();
    const pivra::preview::AudioReading r = player->read();
    const bool heard = r.played_ms && *r.played_ms > 0;
    if (heard && std::isnan(s.heard_ms)) s.heard_ms = since(play);
    double next = picture;
    if (heard) {
      next = *r.played_ms;
    } else if (on_wall || since(play) >= static_cast<double>(grace.count())) {
      if (!on_wall) on_wall = now;
      next = std::chrono::duration<double, std::milli>(now - *on_wall).count();
      player->skip_to(next);
    }
    s.back_ms = std::max(s.back_ms, picture - next);
    if (next > picture) {
      if (std::isnan(s.moved_ms)) s.moved_ms = since(play);
      else s.still_ms = std::max(s.still_ms, std::chrono::duration<double, std::milli>(now - moved_at).count());
      moved_at = now;
      picture = next;
    }
    std::this_thread::sleep_for(4ms);
  }
  s.still_ms = std::max(s.still_ms, since(moved_at));
  s.behind_ms = since(play) - picture;
  player->stop();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (!pivra::bench::raise_only_through_service_if_asked()) return 2;
  ::signal(SIGPIPE, SIG_IGN);  // a start let go of before its tone was all read
  const int starts = argc > 1 ? std::atoi(argv[1]) : 24;
  const auto idle = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 3000);
  const char* grace_env = std::getenv("PIVRA_BENCH_KEPT_GRACE_MS");
  const auto grace = std::chrono::milliseconds(grace_env ? std::atoi(grace_env) : 40);
  fmt::print("{} starts of each kind, the sink idle {} ms before each; load {}\n", starts, idle.count(),
             pivra::bench::load_average());
  for (const bool kept_ready : {false, true}) {
    std::vector<double> heard, moved, still, back, behind;
    int late = 0;
    for (int i = 0; i < starts; ++i) {
      std::this_thread::sleep_for(idle);
      const Start s = one_start(kept_ready, kept_ready ? grace : 0ms);
      fmt::print("  {} {:2}: heard {:5.0f} ms, the picture moved {:4.0f} ms after Play, stood {:5.0f} ms at most, "
                 "stepped back {:5.0f} ms, {:5.0f} ms behind the wall clock at the end\n",
                 kept_ready ? "kept ready" : "afresh    ", i, s.heard_ms, s.moved_ms, s.still_ms, s.back_ms, s.behind_ms);
      if (!std::isnan(s.heard_ms)) heard.push_back(s.heard_ms);
      if (std::isnan(s.heard_ms) || s.heard_ms > 100) ++late;
      if (!std::isnan(s.moved_ms)) moved.push_back(s.moved_ms);
      still.push_back(s.still_ms);
      back.push_back(s.back_ms);
      behind.push_back(s.behind_ms);
    }
    fmt::print("{}: heard {} after Play ({} of {} late or never); the picture moved {} after Play, stood {} at most, "
               "stepped back {}, {} behind the wall clock at the end; load {}\n",
               kept_ready ? "kept ready" : "mixed afresh", pivra::bench::median_range(heard, "ms", 0), late, starts,
               pivra::bench::median_range(moved, "ms", 0), pivra::bench::median_range(still, "ms", 0),
               pivra::bench::median_range(back, "ms", 0), pivra::bench::median_range(behind, "ms", 0),
               pivra::bench::load_average());
  }
  return 0;
}
