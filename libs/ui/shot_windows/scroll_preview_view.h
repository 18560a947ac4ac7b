#pragma once
// The live preview of a scrolling capture: a small floating window beside
// the captured area that shows the image stitched so far. The session
// publishes each new stitched picture into a shared slot and rings the
// view, which then draws that picture in place (it is never changed after
// its publication, so nothing is copied) and keeps a tall picture scrolled
// to its end, so the user sees the page grow. Between pictures the view
// sleeps. On X11 the picture itself goes straight to the X server, in a
// child window over the picture box (x11_win::PictureSurface): the window's
// frame is painted once, and nothing else is redrawn for a picture.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>

#include "gui/doorbell.h"
#include "gui/element.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "model/screenshot/scroll_session.h"
#include "ui/shot_windows/theme.h"
#include "ui/x11_win/picture_surface.h"

namespace pivra::shot_scrolling {

// Where the preview goes and how big its picture is, in global points.
struct PreviewLayout {
  float x = 0, y = 0, width = 0, height = 0;
  float content_width = 0, content_height = 0;
  bool operator==(const PreviewLayout&) const = default;
};

// The picture box is 200 × extent points, shrunk to fit, framed by 8 points.
// Vertical captures put the window right of the area (inside it, against its
// right edge, when the screen has no room); horizontal ones under the area
// and its bar (over the area's lower part near the screen's bottom). The
// preview is shown only where `preview_place` finds it room.
PreviewLayout preview_layout(const screenshot::ScrollArea& region, const gui::Bounds& screen, bool horizontal,
                             float extent);
// The picture box's long side for the axis.
inline float preview_extent(bool horizontal) { return horizontal ? 120.0f : 240.0f; }
// No window of ours may lie in the captured area: on X11 without a
// compositor nothing can leave it out of the frames, and a preview in them
// repaints with every frame, so no two frames ever match. `layout` when it
// keeps out of the area and off the bar beside it, else the first free
// place of: left of the area, right of the bar, above, below, each kept
// whole on the screen, at full size and then smaller; none when no such
// place is free (the preview is then not shown).
std::optional<PreviewLayout> clear_of_capture(const PreviewLayout& layout, const screenshot::ScrollArea& region,
                                              const gui::Bounds& screen);
// The preview's place for an area: its layout kept clear of the capture.
std::optional<PreviewLayout> preview_place(const screenshot::ScrollArea& region, const gui::Bounds& screen,
                                           bool horizontal);
// What the picture canvas showed at a frame: its picture, the canvas's paint
// key, how far the picture was scrolled and its drawn size, in points.
struct ShownPicture {
  std::shared_ptr<const gui::RenderImage> image;
  std::uint64_t key = 0;
  gui::Point end;
  float width = 0, height = 0;
};
// The frame's inset around the picture box.
inline constexpr float kFrame = 8;
// Where `now` differs from `before` when it only grew below it, unscrolled
// (the rows from the first one they do not share down to the picture's
// end), in window coordinates, the box's top-left at `at`; nothing when it
// changed otherwise (scrolled, resized, another width).
std::optional<gui::Bounds> grown_rows(const ShownPicture& before, const ShownPicture& now, gui::Point at,
                                      float box_width);
// Writes the picture into `into` when it is drawn there pixel for pixel:
// drawn `width` × `height` points (at `into`'s pixel ratio, its own size in
// pixels), scrolled by `end` (whole pixels); `ground` (premultiplied) where
// the box lies past the picture's end. False, with `into` unchanged, when
// it would be scaled or scrolled by part of a pixel, or when the picture is
// not opaque 32-bit BGRX or `into` not 32-bit BGRX or premultiplied BGRA.
bool copy_unscaled(const QImage& picture, gui::Point end, float width, float height, QRgb ground, QImage& into);
// The work area of the display the area is most on (the nearest one where it
// is on none), else a 1440 × 900 screen.
gui::Bounds screen_for(const screenshot::ScrollArea& region, const std::vector<gui::DisplayInfo>& displays);

}  // namespace pivra::shot_scrolling

namespace pivra::shot_windows {

class ShotScrollPreviewView {
 public:
  // Watches the slot: each published picture wakes the view's refresh.
  ShotScrollPreviewView(StateHandle app, screenshot::ScrollArea region,
                        std::shared_ptr<screenshot::ScrollPreviewSlot> frame, bool horizontal,
                        gui::Context<ShotScrollPreviewView>& cx);

  // Placed clear of the capture (shot_scrolling::preview_place).
  static gui::WindowOptions window_options(const screenshot::ScrollArea& region, bool horizontal,
                                           const std::vector<gui::DisplayInfo>& displays);

  // Takes the slot's picture when it is new and whole; true when `image` changed.
  bool refresh_image();
  // Shows `image` on the surface; false when there is none (the window's
  // own paint shows it then).
  bool show_on_surface(gui::App& app);
  // Shows the preview in a window of its own on the screen, framed and
  // with the picture so far, the framework window staying unmapped (it
  // keeps the tree); false, with nothing changed, where that cannot be.
  bool show_on_screen(gui::Window& window, gui::App& app);

  gui::Element render(gui::Window& window, gui::Context<ShotScrollPreviewView>& cx);
  // A frame's work on the surface: on the screen, or in the framework window.
  void follow_on_screen(gui::Window& window, const shot_scrolling::PreviewLayout& l, gui::App& app);
  void follow_in_window(gui::Window& window, const shot_scrolling::PreviewLayout& l,
                        gui::Context<ShotScrollPreviewView>& cx);

  static constexpr const char* kRoot = "shot-scroll-preview";
  static constexpr const char* kImage = "shot-scroll-preview-image";
  static constexpr const char* kViewport = "shot-scroll-preview-viewport";
  static constexpr const char* kTitle = "Pivra Shot Scroll Preview";

  StateHandle app;
  std::shared_ptr<screenshot::ScrollPreviewSlot> frame;
  gui::Doorbell published;  // rung by the slot on the session's thread
  gui::ScrollHandle scroll;
  screenshot::ScrollArea region;
  std::shared_ptr<const gui::RenderImage> image;
  std::uint64_t stamp = 0;
  std::uint64_t rendered_stamp = 0;
  std::uint32_t image_width = 0, image_height = 0;
  shot_scrolling::PreviewLayout placed;
  shot_scrolling::ShownPicture shown;  // at the last frame
  // Over the picture box from the first picture on, or the whole preview
  // on the screen (`stands_alone`).
  std::unique_ptr<x11_win::PictureSurface> surface;
  bool horizontal = false;
  // Shown on the screen by `surface` rather than by the framework window
  // (asked for before the first frame, so that the framework window is
  // never given an X window).
  bool stands_alone = false;
};

}  // namespace pivra::shot_windows
