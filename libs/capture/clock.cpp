#include "capture/clock.h"

namespace pivra::capture {

std::uint64_t elapsed_ns(MonoInstant origin, MonoInstant at) {
  if (at <= origin) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(at - origin).count());
}

}  // namespace pivra::capture
