#include "capture/pts_mapper.h"

#include <gtest/gtest.h>

namespace pivra::capture {
namespace {

constexpr std::uint64_t ms = 1'000'000;

TEST(PtsMapper, FollowsPresentationTimesAndReanchorsOnJumps) {
  struct Step {
    std::optional<double> pts;
    std::uint64_t now_ns;
    std::uint64_t want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // Binary-exact times: the offset from the anchor is truncated to whole nanoseconds.
      {"anchors on arrival then follows pts",
       {{8.0, 100 * ms, 100 * ms}, {8.015625, 110 * ms, 115'625'000}}},
      {"back 31 ms keeps the anchor, +1 ms",
       {{8.0, 100 * ms, 100 * ms}, {8.125, 200 * ms, 225 * ms}, {8.09375, 210 * ms, 226 * ms}}},
      {"back 62 ms re-anchors on the wall clock",
       {{8.0, 100 * ms, 100 * ms},
        {8.125, 200 * ms, 225 * ms},
        {8.0625, 230 * ms, 230 * ms},
        {8.125, 240 * ms, 292'500'000}}},
      {"jump ahead over 2 s re-anchors", {{10.0, 100 * ms, 100 * ms}, {13.0, 120 * ms, 120 * ms}}},
      {"stall of 300 ms re-anchors", {{10.0, 100 * ms, 100 * ms}, {10.01, 400 * ms, 400 * ms}}},
      {"invalid time uses arrival, then +1 ms",
       {{std::nullopt, 50 * ms, 50 * ms}, {std::nullopt, 50 * ms, 51 * ms}}},
      {"identical pts still rises 1 ms", {{1.0, 10 * ms, 10 * ms}, {1.0, 10 * ms, 11 * ms}}},
  };
  for (const auto& c : cases) {
    PtsMapper mapper;
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(mapper.map(c.steps[i].pts, c.steps[i].now_ns), c.steps[i].want)
          << c.name << " step " << i;
  }
}

}  // namespace
}  // namespace pivra::capture
