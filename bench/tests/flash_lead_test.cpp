// The live bench's measure of each track against its own player, on a
// desktop whose two players stand apart: the flash shows once the player
// behind has played the beep's place, and each track hears the beep when its
// own player plays it.

#include "flash_lead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pivra::bench::FlashLead;
using pivra::bench::mic_player;
using pivra::bench::sys_player;

constexpr std::int64_t kMs = 1000;  // us

struct Skew {
  const char* name;
  std::array<std::int64_t, 2> ahead_us;  // each player's played position less the clock's time (sys, mic)
};

class FlashLeadSkew : public ::testing::TestWithParam<Skew> {};

TEST_P(FlashLeadSkew, EachTrackMeasuredAgainstItsOwnPlayerShowsNoOffset) {
  const auto ahead = GetParam().ahead_us;
  const std::int64_t behind = std::min(ahead[0], ahead[1]);
  // Beeps every 2 s of the sound; the players' positions run with the clock.
  // Player p plays a beep at the clock's beep - ahead[p]; the flash shows when
  // the player behind does, at beep - behind.
  std::vector<FlashLead> flashes;
  for (std::int64_t beep_us = 2000 * kMs; beep_us <= 20'000 * kMs; beep_us += 2000 * kMs) {
    const std::int64_t shown_us = beep_us - behind;
    flashes.push_back(pivra::bench::flash_lead(shown_us * 1000, {shown_us + ahead[0], shown_us + ahead[1]}));
  }
  for (auto player : {sys_player, mic_player}) {
    const auto leads = pivra::bench::leads_ms(flashes, player, 0, std::int64_t(60) * 1'000'000'000);
    ASSERT_EQ(leads.size(), flashes.size());
    // The track's beep against the flash: early by as much as its player is ahead.
    const double offset_ms = double((2000 * kMs - ahead[player]) - (2000 * kMs - behind)) / kMs;
    EXPECT_DOUBLE_EQ(pivra::bench::own_player_offset_ms(offset_ms, leads), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(, FlashLeadSkew,
                         ::testing::Values(Skew{"together", {0, 0}}, Skew{"sys_ahead", {30 * kMs, 0}},
                                           Skew{"mic_ahead", {-5 * kMs, 25 * kMs}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashLead, LeadsOfTheFlashesInTheSpanOnlyTheirMedianAdded) {
  // Written by the desktop, read back by the bench: the last line cut short (the desktop ended in it) is no flash.
  std::stringstream file;
  constexpr std::int64_t kS = 1'000'000'000;  // ns
  for (const FlashLead& f : {FlashLead{1 * kS, {40 * kMs, 0}}, FlashLead{3 * kS, {31 * kMs, 0}}, FlashLead{5 * kS, {29 * kMs, 0}},
                             FlashLead{7 * kS, {30 * kMs, 0}}, FlashLead{9 * kS, {0, 12 * kMs}}}) {
    pivra::bench::write_flash_lead(file, f);
  }
  file << "11000000000 30000";
  const auto flashes = pivra::bench::read_flash_leads(file);
  ASSERT_EQ(flashes.size(), 5u);
  // The span of 2-8 s: the flashes at 3, 5 and 7 s.
  const auto sys = pivra::bench::leads_ms(flashes, sys_player, 2 * kS, 8 * kS);
  EXPECT_EQ(sys, (std::vector<double>{29, 30, 31}));
  EXPECT_DOUBLE_EQ(pivra::bench::own_player_offset_ms(-52, sys), -22);
  EXPECT_EQ(pivra::bench::leads_ms(flashes, mic_player, 2 * kS, 8 * kS), (std::vector<double>{0, 0, 0}));
  // Without a flash in the span the offset is not known, not left uncorrected.
  EXPECT_TRUE(std::isnan(pivra::bench::own_player_offset_ms(-52, pivra::bench::leads_ms(flashes, sys_player, 12 * kS, 20 * kS))));
}

// A 30-s movie of a desktop flashing at 1, 3, ..., 29 s for 100 ms, some
// of its flashes missing from it.
struct Lost {
  const char* name;
  std::vector<double> missing_s;  // the flashes no frame of which is in the movie
  double first_s = 0, last_s = 30;
  int lost;
  double late_s = 0;  // each onset found this late (its flash's first frames lost)
};

class FlashesLost : public ::testing::TestWithParam<Lost> {};

TEST_P(FlashesLost, CountsTheFlashesNoFrameOfWhichIsInTheMovie) {
  const Lost& c = GetParam();
  std::vector<double> onsets;
  for (double at = 1; at < 30; at += 2) {
    if (at >= c.first_s && at < c.last_s && std::find(c.missing_s.begin(), c.missing_s.end(), at) == c.missing_s.end())
      onsets.push_back(at + c.late_s);
  }
  const auto count = pivra::bench::count_flashes(onsets, c.first_s, c.last_s);
  EXPECT_EQ(count.found, int(onsets.size()));
  EXPECT_EQ(count.lost, c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    , FlashesLost,
    ::testing::Values(Lost{"none", {}, 0, 30, 0}, Lost{"each_found_late", {}, 0, 30, 0, 0.09},
                      Lost{"one_between", {15}, 0, 30, 1}, Lost{"a_run_between", {11, 13, 15}, 0, 30, 3, 0.05},
                      Lost{"at_the_head", {1, 3}, 0, 30, 2}, Lost{"at_the_tail", {27, 29}, 0, 30, 2},
                      // A flash the movie's start or end cuts is not the movie's to keep.
                      Lost{"cut_by_the_start", {}, 1.05, 30, 0}, Lost{"cut_by_the_end", {}, 0, 28.98, 0},
                      // None found: as many as any phase of the flashes puts in the movie, 14 of its 15.
                      Lost{"every_one", {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29}, 0, 30, 14}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
