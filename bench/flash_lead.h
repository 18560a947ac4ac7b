#pragma once
// The live bench's desktop plays its beeps through two players, one a sink,
// and shows each flash once both have played the beep's place: it follows
// the player behind. The sinks' played positions stand apart (about 30 ms,
// the one ahead changing from run to run), so the track of the player ahead
// hears each beep that much before its flash. The desktop writes, at each
// flash, how far each player had played past the one the flash followed; the
// bench adds a track's own player's lead to the track's offset, so that each
// track is measured against its own player.
//
// It also counts the flashes a movie lost (`count_flashes`): a flash none of
// whose frames reached the movie shows no onset in it.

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

// The flashes of a movie, found and lost. The desktop flashes every
// `every_s` for `flash_s`; a flash lost leaves a longer step between the
// onsets found on either side of it, and those before the first onset and
// after the last are the flash places wholly inside the movie. An onset
// found late (its flash's first frames lost) stands up to a flash's length
// after its place, so a place at either end counts only where that cannot
// put it outside the movie. Times in s, the onsets sorted, all on the
// movie's clock with its first and last frames at `first_s` and `last_s`.
struct FlashCount {
  int found = 0;
  int lost = 0;
};

inline FlashCount count_flashes(const std::vector<double>& onsets_s, double first_s, double last_s,
                                double every_s = 2.0, double flash_s = 0.1) {
  const auto places_in = [&](double span_s) { return span_s < 0 ? 0 : int(std::floor(span_s / every_s)); };
  FlashCount count{int(onsets_s.size()), 0};
  if (onsets_s.empty()) {
    count.lost = places_in(last_s - first_s - flash_s);  // the places any start of the movie holds
    return count;
  }
  count.lost += places_in(onsets_s.front() - flash_s - first_s);
  for (std::size_t i = 1; i < onsets_s.size(); ++i) {
    count.lost += std::max(0, int(std::lround((onsets_s[i] - onsets_s[i - 1]) / every_s)) - 1);
  }
  count.lost += places_in(last_s - flash_s - onsets_s.back());
  return count;
}

}  // namespace pivra::bench
