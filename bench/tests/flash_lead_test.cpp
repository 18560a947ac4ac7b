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

}  // namespace
