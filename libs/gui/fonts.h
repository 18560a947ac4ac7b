#pragma once
// The font families installed on the system, for font pickers.

#include <string>
#include <vector>

namespace pivra::gui {

// Sorted without regard to case, each once; private system families left out.
std::vector<std::string> system_font_families();

}  // namespace pivra::gui
