#include "capture/x11/tick_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/diag.h"

namespace pivra::capture::x11 {

GridPlace place_on_grid(std::chrono::nanoseconds since_start, std::chrono::nanoseconds interval, std::int64_t slept_for) {
  GridPlace place;
  place.moment = std::max(slept_for, since_start / interval);
  place.passed_over = place.moment - slept_for;
  place.late = since_start - slept_for * interval;
  return place;
}

TickRecord::TickRecord(std::chrono::nanoseconds interval) : interval_(interval) {
  if (const char* path = std::getenv("PIVRA_CAPTURE_TICKS"); path && *path) {
    path_ = path;
    ticks_.reserve(60 * 60 * 20);
  }
}

std::int64_t TickRecord::thread_cpu_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void TickRecord::add(const Tick& t) {
  ++count_;
  grabbed_ += t.grabbed;
  skipped_ += t.skipped;
  round_trips_ += t.round_trips;
  late_sum_us_ += t.late_us;
  x_wait_sum_us_ += t.x_wait_us;
  cpu_sum_us_ += t.cpu_us;
  late_max_us_ = std::max(late_max_us_, t.late_us);
  behind_max_us_ = std::max(behind_max_us_, behind_us(t));
  x_wait_max_us_ = std::max(x_wait_max_us_, t.x_wait_us);
  ++late_ms_histogram_[std::min<std::size_t>(std::size_t(std::max(t.late_us, 0) / 1000), late_ms_histogram_.size() - 1)];
  if (!path_.empty()) ticks_.push_back(t);
}

std::int64_t TickRecord::behind_us(const Tick& t) const {
  return (std::int64_t(t.late_us) * 1000 - std::int64_t(t.skipped) * interval_.count()) / 1000;
}

std::string TickRecord::summary() const {
  const auto mean = [&](std::int64_t sum) { return count_ ? double(sum) / double(count_) / 1000 : 0.0; };
  // The lateness that 99 % of the ticks kept within, to the millisecond.
  std::uint64_t seen = 0;
  std::size_t p99 = 0;
  for (; p99 < late_ms_histogram_.size(); ++p99) {
    seen += late_ms_histogram_[p99];
    if (double(seen) >= 0.99 * double(count_)) break;
  }
  // The last bucket holds every wake-up later than the ones before it.
  const std::size_t last = late_ms_histogram_.size() - 1;
  const std::string within =
      p99 < last ? fmt::format("99 % within {} ms", p99 + 1) : fmt::format("more than 1 % at {} ms or more", last);
  return fmt::format(
      "screen capture: {} ticks of {:.2f} ms, {} grabbed, {} grid moments passed over; woke late {:.2f} ms on "
      "average, {}, at most {:.1f} ms ({:.1f} ms after the moment grabbed for); {} X round trips, {:.2f} ms a tick waiting on the server "
      "(at most {:.1f}); CPU {:.2f} ms a tick",
      count_, double(interval_.count()) / 1e6, grabbed_, skipped_, mean(late_sum_us_), within,
      double(late_max_us_) / 1000, double(behind_max_us_) / 1000, round_trips_, mean(x_wait_sum_us_), double(x_wait_max_us_) / 1000,
      mean(cpu_sum_us_));
}

TickRecord::~TickRecord() {
  if (count_ > 0) diag::log(summary());
  if (path_.empty()) return;
  std::FILE* f = std::fopen(path_.c_str(), "w");
  if (!f) return;
  std::fputs("due_us\tlate_us\tskipped\tround_trips\tx_wait_us\tgrab_us\tsink_us\tcpu_us\tgrabbed\n", f);
  for (const Tick& t : ticks_)
    fmt::print(f, "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", t.due_us, t.late_us, t.skipped, t.round_trips, t.x_wait_us,
               t.grab_us, t.sink_us, t.cpu_us, int(t.grabbed));
  std::fclose(f);
}

}  // namespace pivra::capture::x11
