#pragma once
// Where our windows go. One rule places every window, bar, panel, prompt and
// popup: wholly inside the work area of one display (its bounds less the
// panels' struts), on the display the user works on. The pure functions take
// the displays and work areas as they are; the rest ask the window system.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gui/geometry.h"
#include "gui/window.h"

class QScreen;

namespace pivra::gui {

// The display holding `point` (edges included: a point on the edge two share
// is on the first one), else the one nearest it, else the primary one, else
// the first; none when there is no display.
std::optional<DisplayInfo> display_at(std::optional<Point> point, const std::vector<DisplayInfo>& displays);

// The display an area on screen is most on; the one nearest its centre when
// it is on none.
std::optional<DisplayInfo> display_of(Bounds area, const std::vector<DisplayInfo>& displays);

// `frame` moved, and shrunk where it is larger, to lie inside `area`,
// `margin` clear of its edges where there is room for that.
Bounds fit_inside(Bounds frame, Bounds area, float margin = 0);

// Where a bar or popup of `size` goes beside `anchor` (an area on screen): its
// left edge at the anchor's, `gap` under the anchor where there is room; else
// `gap` above it; else inside the anchor's bottom edge. Always inside `area`.
Point place_beside(Bounds anchor, Size size, Bounds area, float gap);

// The part of `area` a card placed at one of its corners goes in, kept
// clear of a `bar`: where the card at its corner (`card`) would cover the
// bar, and a card of its height fits `margin` clear of the area's edge and
// the bar on the far side of the bar, the part of the area above the bar
// (below it for a card in the area's upper half); else the whole area.
Bounds room_clear_of(Bounds area, Bounds card, std::optional<Bounds> bar, float margin);
// The same for a card that also keeps clear of other floating `cards` (our
// cards stack beside each other, never over): `place` puts the card in a
// room; the room is narrowed for the bar, then for each card in turn.
Bounds room_clear_of_all(Bounds area, const std::function<Bounds(Bounds)>& place, std::optional<Bounds> bar,
                         std::span<const Bounds> cards, float margin);

// What a window manager's frame adds around a decorated window's content
// (its title bar above, a border on the other sides): reserved before the
// window is mapped, when the manager has not said yet.
inline constexpr Edges<float> kFrameAllowance{32, 4, 4, 4};

// A window's first place and size, in global coordinates, from its options
// and its display: centred in the work area, or at `origin` from the
// display's top left; its content shrunk and its frame moved so that the
// whole window (with `kFrameAllowance` where decorated) is inside the work
// area. An overlay covers its display as it asks. The result's origin is the
// frame's top left (where the window is moved to); its size the content's.
Bounds first_frame(const WindowOptions& options, Bounds display, Bounds work_area);

// The work area of a display, from the window system; the display's bounds
// where it names none.
Bounds work_area(const DisplayInfo& display);
// The same of a screen of Qt's: what every place on it is fitted to.
Bounds screen_work_area(const QScreen& screen);
// A display's work area from what the window system says of it: the area
// Qt makes available, cut by the window manager's work area of the whole
// desktop (device pixels, `pixels_per_point` to a point, from the display's
// top-left as Qt counts it) where one is named and falls on the display.
// Qt leaves that work area out wherever the desktop has several monitors:
// there the panels would be left out of every place.
Bounds display_work_area(Bounds display, Bounds available, std::optional<Bounds> desktop_pixels,
                         double pixels_per_point);

// A frameless bar or popup resized to `content`, moved back inside its
// display's work area where the new size would cross its edge.
void resize_inside_work_area(Window& window, Size content);

// Where the pointer is, in global points; none without a screen.
std::optional<Point> pointer_position();

// The display the user works on: the one under the pointer.
std::optional<DisplayInfo> working_display(const std::vector<DisplayInfo>& displays);

}  // namespace pivra::gui
