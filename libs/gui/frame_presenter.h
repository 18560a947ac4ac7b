#pragma once
// Played pictures put on a window at their own moments, from a thread of
// their own, past the window's frames: a frame built, painted and sent by
// the UI thread reaches the display server whenever the UI thread gets a
// core, which on a busy machine spreads the pictures' moments by several
// milliseconds either way. A back end fills this in for a window system
// that lets another connection draw into the window (X11); elsewhere there
// is none, and the window's own paint shows every picture.
//
// The window hands out its presenter (Window::frame_presenter), opened by
// the back end the application installed (set_frame_presenters).
//
// The window's own paints keep to what was put: inside the rectangles the
// pictures go to, they draw the picture last shown (so that a paint never
// brings back an older picture, nor shows a newer one before its moment),
// and the rest as usual (paint_presented); and while they are on their way
// to the window system the presenter puts nothing there (hold, release), so
// that what they draw never lands over a newer picture.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gui/geometry.h"

class QImage;
class QPainter;
class QPointF;
class QRegion;

namespace pivra::gui {

class App;
class Window;
struct RenderImage;

class FramePresenter {
 public:
  using Clock = std::chrono::steady_clock;
  using Picture = std::shared_ptr<const RenderImage>;
  virtual ~FramePresenter() = default;

  // Where pictures go: the top-left of a picture in the window (on a whole
  // device pixel) and the rectangles of the window it is put in, which
  // nothing the window paints covers, in whole window points. A window
  // point is `scale` × `scale` device pixels (the window's device scale, a
  // whole number); a picture of device pixel ratio r (QImage's, a whole
  // number that divides `scale`) has r × r pixels a point, each drawn on
  // scale/r × scale/r device pixels. None: nowhere, until placed again.
  struct Place {
    Point origin;
    Size size;  // in points: a picture of another size is not put
    std::vector<Bounds> shown;
    int scale = 1;
    friend bool operator==(const Place&, const Place&) = default;
  };
  virtual void place(std::optional<Place> where) = 0;
  virtual std::optional<Place> placed() const = 0;

  // The pictures of one series (a run of frames on one clock) are taken
  // from now on, and any other is dropped; none: no series, and what waits
  // or shows is let go (the window's paint shows its own picture again).
  virtual void accept(std::optional<std::uint64_t> series) = 0;
  // Puts `picture`, the frame at `frame_ms` of `series`, on the window at
  // `at` (at once when that has passed). Frames wait in their order; where
  // several have come due, the newest is put and the others dropped. One
  // not newer than the last waiting or shown is dropped.
  virtual void show_at(Picture picture, std::uint64_t series, std::uint64_t frame_ms, Clock::time_point at) = 0;

  struct Shown {
    Picture picture;
    std::uint64_t frame_ms = 0;
  };
  // The picture last put on the window, of the series accepted.
  virtual std::optional<Shown> shown() const = 0;
  // Pictures put so far.
  virtual std::uint64_t puts() const = 0;

  // The window paints inside the rectangles placed (an expose, a repaint
  // that reaches them): from hold() nothing is put until release(), called
  // once that paint has gone to the window system, which the presenter then
  // makes sure has it before it puts again. Holds nest.
  virtual void hold() = 0;
  virtual void release() = 0;
};

// What opens a window's presenter: a window system that lets another
// connection draw into a window fills it in (X11); none elsewhere.
class FramePresenters {
 public:
  virtual ~FramePresenters() = default;
  // None when this window cannot have one.
  virtual std::unique_ptr<FramePresenter> open(Window& window) = 0;
};
// The application's: none until a back end is installed.
void set_frame_presenters(App& app, std::shared_ptr<FramePresenters> presenters);
FramePresenters* frame_presenters(App& app);

// The rectangles placed, as a region of window points.
QRegion presented_region(const FramePresenter::Place& place);

// A picture the presenter puts, painted by the window at `at` (whole window
// points): inside the rectangles placed the picture last put, elsewhere
// `own` (the window's own, of the same size).
void paint_presented(QPainter& painter, QPointF at, const QImage& own, const FramePresenter& presenter);

}  // namespace pivra::gui
