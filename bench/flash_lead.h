#pragma once
// The live bench's desktop plays its beeps through two players, one a sink,
// and shows each flash once both have played the beep's place: it follows
// the player behind. The sinks' played positions stand apart (about 30 ms,
// the one ahead changing from run to run), so the track of the player ahead
// hears each beep that much before its flash. The desktop writes, at each
// flash, how far each player had played past the one the flash followed; the
// bench adds a track's own player's lead to the track's offset, so that each
// track is measured against its own player.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace pivra::bench {

// The desktop's players, in the order of the sinks it plays into.
enum FlashPlayer { sys_player = 0, mic_player = 1 };  // cobrune_test, cobrune_mic

struct FlashLead {
  std::int64_t at_ns = 0;                // the steady clock's time the flash was shown
  std::array<std::int64_t, 2> lead_us{};  // each player's played position past the least of them
};

// At a flash shown at `at_ns` with the players at `played_us`.
inline FlashLead flash_lead(std::int64_t at_ns, const std::array<std::int64_t, 2>& played_us) {
  const std::int64_t least = std::min(played_us[0], played_us[1]);
  return {at_ns, {played_us[0] - least, played_us[1] - least}};
}

// One line a flash: "<at_ns> <lead_us of sys> <lead_us of mic>".
inline void write_flash_lead(std::ostream& out, const FlashLead& f) {
  out << f.at_ns << ' ' << f.lead_us[0] << ' ' << f.lead_us[1] << '\n' << std::flush;
}

inline std::vector<FlashLead> read_flash_leads(std::istream& in) {
  std::vector<FlashLead> out;
  for (FlashLead f; in >> f.at_ns >> f.lead_us[0] >> f.lead_us[1];) out.push_back(f);
  return out;
}

// The leads (ms) of `player` at the flashes shown in [from_ns, to_ns], sorted.
inline std::vector<double> leads_ms(const std::vector<FlashLead>& flashes, FlashPlayer player, std::int64_t from_ns,
                                    std::int64_t to_ns) {
  std::vector<double> v;
  for (const FlashLead& f : flashes) {
    if (f.at_ns >= from_ns && f.at_ns <= to_ns) v.push_back(double(f.lead_us[player]) / 1000);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// The median of sorted leads; NaN without flashes.
inline double median_lead_ms(const std::vector<double>& sorted_leads_ms) {
  return sorted_leads_ms.empty() ? NAN : sorted_leads_ms[sorted_leads_ms.size() / 2];
}

// A track's offset (its beeps against the flashes, ms, the median over the
// flashes of a span) measured against its own player: the player a lead
// ahead heard each beep that long before the flash showed, so its track's
// beeps stand that much earlier than the picture's. NaN without flashes.
inline double own_player_offset_ms(double offset_ms, const std::vector<double>& sorted_leads_ms) {
  return offset_ms + median_lead_ms(sorted_leads_ms);
}

}  // namespace pivra::bench
