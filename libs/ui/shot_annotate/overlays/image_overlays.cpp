// Reference images laid over the canvas: inserted from a file or the
// clipboard (at most 8, none larger than 8192 px a side), fitted and
// centred, nudged, faded, removed, and compared with the bare canvas either
// stacked or flashing on a timer.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "ui/shot_annotate/overlays/overlays.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::uint32_t kMaxOverlaySide = 8192;
constexpr float kMinScale = 0.05f;

std::pair<std::uint32_t, std::uint32_t> canvas_of(const ShotAnnotateView& v) {
  return {std::max(v.canvas_size.first, 1u), std::max(v.canvas_size.second, 1u)};
}

ShotImageOverlay* selected(ShotAnnotateView& v) {
  return v.selected_overlay && *v.selected_overlay < v.image_overlays.size() ? &v.image_overlays[*v.selected_overlay]
                                                                             : nullptr;
}

std::string limit_text() { return manager::t_with_str("shot-overlay-limit", "n", "8"); }

gui::Task<void> flash_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, std::uint64_t generation,
                           std::chrono::milliseconds interval) {
  for (;;) {
    auto wait = gui::sleep_for(interval);
    co_await wait;
    bool go_on = false;
    (void)async.update(self, [&](ShotAnnotateView& v, AnnotateContext& cx) {
      if (v.flash_generation != generation || !v.flash_running) return;
      overlays::flash_tick(v, cx);
      go_on = true;
    });
    if (!go_on) co_return;
  }
}

using Decoded = std::expected<bgra::Image, std::string>;
// What becomes of a picture file decoded off the UI thread.
using DecodedUse = void (*)(ShotAnnotateView&, Decoded, const std::filesystem::path&, AnnotateContext&);

gui::Task<void> decode_file_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, std::filesystem::path file,
                                 DecodedUse use) {
  auto work = async.background().run([file] { return shot_image_overlay::decode_image_bgra_path(file); });
  auto decoded = co_await work;
  (void)async.update(self, [&](ShotAnnotateView& v, AnnotateContext& cx) {
    if (!decoded) {
      v.toast_message = manager::t("shot-overlay-bad-image");
      cx.notify();
      return;
    }
    use(v, std::move(decoded), file, cx);
  });
}

// The desktop's file dialog for one picture; the chosen file is decoded and used.
void pick_image_file(AnnotateContext& cx, DecodedUse use) {
  gui::OpenDialogOptions options;
  options.title = manager::t("shot-pick-image");
  options.filters = {{manager::t("editor-image"), {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.gif", "*.bmp", "*.tif", "*.tiff"}}};
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity(), use](std::optional<std::vector<std::filesystem::path>> paths, gui::App& app) {
        if (!paths || paths->empty()) return;
        (void)self.update(app, [file = paths->front(), use](ShotAnnotateView&, AnnotateContext& c) {
          c.spawn([file, use](gui::WeakEntity<ShotAnnotateView> s, gui::AsyncApp a) {
             return decode_file_task(std::move(s), std::move(a), file, use);
           }).detach();
        });
      });
}

void insert_decoded(ShotAnnotateView& v, Decoded decoded, const std::filesystem::path& file, AnnotateContext& cx) {
  std::string name = base::to_valid_utf8(file.stem().string());
  if (name.empty()) name = "overlay";
  v.insert_image_overlay(std::move(decoded->pixels), decoded->width, decoded->height, std::move(name), cx);
}

void replace_decoded(ShotAnnotateView& v, Decoded decoded, const std::filesystem::path&, AnnotateContext& cx) {
  overlays::replace_overlay_image(v, std::move(*decoded), cx);
}

}  // namespace

namespace overlays {

std::optional<std::string> refusal(std::uint32_t width, std::uint32_t height, std::size_t bytes, std::size_t count) {
  if (!width || !height || bytes < std::size_t(width) * height * 4) return manager::t("shot-overlay-bad-image");
  if (std::max(width, height) > kMaxOverlaySide) return manager::t("shot-overlay-too-big");
  if (count >= kMaxImageOverlays) return limit_text();
  return std::nullopt;
}

void invalidate(ShotAnnotateView& v, AnnotateContext& cx) {
  v.preview_base_.reset();
  v.preview_base_key_.clear();
  v.bg_bake.reset();
  v.bg_bake_key.clear();
  v.compose_dirty = true;
  cx.notify();
}

void place_fitted(ShotImageOverlay& o, std::pair<std::uint32_t, std::uint32_t> canvas) {
  o.fit_center(canvas.first, canvas.second);
}

void stop_flash(ShotAnnotateView& v) {
  v.flash_running = false;
  v.flash_overlay_shown = true;
  ++v.flash_generation;
}

void flash_tick(ShotAnnotateView& v, AnnotateContext& cx) {
  v.flash_overlay_shown = !v.flash_overlay_shown;
  invalidate(v, cx);
}

void set_compare_mode(ShotAnnotateView& v, screenshot::CompareMode mode, AnnotateContext& cx) {
  if (v.flash_on == mode) return;
  v.push_undo();  // the package keeps the mode: a change of the document
  v.flash_on = mode;
  if (mode == screenshot::CompareMode::flash) v.start_overlay_flash(cx);
  else stop_flash(v);
  invalidate(v, cx);
}

void set_flash_interval(ShotAnnotateView& v, std::uint32_t ms, AnnotateContext& cx) {
  const std::uint32_t interval = std::clamp<std::uint32_t>(ms, 200, 1000);
  if (interval != v.flash_interval_ms) v.push_undo();
  v.flash_interval_ms = v.export_gif_delay_ms = interval;
  if (v.flash_running) v.start_overlay_flash(cx);
  cx.notify();
}

void commit_overlay_opacity(ShotAnnotateView& v, AnnotateContext& cx) {
  const std::optional<float> value = std::exchange(v.overlay_opacity_drag, std::nullopt);
  ShotImageOverlay* o = selected(v);
  if (!value || !o) return;
  v.push_undo();
  selected(v)->opacity = std::clamp(*value, 0.0f, 1.0f);
  invalidate(v, cx);
}

void fit_image_overlay(ShotAnnotateView& v, AnnotateContext& cx) {
  ShotImageOverlay* o = selected(v);
  if (!o || o->locked) return;
  v.push_undo();
  place_fitted(*selected(v), canvas_of(v));
  invalidate(v, cx);
}

void add_image_overlay_from_file(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.image_overlays.size() >= kMaxImageOverlays) {
    v.toast_message = limit_text();
    cx.notify();
    return;
  }
  pick_image_file(cx, insert_decoded);
}

void replace_overlay_image_from_file(ShotAnnotateView&, AnnotateContext& cx) { pick_image_file(cx, replace_decoded); }

void replace_overlay_image(ShotAnnotateView& v, bgra::Image image, AnnotateContext& cx) {
  if (!selected(v)) return;
  if (!image.width || !image.height || image.pixels.size() < std::size_t(image.width) * image.height * 4) {
    v.toast_message = manager::t("shot-overlay-bad-image");
    cx.notify();
    return;
  }
  if (std::max(image.width, image.height) > kMaxOverlaySide) {
    v.toast_message = manager::t("shot-overlay-too-big");
    cx.notify();
    return;
  }
  v.push_undo();
  // A locked overlay takes the new picture too; only its place is locked.
  ShotImageOverlay& o = *selected(v);
  o.width = std::max(image.width, 1u);
  o.height = std::max(image.height, 1u);
  o.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image.pixels));
  place_fitted(o, canvas_of(v));
  invalidate(v, cx);
}

}  // namespace overlays

void ShotAnnotateView::insert_image_overlay(std::vector<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                                            std::string name, gui::Context<ShotAnnotateView>& cx) {
  if (auto refused = overlays::refusal(width, height, bgra.size(), image_overlays.size())) {
    // Refused: the image is dropped, the window says why.
    toast_message = std::move(*refused);
    cx.notify();
    return;
  }
  push_undo();
  ShotImageOverlay o;
  std::uint32_t top = 0;
  for (const ShotImageOverlay& other : image_overlays) top = std::max(top, other.id);
  o.id = top == UINT32_MAX ? top : top + 1;
  o.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bgra));
  o.width = width;
  o.height = height;
  o.name = std::move(name);
  o.opacity = 0.5f;
  overlays::place_fitted(o, canvas_of(*this));
  image_overlays.push_back(std::move(o));
  selected_overlay = image_overlays.size() - 1;
  selected_layer.reset();
  selected_capture.reset();
  multi_selection.clear();
  panel_tab = std::uint8_t(PanelTab::Properties);
  overlays::invalidate(*this, cx);
}

bool ShotAnnotateView::paste_image_overlay(gui::Context<ShotAnnotateView>& cx) {
  const auto png = gui::read_clipboard_png();
  if (!png || png->empty()) return false;
  auto decoded = shot_image_overlay::decode_image_bgra(
      std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
  if (!decoded) return false;
  insert_image_overlay(std::move(decoded->pixels), decoded->width, decoded->height, manager::t("shot-overlay-clipboard"), cx);
  return true;
}

void ShotAnnotateView::remove_image_overlay(std::size_t index, gui::Context<ShotAnnotateView>& cx) {
  if (index >= image_overlays.size()) return;
  push_undo();
  image_overlays.erase(image_overlays.begin() + std::ptrdiff_t(index));
  selected_overlay.reset();
  if (image_overlays.empty()) {
    overlays::stop_flash(*this);
    flash_on = screenshot::CompareMode::stacked;
  }
  overlays::invalidate(*this, cx);
}

void ShotAnnotateView::center_image_overlay(gui::Context<ShotAnnotateView>& cx) {
  ShotImageOverlay* o = selected(*this);
  if (!o || o->locked) return;
  push_undo();
  o = selected(*this);
  const auto [cw, ch] = canvas_of(*this);
  const float s = std::max(o->scale, kMinScale);
  o->x = (float(cw) - float(o->width) * s) / 2;
  o->y = (float(ch) - float(o->height) * s) / 2;
  overlays::invalidate(*this, cx);
}

bool ShotAnnotateView::nudge_image_overlay(const std::string& key, bool shift, gui::Context<ShotAnnotateView>& cx) {
  ShotImageOverlay* o = selected(*this);
  if (!o) return false;
  if (o->locked) return true;
  const float step = shift ? 10 : 1;
  float dx = 0, dy = 0;
  if (key == "up") dy = -step;
  else if (key == "down") dy = step;
  else if (key == "left") dx = -step;
  else if (key == "right") dx = step;
  else return false;
  push_undo();
  o = selected(*this);
  o->x += dx;
  o->y += dy;
  overlays::invalidate(*this, cx);
  return true;
}

void ShotAnnotateView::drag_overlay_opacity(float x, gui::Context<ShotAnnotateView>& cx) {
  float left = 0, width = 0;
  if (opacity_track_bounds) {
    std::lock_guard lock(opacity_track_bounds->mutex);
    left = opacity_track_bounds->left;
    width = opacity_track_bounds->width;
  }
  overlay_opacity_drag = width <= 1 ? 0.0f : std::round(std::clamp((x - left) / width, 0.0f, 1.0f) * 100) / 100;
  compose_dirty = true;
  cx.notify();
}

void ShotAnnotateView::start_overlay_flash(gui::Context<ShotAnnotateView>& cx) {
  flash_running = true;
  const std::uint64_t generation = ++flash_generation;
  const auto interval = std::chrono::milliseconds(std::clamp<std::uint32_t>(flash_interval_ms, 200, 1000));
  cx.spawn([generation, interval](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return flash_task(std::move(self), std::move(async), generation, interval);
    }).detach();
}

}  // namespace pivra::shot_annotate
