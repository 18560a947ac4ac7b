#include "ui/companion/camera_pip_view.h"

#include <QImage>
#include <cmath>

#include "gui/paint.h"
#include "gui/placement.h"
#include "ui/companion/view_basics.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/window_mask.h"
#include "ui/services/brand.h"

namespace pivra::companion {

using namespace std::chrono_literals;

namespace {

constexpr float kSideGap = 24, kBottomGap = 80;
constexpr float kPipCorner = 12;
constexpr gui::Bounds kNoDisplay{{0, 0}, {1920, 1080}};

std::optional<gui::DisplayInfo> main_display() {
  for (const gui::DisplayInfo& d : gui::displays())
    if (d.primary) return d;
  return std::nullopt;
}

// Where the bubble's corners are: the main display's work area, clear of
// the desktop's panels.
std::optional<gui::Bounds> main_work_area() {
  const std::optional<gui::DisplayInfo> d = main_display();
  return d ? std::optional(gui::work_area(*d)) : std::nullopt;
}

// The frame's bytes as an image without a copy: the image owns them until it goes.
// Format_ARGB32 is BGRA in memory on little-endian machines.
std::shared_ptr<const gui::RenderImage> wrap_frame(live::CameraPreview frame) {
  using Pixels = std::vector<std::uint8_t>;
  auto pixels = std::make_unique<Pixels>(std::move(frame.bgra));
  QImage image(pixels->data(), int(frame.width), int(frame.height), int(frame.width) * 4,
               QImage::Format_ARGB32, [](void* owned) { std::unique_ptr<Pixels> drop(static_cast<Pixels*>(owned)); },
               pixels.get());
  (void)pixels.release();  // the image's cleanup owns them now
  return gui::RenderImage::from_qimage(std::move(image));
}

}  // namespace

gui::Point camera_pip_origin(settings::PipCorner corner, std::optional<gui::Bounds> area) {
  const gui::Bounds d = area.value_or(kNoDisplay);
  const float left = d.origin.x + kSideGap;
  const float right = d.origin.x + d.size.width - kCameraWindowSize.width - kSideGap;
  const float top = d.origin.y + kSideGap;
  const float bottom = d.origin.y + d.size.height - kCameraWindowSize.height - kBottomGap;
  switch (corner) {
    case settings::PipCorner::bottom_right: return {right, bottom};
    case settings::PipCorner::bottom_left: return {left, bottom};
    case settings::PipCorner::top_right: return {right, top};
    case settings::PipCorner::top_left: return {left, top};
  }
  return {right, bottom};
}

settings::PipCorner nearest_pip_corner(gui::Bounds bubble, std::optional<gui::Bounds> area) {
  const gui::Bounds d = area.value_or(kNoDisplay);
  const gui::Point middle = bubble.center(), centre = d.center();
  const bool left = middle.x < centre.x, top = middle.y < centre.y;
  if (top) return left ? settings::PipCorner::top_left : settings::PipCorner::top_right;
  return left ? settings::PipCorner::bottom_left : settings::PipCorner::bottom_right;
}

bool camera_frame_complete(const live::CameraPreview& frame) {
  std::size_t need = 0;
  if (frame.width == 0 || frame.height == 0) return false;
  if (__builtin_mul_overflow(std::size_t(frame.width), std::size_t(4), &need) ||
      __builtin_mul_overflow(need, std::size_t(frame.height), &need))
    return false;
  return frame.bgra.size() >= need;
}

CameraPipView::CameraPipView(windows::StateHandle s, std::shared_ptr<CameraPreviewSlot> slot,
                             gui::Context<CameraPipView>& cx)
    : state(std::move(s)), frame_slot(std::move(slot)) {
  observing_ = cx.observe(state, [](CameraPipView&, gui::Entity<state::AppState>, gui::Context<CameraPipView>& c) {
    c.notify();
  });
  repeat_every(cx, 33ms, [](CameraPipView& v, gui::Context<CameraPipView>& c) {
    v.pull_frame();
    c.notify();  // on every pass, with or without a new frame
  });
}

gui::WindowOptions CameraPipView::window_options(gui::App&, settings::PipCorner corner) {
  const std::optional<gui::DisplayInfo> display = main_display();
  const gui::Point at = camera_pip_origin(corner, main_work_area());
  const gui::Point display_origin = display ? display->bounds.origin : kNoDisplay.origin;
  gui::WindowOptions o = fixed_window(kCameraWindowTitle, gui::WindowKind::PopUp, kCameraWindowSize, false);
  brand::name_own_window(o, kCameraWindowTitle);
  o.centered = false;
  o.origin = {at.x - display_origin.x, at.y - display_origin.y};  // relative to the main display
  o.min_size = gui::Size{80, 60};
  o.decorated = false;
  o.transparent = true;
  return o;
}

void CameraPipView::pull_frame() {
  std::optional<live::CameraPreview> frame;
  if (frame_slot) {
    std::lock_guard lock(frame_slot->mutex);
    frame = std::move(frame_slot->preview);
    frame_slot->preview.reset();
  }
  // An incomplete frame is dropped; the last good picture stays.
  if (frame && camera_frame_complete(*frame)) image = wrap_frame(std::move(*frame));
}

void CameraPipView::keep_at_corner(gui::Window& window, settings::PipCorner corner) {
  constexpr int kPlaceTries = 90;  // about 3 s of 33-ms frames once shown
  constexpr int kSightings = 3;    // seen there on this many renders in a row
  // Before it is shown the window manager has not placed it yet, and Qt's
  // geometry only says where it was asked to be.
  if (placed_ || place_tries_ >= kPlaceTries || !window.exposed()) return;
  ++place_tries_;
  const gui::Point want = camera_pip_origin(corner, main_work_area());
  // The server has the window in device pixels, the corner is in points.
  const x11_win::ScreenPoint at_corner = x11_win::on_server(window, want);
  const std::uint32_t id = x11_win::native_window(window);
  const std::optional<x11_win::ScreenPoint> on_server = x11_win::server_origin(id);
  // Qt's geometry can also stay behind where the server has the window (it
  // reads the place at a reparenting that the manager then moves), and the
  // framework's coordinates come from it: both have to say the corner.
  const bool qt_there = window.native_bounds().origin == want;
  const bool there = on_server ? *on_server == at_corner : qt_there;
  if (there && qt_there) {
    placed_ = ++sightings_ >= kSightings;
    return;
  }
  sightings_ = 0;
  if (on_server && !there)
    x11_win::request_origin(id, at_corner);
  else
    window.move_to(want);  // Qt's idea is elsewhere: its request puts it right
}

void CameraPipView::press(gui::Window& window) {
  const std::optional<gui::Point> pointer = gui::pointer_position();
  if (!pointer) return;
  drag_ = Drag{*pointer, window.native_bounds().origin, std::nullopt};
  placed_ = true;  // the corner is not kept while the user holds the bubble
}

void CameraPipView::drag(gui::Window& window) {
  const std::optional<gui::Point> pointer = gui::pointer_position();
  if (!drag_ || !pointer) return;
  drag_->origin = {drag_->origin_at_press.x + pointer->x - drag_->pointer_at_press.x,
                   drag_->origin_at_press.y + pointer->y - drag_->pointer_at_press.y};
  window.move_to(*drag_->origin);
}

void CameraPipView::release(gui::Window& window, gui::Context<CameraPipView>& cx) {
  const std::optional<Drag> ended = std::exchange(drag_, std::nullopt);
  if (!ended) return;
  placed_ = false;
  place_tries_ = sightings_ = 0;
  if (!ended->origin) return;  // a click: the corner it had
  const settings::PipCorner corner = nearest_pip_corner({*ended->origin, kCameraWindowSize}, main_work_area());
  const gui::WindowId id = window.id();
  (void)state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    if (st.settings.recording.pip_corner == corner) return;
    st.settings.recording.pip_corner = corner;
    st.persist_settings(scx, id);
  });
  // Settled there at once, and kept there as when it first showed.
  window.move_to(camera_pip_origin(corner, main_work_area()));
}

gui::Listener<gui::MouseMoveEvent> CameraPipView::dragged(gui::Context<CameraPipView>& cx) {
  return cx.listener<gui::MouseMoveEvent>(
      [](CameraPipView& v, const gui::MouseMoveEvent& e, gui::Window& w, gui::Context<CameraPipView>&) {
        if (e.dragging()) v.drag(w);
      });
}
gui::Listener<gui::MouseUpEvent> CameraPipView::released(gui::Context<CameraPipView>& cx) {
  return cx.listener<gui::MouseUpEvent>(
      [](CameraPipView& v, const gui::MouseUpEvent& e, gui::Window& w, gui::Context<CameraPipView>& c) {
        if (e.button == gui::MouseButton::Left) v.release(w, c);
      });
}

gui::Element CameraPipView::render(gui::Window& window, gui::Context<CameraPipView>& cx) {
  const state::AppState* st = state.read(cx);
  if (st && !drag_) keep_at_corner(window, st->settings.recording.pip_corner);
  x11_win::round_window_corners(window, kPipCorner);
  if (!st || !state::capturing(st->phase) || !st->camera_live) return gui::div().id("cam-pip-off").size_full();
  auto pip = gui::div()
                 .id("cam-pip")
                 .size_full()
                 .rounded(kPipCorner)
                 .overflow_hidden()
                 .bg(gui::hsla(0.6667f, 0.0345f, 0.1137f, 1.0f))
                 .on_mouse_down(gui::MouseButton::Left,
                                cx.listener<gui::MouseDownEvent>([](CameraPipView& v, const gui::MouseDownEvent&, gui::Window& w,
                                                                    gui::Context<CameraPipView>&) { v.press(w); }))
                 // The pointer runs ahead of the window it drags: its moves
                 // and its release count past the bubble's edges too.
                 .on_mouse_move(dragged(cx))
                 .on_mouse_move_out(dragged(cx))
                 .on_mouse_up(gui::MouseButton::Left, released(cx))
                 .on_mouse_up_out(released(cx));
  if (image) pip.child(gui::img(image).id("cam-pip-image").size_full().rounded(kPipCorner));
  return pip;
}

}  // namespace pivra::companion
