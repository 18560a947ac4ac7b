// The grab thread's record of its ticks: where a wake-up falls on the grid,
// and that a wake-up later than an interval shows as late as it was.

#include <gtest/gtest.h>

#include <vector>

#include "capture/x11/tick_record.h"

namespace pivra::capture::x11 {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::chrono::nanoseconds kInterval{1'000'000'000 / 60};

TEST(TickRecord, AWakeUpIsPlacedOnTheGridAndKeepsItsWholeLateness) {
  const struct {
    const char* what;
    std::chrono::nanoseconds woke;  // from the stream's start
    std::int64_t slept_for;
    std::int64_t moment, passed_over;
    std::chrono::nanoseconds late;
  } cases[] = {
      {"on its moment", 3 * kInterval, 3, 3, 0, std::chrono::nanoseconds(0)},
      {"a little late", 3 * kInterval + milliseconds(5), 3, 3, 0, milliseconds(5)},
      {"past the next moment", 3 * kInterval + milliseconds(20), 3, 4, 1, milliseconds(20)},
      {"100 ms late", 3 * kInterval + milliseconds(100), 3, 9, 6, milliseconds(100)},
      // A wake-up a hair early (the clock's granularity) grabs for its own moment.
      {"early", 3 * kInterval - microseconds(30), 3, 3, 0, -microseconds(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GridPlace place = place_on_grid(c.woke, kInterval, c.slept_for);
    EXPECT_EQ(place.moment, c.moment);
    EXPECT_EQ(place.passed_over, c.passed_over);
    EXPECT_EQ(place.late, c.late);
  }
}

// However late a wake-up, the grab is for the last moment it is past: less
// than an interval behind it, as the tick's row (its lateness less the
// moments it passed over) shows.
TEST(TickRecord, AGrabIsForAMomentLessThanAnIntervalBeforeItsWakeUp) {
  TickRecord record(kInterval);
  constexpr std::int64_t kSleptFor = 7;
  for (auto late = microseconds(0); late <= milliseconds(400); late += microseconds(170)) {
    const GridPlace place = place_on_grid(kSleptFor * kInterval + late, kInterval, kSleptFor);
    const auto woke = kSleptFor * kInterval + late;
    EXPECT_LE(place.moment * kInterval, woke) << late.count();
    EXPECT_GT((place.moment + 1) * kInterval, woke) << late.count();
    Tick tick;
    tick.late_us = std::int32_t(late.count());
    tick.skipped = std::uint16_t(place.passed_over);
    const std::int64_t behind = record.behind_us(tick);
    EXPECT_GE(behind, 0) << late.count();
    EXPECT_LT(behind, 16'667) << late.count();
  }
}

TEST(TickRecord, TheSummaryShowsAWakeUpLaterThanAnInterval) {
  const auto ticks = [](const std::vector<std::int32_t>& late_us) {
    TickRecord record(kInterval);
    for (std::int32_t late : late_us) {
      Tick t;
      t.late_us = late;
      t.grabbed = true;
      record.add(t);
    }
    return record.summary();
  };
  // 199 wake-ups within a millisecond, and one 250 ms late.
  std::vector<std::int32_t> mostly_on_time(199, 600);
  mostly_on_time.push_back(250'000);
  const std::string one_late = ticks(mostly_on_time);
  EXPECT_NE(one_late.find("99 % within 1 ms"), std::string::npos) << one_late;
  EXPECT_NE(one_late.find("at most 250.0 ms"), std::string::npos) << one_late;
  // Most wake-ups later than the histogram reaches: said so, not a figure it cannot know.
  const std::string all_late = ticks({40'000, 50'000, 60'000});
  EXPECT_NE(all_late.find("more than 1 % at 33 ms or more"), std::string::npos) << all_late;
  EXPECT_NE(all_late.find("at most 60.0 ms"), std::string::npos) << all_late;
}

}  // namespace
}  // namespace pivra::capture::x11
