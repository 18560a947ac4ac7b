#include "capture/clock.h"

#include <gtest/gtest.h>

#include "capture/types.h"

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;

TEST(SessionClock, SaturatesBeforeTheOrigin) {
  const auto origin = MonoClock::now();
  EXPECT_EQ(elapsed_ns(origin, origin), 0u);
  EXPECT_EQ(elapsed_ns(origin, origin - 5s), 0u);
  EXPECT_EQ(elapsed_ns(origin, origin + 1500us), 1'500'000u);
  EXPECT_EQ(SessionClock{MonoClock::now() + 1h}.t_ms(), 0u);
}

TEST(CapturedFrame, ReleasesExactlyOnceWhereverItEnds) {
  int released = 0;
  PixelBuffer buffer;
  auto make = [&] {
    CapturedFrame f;
    f.pixel_buffer = &buffer;
    f.release = [&](PixelBuffer* b) {
      EXPECT_EQ(b, &buffer);
      ++released;
    };
    return f;
  };
  { auto dropped = make(); }
  EXPECT_EQ(released, 1);
  {
    auto a = make();
    CapturedFrame b = std::move(a);
    b.release_now();
    b.release_now();
  }
  EXPECT_EQ(released, 2);
  {
    auto a = make();
    auto b = make();
    a = std::move(b);  // a's own buffer goes back first
    EXPECT_EQ(released, 3);
  }
  EXPECT_EQ(released, 4);
}

}  // namespace
}  // namespace pivra::capture
