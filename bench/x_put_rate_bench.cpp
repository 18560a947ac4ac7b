// The outside measure's own ceiling: the smallest X client that shows
// pictures as the editor's presenter does (a distinct picture of the
// stage's size put with XShm at exact 60-Hz moments, a round trip after
// each) in an unmanaged window, grabbed by the same x11grab at 60 frames a
// second (av_grab.h) and read back by the same figures (distinct pictures
// a second, longest still). Each picture carries its number in a row of
// black and white blocks, so that every grabbed frame says which picture it
// saw: the pictures the grab never saw, the ones it saw twice, and where
// each grab sample fell between two puts (its phase) are counted from the
// grab's own frame times against the put times.
//
// Two kinds of movie: "plain", every picture its own, and "flashes", white
// for 6 of every 120 pictures (100 ms every 2 s), as the editor bench's
// take is: the figures leave the white pictures out.
//
// Run with the X and sound servers of scripts/test (the grab records the
// default sink's monitor too): bench/x_put_rate_bench [seconds] [runs].

#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/child_process.h"
#include "median_range.h"
#include "ui/windows/testing/av_grab.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pivra;
using Clock = std::chrono::steady_clock;

// The stage's card in the editor bench's window, where its grab is taken.
constexpr av_grab::Rect kArea{464, 210, 644, 362};
constexpr int kFlashEvery = 120, kFlashFrames = 6;
// The picture's number: 12 blocks of 48x32 pixels along its foot (a grab
// at a quarter of the size reads each block's middle).
constexpr int kBits = 12, kBlockW = 48, kBlockH = 32;
constexpr double kFrameMs = 1000.0 / 60;

struct Shm {
  int id = -1;
  std::uint8_t* memory = nullptr;
  xcb_shm_seg_t segment = 0;
};

struct Run {
  double distinct_per_s = 0, grabbed_per_s = 0, longest_still_ms = 0;
  std::size_t puts = 0, unseen = 0, twice = 0, samples = 0;
  double late_p99_ms = 0, handled_p99_ms = 0;  // the puts' own wake-ups and the server's answers
  std::vector<double> phase_ms;                // each sample's time after the put of what it saw
  std::string unseen_listed;                   // the first few pictures never seen, with the samples around them
};

void draw(std::uint8_t* px, int w, int h, std::uint64_t n, bool white) {
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(px + std::size_t(y) * std::size_t(w) * 4);
    for (int x = 0; x < w; ++x) {
      // Moving bars, their grey unlike any block's, and a light foot for the number.
      const std::uint32_t g = white ? 255 : std::uint32_t(60 + ((x + int(n) * 7) / 23 + y / 41) % 2 * 80);
      row[x] = 0xff000000u | g << 16 | g << 8 | g;
    }
  }
  for (int b = 0; b < kBits; ++b) {
    const std::uint32_t v = (n >> b & 1) ? 0xffffffffu : 0xff000000u;
    for (int y = h - kBlockH; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(px + std::size_t(y) * std::size_t(w) * 4);
      for (int x = b * kBlockW; x < (b + 1) * kBlockW && x < w; ++x) row[x] = v;
    }
  }
}

// Each grabbed frame's picture number, read from its blocks (grey, a quarter of the size).
std::vector<int> numbers_of(const fs::path& grab, int gw, int gh) {
  auto grey = base::run_to_end({"ffmpeg", "-v", "error", "-i", grab.string(), "-map", "0:v:0", "-fps_mode",
                                "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                               {base::Stdio::null, base::Stdio::pipe, base::Stdio::null}, 120s);
  std::vector<int> out;
  if (!grey || !grey->status.success()) return out;
  const std::size_t frame = std::size_t(gw) * std::size_t(gh);
  const int y = gh - kBlockH / 8;
  for (std::size_t i = 0; (i + 1) * frame <= grey->out.size(); ++i) {
    const auto* px = reinterpret_cast<const std::uint8_t*>(grey->out.data()) + i * frame;
    int n = 0;
    for (int b = 0; b < kBits; ++b)
      if (px[std::size_t(y) * std::size_t(gw) + std::size_t(b * kBlockW / 4 + kBlockW / 8)] > 128) n |= 1 << b;
    out.push_back(n);
  }
  return out;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(double(v.size()) * q))];
}

std::optional<Run> one_run(const fs::path& folder, double seconds, bool flashes) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const int w = kArea.width, h = kArea.height;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(kArea.x), std::int16_t(kArea.y),
                    std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t no_exposures = 0;
  xcb_create_gc(c, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
  Shm shm;
  shm.id = ::shmget(IPC_PRIVATE, std::size_t(w) * std::size_t(h) * 4, IPC_CREAT | 0600);
  shm.memory = static_cast<std::uint8_t*>(::shmat(shm.id, nullptr, 0));
  shm.segment = xcb_generate_id(c);
  xcb_shm_attach(c, shm.segment, std::uint32_t(shm.id), 1);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  ::shmctl(shm.id, IPC_RMID, nullptr);

  const fs::path file = folder / "x_put_rate.mkv";
  auto grab = av_grab::Grab::start(file, kArea);
  if (!grab) {
    std::fprintf(stderr, "no grab: %s\n", grab.error().c_str());
    return std::nullopt;
  }
  const std::size_t count = std::size_t(seconds * 60);
  std::vector<double> put_ms(count), late_ms, handled_ms;
  timespec t0{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const double start_ms = double(t0.tv_sec) * 1e3 + double(t0.tv_nsec) / 1e6 + 100;
  const auto now_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  };
  for (std::size_t n = 0; n < count; ++n) {
    draw(shm.memory, w, h, n, flashes && n % kFlashEvery < kFlashFrames);
    const double at = start_ms + double(n) * kFrameMs;
    timespec due{};
    due.tv_sec = time_t(at / 1e3);
    due.tv_nsec = long((at - double(due.tv_sec) * 1e3) * 1e6);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    const double sent = now_ms();
    xcb_shm_put_image(c, window, gc, std::uint16_t(w), std::uint16_t(h), 0, 0, std::uint16_t(w), std::uint16_t(h), 0,
                      0, screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm.segment, 0);
    const auto asked = xcb_get_input_focus(c);
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, asked, nullptr));
    put_ms[n] = sent;
    late_ms.push_back(sent - at);
    handled_ms.push_back(now_ms() - sent);
  }
  const bool stopped = grab->stop();
  xcb_disconnect(c);
  ::shmdt(shm.memory);
  if (!stopped) return std::nullopt;

  Run r;
  r.puts = count;
  r.late_p99_ms = quantile(late_ms, 0.99);
  r.handled_p99_ms = quantile(handled_ms, 0.99);
  auto figures = av_grab::read(file, {0, 0, 1, 1}, {0, 0, w, h});
  const std::vector<double> times = av_grab::frame_times(file);
  const std::vector<int> numbers = numbers_of(file, (w & ~1) / 4, (h & ~1) / 4);
  std::error_code ec;
  fs::remove(file, ec);
  if (!figures || times.size() != numbers.size() || times.empty()) return std::nullopt;
  // The samples while the pictures played, a second off each end.
  std::vector<std::pair<double, int>> samples;
  for (std::size_t i = 0; i < times.size(); ++i)
    if (numbers[i] >= 60 && std::size_t(numbers[i]) + 60 < count) samples.push_back({times[i], numbers[i]});
  if (samples.size() < 2) return std::nullopt;
  const auto m = av_grab::motion(*figures, samples.front().first, samples.back().first);
  r.distinct_per_s = m.distinct_per_s, r.grabbed_per_s = m.grabbed_per_s, r.longest_still_ms = m.longest_still_ms;
  r.samples = samples.size();
  // The grab's clock against the puts': a sample shows the picture put last
  // before it, so each (sample time - its picture's put) is the clocks'
  // offset plus where in the frame it fell; the smallest of them is taken
  // as the offset (a sample at once after its put).
  std::vector<double> d;
  for (const auto& [t, n] : samples) d.push_back(t * 1e3 - put_ms[std::size_t(n)]);
  const double offset = quantile(d, 0.002);
  for (double x : d) r.phase_ms.push_back(x - offset);
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const int step = samples[i].second - samples[i - 1].second;
    if (step == 0) ++r.twice;
    for (int n = samples[i - 1].second + 1; n < samples[i].second; ++n) {
      ++r.unseen;
      if (r.unseen <= 4)
        r.unseen_listed += fmt::format(" [picture {} put at {:.1f}, the next at {:.1f}; samples at {:.1f} and {:.1f}]", n,
                                       put_ms[std::size_t(n)] - put_ms[0], put_ms[std::size_t(n) + 1] - put_ms[0],
                                       samples[i - 1].first * 1e3 - offset - put_ms[0],
                                       samples[i].first * 1e3 - offset - put_ms[0]);
    }
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path folder = fs::temp_directory_path();
  for (const bool flashes : {false, true}) {
    std::vector<double> distinct, still, unseen, twice;
    for (int i = 0; i < runs; ++i) {
      double load[3] = {};
      (void)getloadavg(load, 3);
      const auto r = one_run(folder, seconds, flashes);
      if (!r) {
        std::printf("%s run %d: no figures\n", flashes ? "flashes" : "plain", i + 1);
        continue;
      }
      std::printf(
          "%s run %d (load %.1f): %.1f distinct a second (the grab took %.1f), longest still %.0f ms; of %zu puts the "
          "grab saw %zu samples, %zu pictures never seen, %zu seen twice; puts late p99 %.2f ms, answered p99 %.2f ms; "
          "a sample's phase after its put: p1 %.1f, p50 %.1f, p99 %.1f ms%s\n",
          flashes ? "flashes" : "plain", i + 1, load[0], r->distinct_per_s, r->grabbed_per_s, r->longest_still_ms,
          r->puts, r->samples, r->unseen, r->twice, r->late_p99_ms, r->handled_p99_ms, quantile(r->phase_ms, 0.01),
          quantile(r->phase_ms, 0.5), quantile(r->phase_ms, 0.99), r->unseen_listed.c_str());
      distinct.push_back(r->distinct_per_s);
      still.push_back(r->longest_still_ms);
      unseen.push_back(double(r->unseen));
      twice.push_back(double(r->twice));
    }
    if (distinct.empty()) continue;
    std::printf("%s: %s, longest still %s, never seen %s, seen twice %s\n", flashes ? "flashes" : "plain",
                bench::median_range(distinct, "distinct a second").c_str(), bench::median_range(still, "ms", 0).c_str(),
                bench::median_range(unseen, "a run", 0).c_str(), bench::median_range(twice, "a run", 0).c_str());
  }
  return 0;
}
