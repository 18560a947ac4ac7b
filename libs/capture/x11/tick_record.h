#pragma once
// What each tick of a screen stream's grab thread did: how late it woke
// after its moment on the grid, how long it waited on the X server, how long
// the grab and the hand-over to the sink took, and the thread's CPU. At the
// stream's end a summary goes to the diagnostic log; with
// PIVRA_CAPTURE_TICKS=<file> every tick is written there as a tab-separated
// row (for the benches, that read where a take's frames went).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pivra::capture::x11 {

struct Tick {
  std::int64_t due_us = 0;    // the tick's moment on the grid, from the stream's start
  std::int32_t late_us = 0;   // woke this long after the moment it slept for (more than an interval when it passed some over)
  std::int32_t x_wait_us = 0; // blocked for the X server's replies
  std::int32_t grab_us = 0;   // the grab with the covering of the application's windows
  std::int32_t sink_us = 0;   // the sink's hand-over (conversion, the encoder's queue)
  std::int32_t cpu_us = 0;    // the thread's CPU in the tick
  std::uint16_t skipped = 0;  // grid moments passed over before this one (woken too late for them)
  std::uint8_t round_trips = 0;
  bool grabbed = false;
};

// Where a wake-up falls on a grid of `interval` from the stream's start, the
// thread having slept for moment `slept_for`: the moment it grabs for (the
// last one it is past), the moments it passes over, and how late it woke
// after the one it slept for. The lateness is not taken from the moment it
// grabs for: that is always less than an interval, and a wake-up 100 ms late
// would show as a few milliseconds.
struct GridPlace {
  std::int64_t moment = 0;
  std::int64_t passed_over = 0;
  std::chrono::nanoseconds late{0};
};
GridPlace place_on_grid(std::chrono::nanoseconds since_start, std::chrono::nanoseconds interval, std::int64_t slept_for);

class TickRecord {
 public:
  explicit TickRecord(std::chrono::nanoseconds interval);
  ~TickRecord();  // writes the summary and, when asked for, the rows
  TickRecord(const TickRecord&) = delete;
  TickRecord& operator=(const TickRecord&) = delete;

  void add(const Tick& tick);
  // The thread's CPU time so far, in µs.
  static std::int64_t thread_cpu_us();
  std::string summary() const;
  // How long after the moment it grabbed for a tick woke (its lateness less
  // the moments it passed over): under an interval, however late it woke.
  std::int64_t behind_us(const Tick& tick) const;

 private:
  std::chrono::nanoseconds interval_;
  std::string path_;  // where the rows go; empty when not asked for
  std::vector<Tick> ticks_;  // kept only when the rows are asked for
  std::uint64_t count_ = 0, grabbed_ = 0, skipped_ = 0, round_trips_ = 0;
  std::int64_t late_sum_us_ = 0, x_wait_sum_us_ = 0, cpu_sum_us_ = 0;
  std::int32_t late_max_us_ = 0, x_wait_max_us_ = 0;
  std::int64_t behind_max_us_ = 0;  // the grab's wake-up after the moment it grabbed for: under an interval
  std::vector<std::uint32_t> late_ms_histogram_ = std::vector<std::uint32_t>(34);  // 0..32 ms, and more
};

}  // namespace pivra::capture::x11
