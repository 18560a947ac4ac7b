#pragma once
// The take's time origin. Input events carry milliseconds since it, frames and
// audio nanoseconds; an instant before the origin counts as 0.

#include <chrono>
#include <cstdint>

namespace pivra::capture {

// CLOCK_MONOTONIC: it does not advance while the machine sleeps.
using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

// Nanoseconds from `origin` to `at`, 0 when `at` is earlier.
std::uint64_t elapsed_ns(MonoInstant origin, MonoInstant at);

struct SessionClock {
  MonoInstant origin{};

  static SessionClock starting_now() { return {MonoClock::now()}; }
  std::uint64_t t_ms() const { return now_ns() / 1'000'000; }
  std::uint64_t now_ns() const { return elapsed_ns(origin, MonoClock::now()); }
  std::uint64_t ns_at(MonoInstant at) const { return elapsed_ns(origin, at); }
};

}  // namespace pivra::capture
