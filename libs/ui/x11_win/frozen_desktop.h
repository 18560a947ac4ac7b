#pragma once
// The desktop frozen under an overlay. Without a compositing manager an X
// server draws a translucent window opaque: a dimming overlay would black
// the desktop out. There the overlay paints a still of what it covers,
// taken before it maps, under its dimming; where a compositing manager owns
// _NET_WM_CM_S<screen> the overlay stays really translucent and needs none.

#include <memory>
#include <vector>

#include "gui/geometry.h"
#include "gui/paint.h"

namespace pivra::x11_win {

// Whether a compositing manager runs on the display's screen.
bool compositor_running();

using Backdrop = std::shared_ptr<const gui::RenderImage>;

// One still per area (global points, at `scale` pixels a point), taken in
// one go before any overlay over them maps; all empty while a compositing
// manager runs, or where the grab fails (the overlay is then just dimmed).
std::vector<Backdrop> frozen_desktop(const std::vector<gui::Bounds>& areas, float scale = 1);

}  // namespace pivra::x11_win
