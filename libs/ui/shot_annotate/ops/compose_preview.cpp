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

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/task.h"
#include "json/record.h"
#include "model/annotation/edit_geometry.h"
#include "render/shot/background.h"
#include "render/shot/image_overlay.h"
#include "ui/shot_annotate/ops/ops.h"

namespace pivra::shot_annotate {

namespace {

std::uint64_t canvas_id(const std::shared_ptr<const bgra::Image>& canvas) {
  return std::uint64_t(reinterpret_cast<std::uintptr_t>(canvas.get()));
}

void cut_frame_corners(bgra::Image& frame, float radius) {
  if (radius < 0.5f) return;
  const float scale = std::max(float(std::max(frame.width, frame.height)) / 1600.0f, 1.0f);
  shot_background::round_mask_corners(frame.pixels, frame.width, frame.height, std::min(radius, 48.0f) * scale);
}

void show(ShotAnnotateView& v, const bgra::Image& frame) {
  if (frame.pixels.size() < std::size_t(frame.width) * frame.height * 4 || !frame.width || !frame.height) {
    diag::log(fmt::format("annotate compose preview: buffer {}x{} rejected", frame.width, frame.height));
    return;
  }
  if (v.compose_frame && v.compose_frame->image) v.retired_images.push_back(v.compose_frame->image);
  v.compose_frame = ShownFrame{gui::RenderImage::from_bgra(int(frame.width), int(frame.height), frame.pixels.data()),
                               frame.width, frame.height};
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

std::shared_ptr<const bgra::Image> ShotAnnotateView::preview_base_image() {
  const bool overlays = !image_overlays.empty() && !(flash_on == screenshot::CompareMode::flash && !flash_overlay_shown);
  if (!overlays || !canvas_image) return canvas_image;
  std::string key = fmt::format("{}", canvas_id(canvas_image));
  for (const ShotImageOverlay& o : image_overlays)
    key += fmt::format("|{}:{}:{}:{}:{}:{}:{}:{}", static_cast<const void*>(o.pixels.get()), o.x, o.y, o.scale,
                       o.rotation, o.opacity, int(o.blend), o.visible);
  if (preview_base_ && key == preview_base_key_) return preview_base_;
  bgra::Image base = *canvas_image;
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
  const std::shared_ptr<const bgra::Image> base = preview_base_image();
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
    bgra::Image frame{bake_composer_.frame(bg_bake_image, size, bake_layers_, moving, drawn), size.first, size.second};
    cut_frame_corners(frame, std::max(background->canvas_radius, 0.0f));
    compose_image_rect = bg_bake_rect;
    warp_quad.reset();
    show(*this, frame);
    return;
  }

  // The shot with its layers at preview size, turned and watermarked.
  const auto& pixels = preview_.frame(base, canvas_size, layers, moving, over);
  if (pixels.empty()) return;
  bgra::Image shot = finish_composition(pixels, w, h, transform, watermark_settings()).value_or(bgra::Image{pixels, w, h});
  if (three_d && background_bake_key() == bg_bake_failed_key) {
    show_plain_shot(cx);
    return;
  }
  if (!three_d) {
    bg_bake_image.reset();
    bg_bake_key.clear();
    compose_image_rect.reset();
    warp_quad.reset();
    cut_frame_corners(shot, canvas_radius);
    show(*this, shot);
    return;
  }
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
  const auto [w, h] = canvas_size;
  const auto [moving, over] = preview_drag_layers();
  const auto& pixels = preview_.frame(preview_base_image(), canvas_size, preview_layers(), moving, over);
  if (pixels.empty()) return;
  bgra::Image shot = finish_composition(pixels, w, h, transform, watermark_settings()).value_or(bgra::Image{pixels, w, h});
  cut_frame_corners(shot, background ? background->canvas_radius : canvas_radius);
  compose_image_rect.reset();
  warp_quad.reset();
  show(*this, shot);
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
