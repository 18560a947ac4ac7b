// Cropping the shot to a rectangle and cutting a horizontal band out of it
// (the rest joined), each one undo step that carries the layers along, and
// going back to the image the window opened with.

#include <algorithm>
#include <cmath>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/captures/captures.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

bool usable(const state::ShotRecord& s) {
  return s.pixels && s.width && s.height && s.pixels->size() >= std::size_t(s.width) * s.height * 4;
}

}  // namespace

// The shot's pixels replaced: the canvas, its one capture and the shown
// frame are rebuilt from them.
void ShotAnnotateView::replace_shot_pixels(std::shared_ptr<const std::vector<std::uint8_t>> pixels, std::uint32_t width,
                                           std::uint32_t height, capture::CaptureRect capture_rect,
                                           gui::Context<ShotAnnotateView>& cx) {
  shot.pixels = std::move(pixels);
  shot.width = width;
  shot.height = height;
  shot.capture_rect = capture_rect;
  canvas_size = fit_within(width, height, kCanvasMaxWidth, kCanvasMaxHeight);
  canvas_image = std::make_shared<const bgra::Image>(bgra::Image{*shot.pixels, width, height});
  captures = {CanvasCapture{shot.pixels, capture_rect, 1, std::max(width, 1u), std::max(height, 1u)}};
  selected_capture.reset();
  display_image.reset();
  compose_frame.reset();
  compose_preview(cx);
}

void ShotAnnotateView::cancel_crop(gui::Context<ShotAnnotateView>& cx) {
  crop_pending = 0;
  crop_size_edit.reset();
  drag.reset();
  select_tool(std::uint8_t(AnnotateTool::Select), cx);
  cx.notify();
}

void ShotAnnotateView::cancel_slice(gui::Context<ShotAnnotateView>& cx) {
  slice_band.reset();
  slice_pending = 0;
  cx.notify();
}

void ShotAnnotateView::apply_crop(gui::Context<ShotAnnotateView>& cx) {
  if (!usable(shot)) return;
  const float x = std::clamp(crop_rect.x, 0.0f, 1.0f), y = std::clamp(crop_rect.y, 0.0f, 1.0f);
  const float w = std::clamp(crop_rect.w, 0.0f, 1.0f - x), h = std::clamp(crop_rect.h, 0.0f, 1.0f - y);
  // A canvas of several captures is cut capture by capture.
  if (captures::crop_placed_captures(*this, {x, y, w, h}, cx)) {
    crop_rect = {0, 0, 1, 1};
    cancel_crop(cx);
    return;
  }
  const std::uint32_t px0 = std::uint32_t(std::lround(x * float(shot.width)));
  const std::uint32_t py0 = std::uint32_t(std::lround(y * float(shot.height)));
  const std::uint32_t pw = std::min(std::max<std::uint32_t>(std::uint32_t(std::lround(w * float(shot.width))), 1), shot.width - std::min(px0, shot.width - 1));
  const std::uint32_t ph = std::min(std::max<std::uint32_t>(std::uint32_t(std::lround(h * float(shot.height))), 1), shot.height - std::min(py0, shot.height - 1));
  // The whole image kept: nothing to undo, crop mode simply ends.
  if (px0 == 0 && py0 == 0 && pw == shot.width && ph == shot.height) {
    cancel_crop(cx);
    return;
  }
  push_undo();
  const auto kept = fit_within(pw, ph, kCanvasMaxWidth, kCanvasMaxHeight);  // the new canvas
  // The image overlays keep their place over the pixels that stay.
  {
    const float units_w = float(std::max(canvas_size.first, 1u)), units_h = float(std::max(canvas_size.second, 1u));
    const float ox = float(px0) / float(shot.width) * units_w, oy = float(py0) / float(shot.height) * units_h;
    const float k = float(kept.first) / std::max(float(pw) / float(shot.width) * units_w, 1.0f);
    for (ShotImageOverlay& o : image_overlays) {
      o.x = (o.x - ox) * k;
      o.y = (o.y - oy) * k;
      o.scale *= k;
    }
  }
  std::vector<std::uint8_t> out(std::size_t(pw) * ph * 4);
  const auto& src = *shot.pixels;
  for (std::uint32_t row = 0; row < ph; ++row)
    std::copy_n(src.begin() + std::ptrdiff_t((std::size_t(py0 + row) * shot.width + px0) * 4), std::size_t(pw) * 4,
                out.begin() + std::ptrdiff_t(std::size_t(row) * pw * 4));
  const double sx = shot.capture_rect.width / std::max(double(shot.width), 1.0);
  const double sy = shot.capture_rect.height / std::max(double(shot.height), 1.0);
  const capture::CaptureRect rect{shot.capture_rect.x + px0 * sx, shot.capture_rect.y + py0 * sy, pw * sx, ph * sy};
  doc.crop(float(px0) / float(shot.width), float(py0) / float(shot.height), float(pw) / float(shot.width),
           float(ph) / float(shot.height),
           {float(canvas_size.first), float(canvas_size.second), float(kept.first), float(kept.second)});
  replace_shot_pixels(std::make_shared<const std::vector<std::uint8_t>>(std::move(out)), pw, ph, rect, cx);
  crop_rect = {0, 0, 1, 1};
  selected_layer.reset();
  multi_selection.clear();
  cancel_crop(cx);
}

void ShotAnnotateView::apply_slice_cut(gui::Context<ShotAnnotateView>& cx) {
  if (!slice_band || !usable(shot)) return;
  const float lo = std::clamp(std::min(slice_band->first, slice_band->second), 0.0f, 1.0f);
  const float hi = std::clamp(std::max(slice_band->first, slice_band->second), 0.0f, 1.0f);
  if (captures::slice_placed_captures(*this, lo, hi, cx)) {
    cx.notify();
    return;
  }
  const auto y0 = std::uint32_t(std::lround(lo * float(shot.height)));
  const auto y1 = std::uint32_t(std::lround(hi * float(shot.height)));
  // A cut that would leave nothing (or take nothing) keeps the shot as it is.
  auto spliced = splice_out_rows(*shot.pixels, shot.width, shot.height, y0, y1);
  if (!spliced) {
    cancel_slice(cx);
    return;
  }
  push_undo();
  const auto kept = fit_within(shot.width, spliced->height, kCanvasMaxWidth, kCanvasMaxHeight);  // the new canvas
  doc.slice_vertical_band(float(y0) / float(shot.height), float(y1) / float(shot.height),
                          {float(canvas_size.first), float(canvas_size.second), float(kept.first), float(kept.second)});
  captures::move_overlays_for_cut(*this, float(y0) / float(shot.height), float(y1) / float(shot.height));
  const double sy = shot.capture_rect.height / std::max(double(shot.height), 1.0);
  const capture::CaptureRect rect{shot.capture_rect.x, shot.capture_rect.y, shot.capture_rect.width, spliced->height * sy};
  replace_shot_pixels(std::make_shared<const std::vector<std::uint8_t>>(std::move(spliced->pixels)), shot.width,
                      spliced->height, rect, cx);
  selected_layer.reset();
  multi_selection.clear();
  cancel_slice(cx);
}

void ShotAnnotateView::revert_crop_to_original(gui::Context<ShotAnnotateView>& cx) {
  if (original.pixels && (shot.pixels != original.pixels || shot.width != original.width || shot.height != original.height)) {
    push_undo();
    doc = AnnotateDoc();
    doc.replace_layers(loaded_doc.layers());
    doc.step_start = loaded_doc.step_start;
    doc.step_format = loaded_doc.step_format;
    replace_shot_pixels(original.pixels, original.width, original.height, original.capture_rect, cx);
    if (!loaded_captures.empty()) captures = loaded_captures;
    selected_layer.reset();
    multi_selection.clear();
  }
  crop_pending = 1;
  crop_rect = {0, 0, 1, 1};
  tool = std::uint8_t(AnnotateTool::Crop);
  cx.notify();
}

}  // namespace pivra::shot_annotate
