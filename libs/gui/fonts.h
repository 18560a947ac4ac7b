#pragma once
// The font families installed on the system, for font pickers.

#include <string>
#include <vector>

namespace pivra::gui {

// Sorted without regard to case (stably: names equal but for case keep the
// order received), each once (the first of a run that differs only in case);
// private system families, names blank after trimming, names beginning with
// a full stop and the LastResort fallback left out. Names stay as received.
std::vector<std::string> clean_font_families(std::vector<std::string> names);

// The installed families, cleaned as above.
std::vector<std::string> system_font_families();

}  // namespace pivra::gui
