#pragma once
// Points and device pixels. Every rectangle the application gives the
// capture interfaces and draws around is in points: the desktop's
// coordinates at its scale (on a 200 % screen a 3840 × 2160 display is
// 1920 × 1080 points). A back end that reads device pixels (X11) turns an
// area into pixels here, and nowhere else.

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

}  // namespace pivra::capture
