// The composition of the shot: trimming a window capture to its content,
// the preview at the size the canvas is shown (the still layers kept burned
// in while one is dragged), and the step shared by the preview, the compose
// worker and the flattening: the turn and mirrors, then the watermark.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/annotation/edit_geometry.h"
#include "media/export/pixels.h"
#include "model/screenshot/image.h"
#include "render/annotate/annotate.h"
#include "render/shot/watermark.h"
#include "ui/shot_annotate/events/canvas_events.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

bool usable(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h) {
  return w && h && pixels.size() >= std::size_t(w) * h * 4;
}

bool content_pixel(const std::uint8_t* p) { return p[3] != 0 && (p[0] > 8 || p[1] > 8 || p[2] > 8); }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t max_w,
                                                   std::uint32_t max_h) {
  if (w && h && (w > max_w || h > max_h)) {
    const double f = std::min(double(max_w) / w, double(max_h) / h);
    return {std::max<std::uint32_t>(std::uint32_t(std::lround(w * f)), 1),
            std::max<std::uint32_t>(std::uint32_t(std::lround(h * f)), 1)};
  }
  return {std::max(w, 1u), std::max(h, 1u)};
}

state::ShotRecord ShotAnnotateView::trim_shot(state::ShotRecord shot) {
  const std::uint32_t w = shot.width, h = shot.height;
  if (w < 8 || h < 8 || !shot.pixels || !usable(*shot.pixels, w, h)) return shot;
  const std::uint8_t* px = shot.pixels->data();
  std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = px + std::size_t(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x)
      if (content_pixel(row + std::size_t(x) * 4)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  }
  if (x0 > x1 || (x0 == 0 && y0 == 0 && x1 == w - 1 && y1 == h - 1)) return shot;
  const std::uint32_t nw = x1 - x0 + 1, nh = y1 - y0 + 1;
  std::vector<std::uint8_t> out(std::size_t(nw) * nh * 4);
  for (std::uint32_t y = 0; y < nh; ++y)
    std::copy_n(px + (std::size_t(y0 + y) * w + x0) * 4, std::size_t(nw) * 4, out.begin() + std::ptrdiff_t(std::size_t(y) * nw * 4));
  const double s = std::max(double(w) / std::max(shot.capture_rect.width, 1.0), 1.0);
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
  shot.width = nw;
  shot.height = nh;
  shot.capture_rect = {0, 0, nw / s, nh / s};
  return shot;
}

std::optional<bgra::Image> finish_composition(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                              const ShotTransform& transform,
                                              const std::optional<ShotWatermark>& watermark) {
  const bool marks = watermark && !watermark->text.empty();
  if (!transform.changes_image() && !marks) return std::nullopt;
  bgra::Image out = transform.changes_image() ? transform.apply_bgra(pixels, w, h)
                                              : bgra::Image{{pixels.begin(), pixels.end()}, w, h};
  if (marks) burn_watermark(out.pixels, out.width, out.height, *watermark);
  // The background and the 3D pose are composed around this by the
  // screenshot background renderer.
  return out;
}

ComposeResult ShotAnnotateView::compose_step(const ComposeInput& in) {
  ComposeResult r;
  r.shot = in.keep_as_is || in.shot.mode != screenshot::ShotCaptureMode::window ? in.shot : trim_shot(in.shot);
  const auto& s = r.shot;
  if (!s.pixels || !usable(*s.pixels, s.width, s.height)) return r;
  const auto [w, h] = fit_within(s.width, s.height, kCanvasMaxWidth, kCanvasMaxHeight);
  std::vector<std::uint8_t> scaled = w == s.width && h == s.height
                                         ? std::vector<std::uint8_t>(s.pixels->begin(), s.pixels->begin() + std::ptrdiff_t(std::size_t(w) * h * 4))
                                         : screenshot::resize_triangle(*s.pixels, s.width, s.height, w, h);
  if (auto finished = finish_composition(scaled, w, h, in.transform, in.watermark)) r.image = std::move(*finished);
  else r.image = bgra::Image{std::move(scaled), w, h};
  return r;
}

// ---- the preview

bool PreviewComposer::take_source(const std::shared_ptr<const bgra::Image>& canvas,
                                  std::pair<std::uint32_t, std::uint32_t> size,
                                  std::pair<std::uint32_t, std::uint32_t> layout) {
  const auto [w, h] = size;
  if (!canvas || !usable(canvas->pixels, canvas->width, canvas->height) || !w || !h || !layout.first || !layout.second)
    return false;
  // The canvas at the preview size, made once per canvas image.
  if (source_of_ != canvas.get() || source_w_ != w || source_h_ != h) {
    source_of_ = canvas.get();
    source_keep_ = canvas;
    source_w_ = w;
    source_h_ = h;
    source_ = w == canvas->width && h == canvas->height ? canvas->pixels
                                                        : screenshot::resize_triangle(canvas->pixels, canvas->width, canvas->height, w, h);
    base_layers_.reset();
  }
  return true;
}

void PreviewComposer::keep_base(std::pair<std::uint32_t, std::uint32_t> layout, const Snapshot& layers,
                                std::span<const std::size_t> moving) {
  if (base_layers_ == layers && std::ranges::equal(base_moving_, moving) && base_.size() == source_.size() &&
      base_layout_ == layout)
    return;
  const LayerList& all = layers ? *layers : LayerList{};
  base_layers_ = layers;
  base_layout_ = layout;
  base_moving_.assign(moving.begin(), moving.end());
  LayerList still;
  still.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!std::ranges::binary_search(moving, i)) still.push_back(all[i]);
  // Laid out on the layout canvas, spanning the frame's width.
  base_ = still.empty() ? source_
                        : annotate::burn_in_scaled(source_, source_w_, source_h_, still, spotlight_, float(layout.first),
                                                   float(layout.second), float(source_w_));
  base_opaque_ = media::every_pixel_opaque(base_.data(), base_.size() / 4);
  ++base_builds_;
}

namespace {

// A spotlight drawn over would dim what lies below it: such frames are drawn whole.
bool spotlight_in(std::span<const ShotLayer> layers) {
  return std::ranges::any_of(layers, [](const ShotLayer& l) { return l.mode == OverlayMode::highlight; });
}

}  // namespace

const std::vector<std::uint8_t>& PreviewComposer::frame(const std::shared_ptr<const bgra::Image>& canvas,
                                                        std::pair<std::uint32_t, std::uint32_t> size,
                                                        std::pair<std::uint32_t, std::uint32_t> layout,
                                                        const Snapshot& layers, std::span<const std::size_t> moving,
                                                        std::span<const ShotLayer> drawn_over) {
  const auto [w, h] = size;
  static const std::vector<std::uint8_t> kEmpty;
  if (!take_source(canvas, size, layout)) return kEmpty;
  // Laid out on the layout canvas, spanning the frame's width.
  const float W = float(layout.first), H = float(layout.second), P = float(w);
  if (spotlight_in(drawn_over)) {
    const LayerList& all = layers ? *layers : LayerList{};
    LayerList whole;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (!std::ranges::binary_search(moving, i)) whole.push_back(all[i]);
    whole.insert(whole.end(), drawn_over.begin(), drawn_over.end());
    scratch_ = annotate::burn_in_scaled(source_, w, h, whole, spotlight_, W, H, P);
    return scratch_;
  }
  keep_base(layout, layers, moving);
  if (drawn_over.empty()) return base_;
  scratch_.assign(base_.begin(), base_.end());
  annotate::composite_layers_scaled(scratch_, w, h, drawn_over, W, H, P);
  return scratch_;
}

std::shared_ptr<const gui::RenderImage> PreviewComposer::live_frame(
    const std::shared_ptr<const bgra::Image>& canvas, std::pair<std::uint32_t, std::uint32_t> size,
    std::pair<std::uint32_t, std::uint32_t> layout, const Snapshot& layers, std::span<const std::size_t> moving,
    std::span<const ShotLayer> drawn_over, std::vector<overlay::Rect>& changed, bool& fresh) {
  fresh = false;
  const auto [w, h] = size;
  if (spotlight_in(drawn_over) || !take_source(canvas, size, layout)) {
    live_.reset();
    return nullptr;
  }
  keep_base(layout, layers, moving);
  if (!base_opaque_) {
    live_.reset();
    return nullptr;
  }
  const float W = float(layout.first), H = float(layout.second), P = float(w);
  const std::size_t bytes = std::size_t(w) * h * 4;
  if (live_ && live_base_ == base_builds_ && live_->image.width() == int(w) && live_->image.height() == int(h)) {
    std::span<std::uint8_t> pixels(live_->image.bits(), bytes);
    if (annotate::redraw_layers_over(base_, pixels, w, h, drawn_over, W, H, P, live_drawn_, changed)) return live_;
  }
  // Opaque, so the painter copies it as it is rather than blending it.
  QImage image(int(w), int(h), QImage::Format_RGB32);
  if (image.isNull() || std::size_t(image.sizeInBytes()) != bytes) {
    live_.reset();
    return nullptr;
  }
  std::memcpy(image.bits(), base_.data(), bytes);
  live_drawn_.clear();
  std::vector<overlay::Rect> unused;
  if (!annotate::redraw_layers_over(base_, {image.bits(), bytes}, w, h, drawn_over, W, H, P, live_drawn_, unused)) {
    live_.reset();
    return nullptr;
  }
  live_ = std::make_shared<gui::RenderImage>();
  live_->image = std::move(image);
  live_base_ = base_builds_;
  fresh = true;
  return live_;
}

std::pair<std::vector<std::size_t>, LayerList> ShotAnnotateView::preview_drag_layers() const {
  if (!drag) return {};
  using K = CanvasDrag::Kind;
  switch (drag->kind) {
    case K::DrawLayer:
      if (auto l = layer_from_drag(drag->start, drag->current)) return {{}, {std::move(*l)}};
      return {};
    case K::Freehand:
      if (auto l = freehand_layer()) return {{}, {std::move(*l)}};
      return {};
    case K::ResizeLayer:
    case K::RotateLayer:
    case K::ArrowHandle:
    case K::BubbleTail:
      // Shown as it will be left, over the still layers.
      if (auto l = reshaped_layer(*this, *drag)) return {{*drag->index}, {std::move(*l)}};
      return {};
    case K::MoveLayers:
    case K::ArrowPathMove: {
      auto moving = drag->kind == K::MoveLayers ? selected_layers() : std::vector<std::size_t>{};
      if (drag->kind == K::ArrowPathMove && drag->index) moving.push_back(*drag->index);
      std::erase_if(moving, [&](std::size_t i) { return i >= doc.layers().size(); });
      LayerList moved;
      const float dx = drag->current[0] - drag->start[0], dy = drag->current[1] - drag->start[1];
      for (std::size_t i : moving) {
        ShotLayer l = doc.layers()[i];
        // As AnnotateDoc::patch_translate will move it when the drag ends.
        for_each_position(l.layer, [&](overlay::Point& p) {
          p = {std::clamp(p[0] + dx, -1.5f, 2.5f), std::clamp(p[1] + dy, -1.5f, 2.5f)};
        });
        moved.push_back(std::move(l));
      }
      return {std::move(moving), std::move(moved)};
    }
    case K::NewCrop:
    case K::CropHandle:
    case K::CropMove:
    case K::NewSliceBand:
    case K::SliceEdge:
    case K::SliceMove:
    case K::StepPlace:
    case K::MoveCapture:
    case K::ResizeCapture:
    case K::RotateCapture:
    case K::MoveOverlay:
    case K::ResizeOverlay:
    case K::RotateOverlay: break;
  }
  return {};
}

std::filesystem::path ShotAnnotateView::default_save_dir(const settings::Settings& settings) const {
  if (package_path && package_path->has_parent_path()) return package_path->parent_path();
  if (shot.path && shot.path->has_parent_path()) return shot.path->parent_path();
  return settings.screenshot.screenshot_dir();
}

}  // namespace pivra::shot_annotate
