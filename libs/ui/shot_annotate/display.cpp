// The display copy of the canvas: what the compose preview of a plain shot
// starts from. A canvas no larger than the stage shows at fit is its own
// copy (scaled to the size shown as it composes, a few milliseconds). A
// larger one is scaled on the background executor to the size the stage
// shows it at in device pixels, never wider than the zoom can use (1600 px
// a point up to a zoom of 1, 3200 up to 2, 4096 above) nor taller than
// 16384, so that opening, zooming into or resizing around a large shot
// never holds up the UI thread with its pixels: the preview is composed at
// the copy's own size, the copy before stands in until the one asked for
// arrives, and each request advances a generation so that a copy arriving
// after a later request, or made from a canvas since replaced, is dropped.

#include <algorithm>

#include "gui/task.h"
#include "model/screenshot/image.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

using Size = std::pair<std::uint32_t, std::uint32_t>;

std::uint32_t display_width_for_zoom(float zoom) {
  if (zoom <= 1.0005f) return kCanvasMaxWidth;
  return zoom <= 2.0005f ? 2 * kCanvasMaxWidth : 4096;
}

Size display_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  return fit_within(width, height, std::max(limit, 1u), kMaxShotHeight);
}

namespace {

std::shared_ptr<const bgra::Image> scaled(const bgra::Image& canvas, Size to) {
  return std::make_shared<const bgra::Image>(
      bgra::Image{screenshot::resize_triangle(canvas.pixels, canvas.width, canvas.height, to.first, to.second), to.first,
                  to.second});
}

gui::Task<void> display_copy_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async,
                                  std::shared_ptr<const bgra::Image> canvas, Size size, std::uint64_t generation) {
  auto work = async.background().run([canvas, size] { return scaled(*canvas, size); });
  std::shared_ptr<const bgra::Image> copy = co_await work;
  (void)async.update([&](gui::App& a) {
    (void)self.update(a, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      if (v.display_generation != generation || v.canvas_image != canvas) return;
      v.install_display_pixels(std::move(copy));
      v.compose_dirty = true;
      cx.notify();
    });
  });
}

// The picture shown until the first composition of a shot that came composed.
gui::Task<void> opening_picture_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async,
                                     state::ShotRecord shot) {
  auto work = async.background().run([shot] {
    const Size size = display_size(shot.width, shot.height, kCanvasMaxWidth);
    const bgra::Image whole{*shot.pixels, shot.width, shot.height};
    const auto small = size == Size{shot.width, shot.height} ? nullptr : scaled(whole, size);
    return gui::RenderImage::from_bgra(int(size.first), int(size.second), (small ? *small : whole).pixels.data());
  });
  std::shared_ptr<const gui::RenderImage> picture = co_await work;
  (void)async.update([&](gui::App& a) {
    (void)self.update(a, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      if (v.compose_frame || v.display_image) return;  // the window's own frame is there first
      v.display_image = std::move(picture);
      cx.notify();
    });
  });
}

}  // namespace

bool ShotAnnotateView::display_scaled_off_thread() const {
  const bgra::Image& c = *canvas_image;
  return display_size(c.width, c.height, kCanvasMaxWidth) != Size{std::max(c.width, 1u), std::max(c.height, 1u)};
}

void ShotAnnotateView::install_display_pixels(std::shared_ptr<const bgra::Image> pixels) {
  display_pixels = std::move(pixels);
  display_made_from = canvas_image;
  preview_base_.reset();
}

bool ShotAnnotateView::display_source_current() const {
  return display_pixels && display_made_from.lock() == canvas_image;
}

bool ShotAnnotateView::display_copy_asked(Size size) const {
  return display_asked_for.lock() == canvas_image && display_asked_size == size;
}

void ShotAnnotateView::refresh_display_image(Size size, gui::Context<ShotAnnotateView>& cx) {
  const std::uint64_t generation = ++display_generation;
  display_asked_for = canvas_image;
  display_asked_size = size;
  const std::shared_ptr<const bgra::Image> canvas = canvas_image;
  if (size == Size{canvas->width, canvas->height}) {
    install_display_pixels(canvas);  // shown as it is
    return;
  }
  cx.spawn([canvas, size, generation](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return display_copy_task(std::move(self), std::move(async), canvas, size, generation);
    }).detach();
}

std::shared_ptr<const bgra::Image> ShotAnnotateView::display_source(gui::Context<ShotAnnotateView>& cx) {
  if (!display_scaled_off_thread()) {
    if (!display_source_current()) install_display_pixels(canvas_image);
    return canvas_image;
  }
  const Size want = shown_preview_size();
  const bool fits = display_source_current() && Size{display_pixels->width, display_pixels->height} == want;
  if (!fits && !display_copy_asked(want)) refresh_display_image(want, cx);
  return display_source_current() ? display_pixels : nullptr;
}

void ShotAnnotateView::follow_zoom() { display_max_width = display_width_for_zoom(zoom); }

void ShotAnnotateView::show_opening_picture(const state::ShotRecord& composed, gui::Context<ShotAnnotateView>& cx) {
  if (!composed.pixels || !composed.width || !composed.height ||
      composed.pixels->size() < std::size_t(composed.width) * composed.height * 4)
    return;
  cx.spawn([composed](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return opening_picture_task(std::move(self), std::move(async), composed);
    }).detach();
}

}  // namespace pivra::shot_annotate
