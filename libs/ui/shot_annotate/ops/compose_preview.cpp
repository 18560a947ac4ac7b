// The compose preview: every edit made visible in one frame at preview
// size. A plain shot is drawn on the UI thread (the still layers kept burned
// in while one is dragged). A background or a 3D pose costs the still
// compositor tens to hundreds of milliseconds, so that part runs on the
// application's background executor, one job at a time: the canvas keeps
// showing the last finished frame, a job finishing while the user went on
// is followed by one for the latest state, and a result made from another
// canvas than the current one is dropped.
//
// With a flat background only the background composition (the bake, without
// layers) goes to the worker, and only when its key changes; the layers are
// drawn over the bake at the frame's resolution, as the export draws them.
// With a 3D pose the layers tilt with the card, so the whole frame is
// composed on the worker.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/task.h"
#include "json/record.h"
#include "media/export/pixels.h"
#include "model/annotation/edit_geometry.h"
#include "render/shot/background.h"
#include "render/shot/image_overlay.h"
#include "ui/shot_annotate/ops/ops.h"

namespace pivra::shot_annotate {

namespace {

std::uint64_t canvas_id(const std::shared_ptr<const bgra::Image>& canvas) {
  return std::uint64_t(reinterpret_cast<std::uintptr_t>(canvas.get()));
}

// The corner radius in pixels of a frame `width` wide whose layout canvas is `layout_w` wide.
float corner_px(float radius, std::uint32_t width, std::uint32_t layout_w) {
  if (radius < 0.5f) return 0;
  const float layout = float(std::max(layout_w, 1u));
  return std::min(radius, 48.0f) * std::max(layout / 1600.0f, 1.0f) * float(width) / layout;
}

// The frame as the stage draws it, made in one copy with its corners cut:
// an opaque frame as RGB32, which the window's painter copies as it is,
// else premultiplied, as the painter blends.
std::shared_ptr<const gui::RenderImage> frame_image(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                    std::uint32_t h, float corner_radius_px) {
  QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
  const std::size_t bytes = std::size_t(w) * h * 4;
  if (image.isNull() || std::size_t(image.sizeInBytes()) != bytes) return nullptr;
  std::uint8_t* bits = image.bits();
  std::memcpy(bits, pixels.data(), bytes);
  if (corner_radius_px > 0) shot_background::round_mask_corners({bits, bytes}, w, h, corner_radius_px);
  // A second pass only for a frame with see-through pixels.
  if (media::every_pixel_opaque(bits, bytes / 4)) {
    image.reinterpretAsFormat(QImage::Format_RGB32);
  } else {
    for (std::size_t i = 0; i < bytes; i += 4) {
      const std::uint32_t a = bits[i + 3];
      if (a == 255) continue;
      for (std::size_t c = 0; c < 3; ++c) bits[i + c] = std::uint8_t((bits[i + c] * a + 127) / 255);
    }
  }
  return gui::RenderImage::from_qimage(std::move(image));
}

// `logical` is the frame's size for the canvas geometry; the pixels may be fewer.
void show(ShotAnnotateView& v, std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
          std::pair<std::uint32_t, std::uint32_t> logical, float corner_radius_px = 0) {
  if (pixels.size() < std::size_t(w) * h * 4 || !w || !h) {
    diag::log(fmt::format("annotate compose preview: buffer {}x{} rejected", w, h));
    return;
  }
  auto image = frame_image(pixels, w, h, corner_radius_px);
  if (!image) return;
  if (v.compose_frame && v.compose_frame->image) v.retired_images.push_back(v.compose_frame->image);
  v.compose_frame = ShownFrame{std::move(image), logical.first, logical.second};
  v.frame_changes.all();
}

// The plain shot's frame kept by the composer and patched in place where a
// drag's layers were and are; false when it cannot be (a turn, a
// watermark, rounded corners, a see-through canvas), and the frame is made
// anew.
bool show_live(ShotAnnotateView& v, const std::shared_ptr<const bgra::Image>& base,
               std::pair<std::uint32_t, std::uint32_t> size, const Snapshot& layers, std::span<const std::size_t> moving,
               std::span<const ShotLayer> over) {
  const auto wm = v.watermark_settings();
  if (v.transform.changes_image() || (wm && !wm->text.empty()) || v.canvas_radius >= 0.5f) return false;
  std::vector<overlay::Rect> changed;
  bool fresh = false;
  auto image = v.preview_.live_frame(base, size, v.canvas_size, layers, moving, over, changed, fresh);
  if (!image) return false;
  if (!fresh && v.compose_frame && v.compose_frame->image == image) {
    if (!changed.empty()) {
      ++v.frame_changes.generation;
      v.frame_changes.rects.insert(v.frame_changes.rects.end(), changed.begin(), changed.end());
    }
    return true;
  }
  if (v.compose_frame && v.compose_frame->image && v.compose_frame->image != image)
    v.retired_images.push_back(v.compose_frame->image);
  v.compose_frame = ShownFrame{std::move(image), v.canvas_size.first, v.canvas_size.second};
  v.frame_changes.all();
  return true;
}

void show(ShotAnnotateView& v, const bgra::Image& frame, float corner_radius_px = 0) {
  show(v, frame.pixels, frame.width, frame.height, {frame.width, frame.height}, corner_radius_px);
}

// The plain shot's frame (no background, no pose) at `size`, turned and
// watermarked; geometry keeps to the canvas's turned size.
void show_flat(ShotAnnotateView& v, std::span<const std::uint8_t> pixels, std::pair<std::uint32_t, std::uint32_t> size,
               float radius) {
  const auto [w, h] = size;
  const auto finished = finish_composition(pixels, w, h, v.transform, v.watermark_settings());
  const bool sideways = v.transform.sideways();
  const auto logical = sideways ? std::pair{v.canvas_size.second, v.canvas_size.first} : v.canvas_size;
  const std::span<const std::uint8_t> shown = finished ? std::span<const std::uint8_t>(finished->pixels) : pixels;
  const std::uint32_t sw = finished ? finished->width : w, sh = finished ? finished->height : h;
  show(v, shown, sw, sh, logical, corner_px(radius, sw, logical.first));
}

ComposeJobResult run_compose_job(const ComposeJob& job) {
  ComposeJobResult r;
  r.kind = job.kind;
  r.key = job.key;
  r.generation = job.generation;
  r.canvas = job.canvas;
  auto composed = shot_background::compose_shot(job.shot.pixels, job.shot.width, job.shot.height, job.background,
                                                job.out_size, job.three_d);
  if (!composed) {
    r.error = composed.error();
    return r;
  }
  const auto& s = composed->shot_rect;
  r.shot_rect = {s.x, s.y, s.width, s.height};
  if (composed->has_quad) {
    std::array<overlay::Point, 4> q{};
    for (std::size_t i = 0; i < 4; ++i) q[i] = {composed->quad[i][0], composed->quad[i][1]};
    r.quad = q;
  }
  r.image = bgra::Image{std::move(composed->pixels), composed->width, composed->height};
  return r;
}

gui::Task<void> compose_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, ComposeJob job) {
  auto work = async.background().run([job = std::move(job)] { return run_compose_job(job); });
  ComposeJobResult result = co_await work;
  (void)async.update([&](gui::App& a) {
    (void)self.update(a, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      v.finish_compose_job(std::move(result), cx);
    });
  });
}

}  // namespace

std::string ShotAnnotateView::background_bake_key() const {
  const auto bg_text = background ? json::to_string_compact(*background) : std::expected<std::string, json::Error>("none");
  const auto wm = watermark_settings();
  const auto wm_text = wm ? json::to_string_compact(*wm) : std::expected<std::string, json::Error>("none");
  std::string key = fmt::format("{}|{}x{}|{}:{}:{}|{}|{}|{}", bg_text.value_or("?"), canvas_size.first,
                                canvas_size.second, transform.rotate, transform.flip_h, transform.flip_v,
                                wm_text.value_or("?"), out_size ? fmt::format("{}x{}", out_size->first, out_size->second) : "-",
                                canvas_id(canvas_image));
  for (const ShotImageOverlay& o : image_overlays)
    key += fmt::format("|{}:{}:{}:{}:{}:{}:{}:{}", static_cast<const void*>(o.pixels.get()), o.x, o.y, o.scale,
                       o.rotation, o.opacity, int(o.blend), o.visible && flash_overlay_shown);
  return key;
}

std::shared_ptr<const bgra::Image> ShotAnnotateView::preview_base_image(std::shared_ptr<const bgra::Image> source) {
  const bool overlays = !image_overlays.empty() && !(flash_on == screenshot::CompareMode::flash && !flash_overlay_shown);
  if (!overlays || !source) return source;
  std::string key = fmt::format("{}", canvas_id(source));
  for (const ShotImageOverlay& o : image_overlays)
    key += fmt::format("|{}:{}:{}:{}:{}:{}:{}:{}", static_cast<const void*>(o.pixels.get()), o.x, o.y, o.scale,
                       o.rotation, o.opacity, int(o.blend), o.visible);
  if (preview_base_ && key == preview_base_key_) return preview_base_;
  bgra::Image base = *source;
  shot_image_overlay::composite_image_overlays(base.pixels, base.width, base.height, image_overlays_with_drag(), false,
                                               flash_on == screenshot::CompareMode::flash,
                                               float(base.width) / float(std::max(canvas_size.first, 1u)));
  preview_base_ = std::make_shared<const bgra::Image>(std::move(base));
  preview_base_key_ = std::move(key);
  return preview_base_;
}

void ShotAnnotateView::compose_preview(gui::Context<ShotAnnotateView>& cx) {
  compose_dirty = false;
  last_compose_at = std::chrono::steady_clock::now();
  // A background or a pose composes at the canvas's size from all its pixels; a
  // plain shot from the display copy, the last frame staying until there is one.
  const bool plain = !background && !three_d;
  const std::shared_ptr<const bgra::Image> base = preview_base_image(plain ? display_source(cx) : canvas_image);
  if (!base || base->pixels.empty()) return;
  const auto [moving, over] = preview_drag_layers();
  const Snapshot layers = preview_layers();
  const auto [w, h] = canvas_size;

  if (background && !three_d) {
    const std::string key = background_bake_key();
    // A look that failed to compose (a wallpaper that does not read) is not tried again every frame.
    if (key == bg_bake_failed_key) {
      show_plain_shot(cx);
      return;
    }
    if (!bg_bake_image || bg_bake_key != key) {
      // The shot without layers, turned and watermarked, at preview size.
      const auto& shot_px = preview_.frame(base, canvas_size, nullptr, {}, {});
      ComposeJob job;
      job.kind = ComposeJob::Kind::Bake;
      job.shot = finish_composition(shot_px, w, h, transform, watermark_settings()).value_or(bgra::Image{shot_px, w, h});
      job.background = background;
      job.out_size = out_size;
      job.key = key;
      start_compose_job(std::move(job), cx);
      return;  // the last frame stays until the bake is there
    }
    // The layers mapped onto the frame, remade only when the document moved on.
    if (bake_layers_source_ != layers || !bake_layers_) {
      bake_layers_source_ = layers;
      bake_layers_ = std::make_shared<const LayerList>(remap_layers_to_canvas(
          layers ? *layers : LayerList{}, bg_bake_rect, transform, float(std::max(w, 1u)), float(bg_bake_image->width)));
    }
    const LayerList drawn = remap_layers_to_canvas(over, bg_bake_rect, transform, float(std::max(w, 1u)),
                                                   float(bg_bake_image->width));
    const auto size = std::pair{bg_bake_image->width, bg_bake_image->height};
    const auto& frame = bake_composer_.frame(bg_bake_image, size, bake_layers_, moving, drawn);
    compose_image_rect = bg_bake_rect;
    warp_quad.reset();
    show(*this, frame, size.first, size.second, size,
         corner_px(std::max(background->canvas_radius, 0.0f), size.first, size.first));
    return;
  }

  if (!three_d) {
    // The shot with its layers at the size it is shown (a large one's copy's), turned and watermarked.
    const auto size = display_scaled_off_thread() ? std::pair{base->width, base->height} : shown_preview_size();
    if (!show_live(*this, base, size, layers, moving, over)) {
      const auto& pixels = preview_.frame(base, size, canvas_size, layers, moving, over);
      if (pixels.empty()) return;
      show_flat(*this, pixels, size, canvas_radius);
    }
    bg_bake_image.reset();
    bg_bake_key.clear();
    compose_image_rect.reset();
    warp_quad.reset();
    return;
  }
  if (background_bake_key() == bg_bake_failed_key) {
    show_plain_shot(cx);
    return;
  }
  // The posed card: the shot with its layers at the canvas size, to the worker.
  const auto& pixels = preview_.frame(base, canvas_size, layers, moving, over);
  if (pixels.empty()) return;
  bgra::Image shot = finish_composition(pixels, w, h, transform, watermark_settings()).value_or(bgra::Image{pixels, w, h});
  ComposeJob job;
  job.kind = ComposeJob::Kind::Posed;
  job.key = background_bake_key();
  job.shot = std::move(shot);
  job.background = background;
  job.out_size = out_size;
  job.three_d = three_d;
  start_compose_job(std::move(job), cx);
}

void ShotAnnotateView::show_plain_shot(gui::Context<ShotAnnotateView>&) {
  const auto [moving, over] = preview_drag_layers();
  const auto size = shown_preview_size();
  const auto& pixels = preview_.frame(preview_base_image(canvas_image), size, canvas_size, preview_layers(), moving, over);
  if (pixels.empty()) return;
  compose_image_rect.reset();
  warp_quad.reset();
  show_flat(*this, pixels, size, background ? background->canvas_radius : canvas_radius);
}

void ShotAnnotateView::start_compose_job(ComposeJob job, gui::Context<ShotAnnotateView>& cx) {
  if (compose_running) {
    compose_again = true;
    return;
  }
  compose_running = true;
  job.generation = ++compose_requested;
  job.canvas = canvas_image;
  cx.spawn([job = std::move(job)](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return compose_task(std::move(self), std::move(async), job);
    }).detach();
}

void ShotAnnotateView::finish_compose_job(ComposeJobResult r, gui::Context<ShotAnnotateView>& cx) {
  compose_running = false;
  // Made from another canvas (a crop, an undo, a reopened document), or older than what shows.
  const bool stale = r.canvas.lock() != canvas_image || r.generation <= compose_installed;
  if (!stale) {
    compose_installed = r.generation;
    if (!r.image) {
      diag::log("annotate compose preview: " + r.error);
      if (r.kind == ComposeJob::Kind::Bake) {
        bg_bake_image.reset();
        bg_bake_key.clear();
      }
      bg_bake_failed_key = r.key;
      // Nothing shown yet, or a frame of another size: the plain shot stands in.
      if (!compose_frame || compose_image_rect) show_plain_shot(cx);
    } else if (r.kind == ComposeJob::Kind::Bake) {
      bg_bake_image = std::make_shared<const bgra::Image>(std::move(*r.image));
      bg_bake_key = std::move(r.key);
      bg_bake_rect = r.shot_rect;
      bake_layers_.reset();
      compose_dirty = true;  // the layers go over the new bake at once
    } else {
      compose_image_rect = r.shot_rect;
      warp_quad = r.quad;
      show(*this, *r.image);
    }
  }
  if (std::exchange(compose_again, false)) compose_dirty = true;
  cx.notify();
}

}  // namespace pivra::shot_annotate
