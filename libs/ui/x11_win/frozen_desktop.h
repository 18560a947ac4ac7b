#pragma once
// The desktop as it stood before an overlay opened: one still per display,
// grabbed before the overlay's own windows map (so that they never show in
// it, with or without a compositing manager), and the element that paints
// such a still as an overlay's backdrop. The screenshot pickers show it
// under their selection; the recording pickers show it under their dimming
// where no compositing manager blends a transparent overlay over the live
// desktop.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "capture/still.h"
#include "capture/types.h"
#include "gui/element.h"
#include "gui/geometry.h"
#include "gui/paint.h"

namespace pivra::x11_win {

struct FrozenScreen {
  // BGRA, rows top-down, width × 4 bytes each; shared, never changed.
  std::shared_ptr<const std::vector<std::uint8_t>> bgra;
  std::uint32_t width = 0, height = 0;  // pixels
  capture::CaptureRect rect;            // the display, global points
  double scale = 1;                     // pixels per point, at least 1
  std::shared_ptr<const gui::RenderImage> image;  // the same pixels, drawable
  // The same darkened by `dim` (black at that opacity over it), made with
  // the grab when asked for: a dimmed backdrop drawn without blending.
  std::shared_ptr<const gui::RenderImage> dimmed;
  float dim = 0;

  bool usable() const {
    return bgra && width && height && bgra->size() >= std::size_t(width) * height * 4;
  }
  // The pixels under a rectangle of points relative to the display's
  // top-left, clipped to the display; none when nothing of it is left or
  // the still is not usable. The crop keeps its rectangle in global points.
  std::optional<capture::StillImage> crop(double x, double y, double width, double height) const;
  // The same still with an area (global points) painted over by `pixels`
  // (BGRA rows of w × h, stretched to the area's pixels; what falls off the
  // display is left out), drawable and dimmed as this one; none when this
  // still or the pixels are not usable.
  std::optional<FrozenScreen> patched(const capture::CaptureRect& area, std::span<const std::uint8_t> pixels,
                                      std::uint32_t w, std::uint32_t h) const;
};

// A still of one display rectangle (global points) taken with `capturer`,
// made drawable. Blocks until the display server answers: call it off the
// UI thread, before the overlay's windows are shown.
// `dim` above 0 makes the dimmed image too.
std::optional<FrozenScreen> grab_frozen_screen(capture::StillCapturer& capturer, const capture::CaptureRect& display,
                                               const capture::StillOptions& options = {}, float dim = 0);
// One per display, in the order given; a display whose grab fails has none.
std::vector<std::optional<FrozenScreen>> grab_frozen_desktop(capture::StillCapturer& capturer,
                                                            std::span<const capture::CaptureRect> displays,
                                                            const capture::StillOptions& options = {}, float dim = 0);

// The backdrop of an overlay covering the still's display: the still over
// the whole element, under black at `dim` opacity (0 leaves it as it is;
// the dimmed image when it was made for that opacity).
gui::Element frozen_backdrop(const FrozenScreen& screen, float dim = 0);
// The still undimmed inside a rectangle of the element (points), over a
// dimmed backdrop: what a selection shows.
gui::Element frozen_window(const FrozenScreen& screen, gui::Bounds rect, gui::Size element);

// Whether a compositing manager runs on the display's screen (it owns the
// selection _NET_WM_CM_S<screen>); false without an X server.
bool compositor_running();

// What the recording pickers draw under their dimming: without a compositing
// manager an X server draws a translucent window opaque, so a dimming
// overlay would black the desktop out; there it paints this still instead.
using Backdrop = std::shared_ptr<const gui::RenderImage>;

// One still per area (global points), grabbed in one go through the same
// kept segment as the screenshot picker's, before any overlay over them
// maps; all empty while a compositing manager runs (the overlays stay
// really translucent), and empty where a grab fails (just dimmed then).
std::vector<Backdrop> frozen_desktop(const std::vector<gui::Bounds>& areas);

}  // namespace pivra::x11_win
