#pragma once
// How readable a frame's texts are: each text's colour against what lies
// under it, as the WCAG contrast ratio of their relative luminances. What
// lies under a text is the stack of backgrounds painted before it that cover
// its middle, down to the first opaque one; under a stack that is not opaque
// an image, the desktop or an unknown window background shows, which is
// taken as the worse of black and white. A text over a stack that lets more
// than half of that through cannot be judged and is left out. Frames are
// judged at rest: opacity animations and frames still animating count not.

#include <functional>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/tree.h"

namespace pivra::gui {
class Window;
}

namespace pivra::toolkit::contrast {

// Below this a text fails the check (WCAG's minimum for large text and
// interface components; the windows' small texts should do better).
inline constexpr float kMinimumRatio = 3.0f;

// (L1 + 0.05) / (L2 + 0.05) of two opaque colours, the lighter one first: 1 to 21.
float ratio(gui::Rgba a, gui::Rgba b);
// `top` painted over `under` with its alpha times `opacity`.
gui::Rgba over(gui::Rgba top, gui::Rgba under, float opacity = 1.0f);

struct LowContrast {
  std::string id;    // the text's own id, else its nearest ancestor's
  std::string text;
  gui::Rgba color, background;  // as seen: both opaque
  float ratio = 0;
};

// `"Start" (area-start) is #303030 on #202020, 1.20:1`
std::string describe(const LowContrast& low);

// The texts of the frame whose contrast is below `minimum`, in paint order.
std::vector<LowContrast> low_contrast_texts(const gui::Tree& tree, float minimum = kMinimumRatio);

// From now on every frame any window builds is checked; `report` hears of
// each text below the minimum (every frame again while it stays so).
void check_every_frame(std::function<void(const gui::Window&, const LowContrast&)> report);

}  // namespace pivra::toolkit::contrast
