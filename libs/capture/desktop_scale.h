#pragma once
// Points and device pixels. Every rectangle the application gives the
// capture interfaces and draws around is in points: the desktop's
// coordinates at its scale (on a 200 % screen a 3840 × 2160 display is
// 1920 × 1080 points). A back end that reads device pixels (X11) turns an
// area into pixels here, and nowhere else. Wayland outputs each have a
// scale of their own: there an area is cut from the stream of the display
// that holds it, in that display's pixels (desktop_displays()).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "capture/types.h"

namespace pivra::capture {

// Device pixels per point, one factor for the whole desktop (X11 scales
// every display alike); 1 until the application sets it.
double desktop_scale();
// A factor that is not a finite number above 0 counts as 1.
void set_desktop_scale(double pixels_per_point);

// The device pixels an area in points covers, each edge on the nearest
// pixel: an 800 × 400-point area at 2x is 1600 × 800 pixels, and areas that
// touch in points touch in pixels.
AreaSource area_in_pixels(const AreaSource& points, double scale);
// A rectangle of device pixels in points.
CaptureRect rect_in_points(const CaptureRect& pixels, double scale);

// A display as the application lays the desktop out: its place in points
// and its own device pixels per point.
struct DesktopDisplay {
  CaptureRect points;
  double scale = 1;
  std::string name;  // the output's ("DP-2", "HEADLESS-1"); empty when not known
  bool operator==(const DesktopDisplay&) const = default;
};
// The displays in the application's order (a DisplaySource's index); empty
// until the application sets them, and again whenever they change.
void set_desktop_displays(std::vector<DesktopDisplay> displays);
std::vector<DesktopDisplay> desktop_displays();
// The display that holds most of `area` (the first of equals); none when
// the area touches no display.
std::optional<std::size_t> display_holding(const AreaSource& area, const std::vector<DesktopDisplay>& displays);
// The part of `area` on `display`, in points from the display's top-left
// corner; 0 × 0 when they do not meet.
AreaSource area_on_display(const AreaSource& area, const DesktopDisplay& display);

// The same between the application's points on the whole desktop and the
// root window's device pixels. The toolkit lays each display out at its own
// pixel origin, sized in points (a display right of a 2560-pixel one at
// 200 % starts at x 2560 in points too): an area is scaled about the
// top-left corner of the display that holds most of it (desktop_displays()),
// about the desktop's corner where none is known.
AreaSource area_in_root_pixels(const AreaSource& points, double scale);
CaptureRect rect_in_root_points(const CaptureRect& pixels, double scale);

}  // namespace pivra::capture
