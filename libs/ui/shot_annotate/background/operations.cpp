// The operations behind the background tab: choosing the fill, writing a
// background colour, the gradient's spread, the four sliders, the blur,
// fit, alignment and wallpaper pack, the picture file, and the presets
// saved, reloaded and the look remembered for the next window.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "gui/dialogs.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/project/mesh_gradients.h"
#include "model/screenshot/bg_preset.h"
#include "render/background_bake.h"
#include "ui/shot_annotate/background/background.h"

namespace pivra::shot_annotate {

namespace {

using project::BackgroundFill;
using project::CustomGradient;
namespace fs = std::filesystem;

constexpr float kUnchanged = 1.1920929e-7f;  // 2^-23

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The background a fill choice makes when there is none.
BackgroundStyle fresh_background(BackgroundFill fill) {
  BackgroundStyle bg;
  bg.fill = fill;
  const bool gradient = fill == BackgroundFill::gradient;
  bg.color = gradient ? "#FF4D6D" : "#1C1C1E";
  bg.color2 = gradient ? "#1D2B6B" : "#3A2A6A";
  if (gradient) bg.gradient_id = 0;
  bg.radius = 12;
  bg.canvas_radius = 0;
  bg.shadow = 0.4f;
  bg.padding = 0.05f;
  return bg;
}

// The corner of the whole output: the background's, else the one kept without it.
float canvas_corner(const ShotAnnotateView& v) {
  return v.background ? v.background->canvas_radius : v.canvas_radius;
}

std::string hex_of(const bg_bake::Rgba& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
  return fmt::format("#{:02X}{:02X}{:02X}", p[0], p[1], p[2]);
}

// The two colours of a picture, at a quarter and three quarters of each side.
std::optional<std::pair<std::string, std::string>> picture_colors(const fs::path& path) {
  const auto image = bg_bake::decode_picture(path);
  if (!image || !image->width || !image->height) return std::nullopt;
  const std::uint32_t w = std::max(image->width, 1u), h = std::max(image->height, 1u);
  return std::pair{hex_of(*image, w / 4, h / 4), hex_of(*image, std::min(3 * w / 4, w - 1), std::min(3 * h / 4, h - 1))};
}

gui::Task<void> chosen_image_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, fs::path path) {
  auto work = async.background().run([path] { return picture_colors(path); });
  auto colors = co_await work;
  (void)async.update(self, [&](ShotAnnotateView& v, AnnotateContext& cx) {
    if (!v.background) return;
    background::change_look(v, cx, [&] {
      v.background->fill = BackgroundFill::image;
      if (colors) std::tie(v.background->color, v.background->color2) = *colors;
      v.background->wallpaper = base::to_valid_utf8(path.string());
    });
  });
}

}  // namespace

namespace background {

void finish_look_change(ShotAnnotateView& v, AnnotateContext& cx) {
  v.active_preset_id.reset();
  v.remember_background();
  v.compose_dirty = true;
  cx.notify();
}

void take_look_step(ShotAnnotateView& v, AnnotateSnapshot before) {
  if (v.background == before.background && v.canvas_radius == before.canvas_radius && v.three_d == before.three_d)
    return;
  v.push_undo(std::move(before));
}

void begin_look_drag(ShotAnnotateView& v) {
  if (!v.look_drag_before) v.look_drag_before = v.snapshot();
}

void end_look_drag(ShotAnnotateView& v) {
  if (auto before = std::exchange(v.look_drag_before, std::nullopt)) take_look_step(v, std::move(*before));
}

float bg_slider_value(BgSliderKind kind, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (kind) {
    case BgSliderKind::Padding: return std::clamp(std::round(t * 0.4f * 100) / 100, 0.0f, 0.4f);
    case BgSliderKind::CornerRadius:
    case BgSliderKind::CanvasCorners: return std::clamp(std::round(t * 48), 0.0f, 48.0f);
    case BgSliderKind::Shadow: return std::clamp(std::round(t * 100) / 100, 0.0f, 1.0f);
    case BgSliderKind::None: break;
  }
  return 0;
}

TrackCell bg_slider_cell(ShotAnnotateView& v, BgSliderKind kind) {
  const std::size_t i = std::min<std::size_t>(std::size_t(kind), 3);
  while (v.bg_slider_bounds.size() <= i) v.bg_slider_bounds.push_back(std::make_shared<TrackBounds>());
  return v.bg_slider_bounds[i];
}

void end_background_slider(ShotAnnotateView& v, AnnotateContext& cx) {
  if (std::exchange(v.bg_slider_drag, BgSliderKind::None) == BgSliderKind::None) return;
  end_look_drag(v);
  finish_look_change(v, cx);
}

void set_blur_level(ShotAnnotateView& v, std::size_t level, AnnotateContext& cx) {
  if (!v.background || level >= kBlurLevels.size()) return;
  change_look(v, cx, [&] { v.background->blur = kBlurLevels[level].blur; });
}

void set_image_fit(ShotAnnotateView& v, project::ImageFit fit, AnnotateContext& cx) {
  if (!v.background) return;
  change_look(v, cx, [&] { v.background->image_fit = fit; });
}

void remove_background_image(ShotAnnotateView& v, AnnotateContext& cx) {
  if (!v.background) return;
  change_look(v, cx, [&] { v.background->wallpaper.reset(); });
}

void set_alignment(ShotAnnotateView& v, std::size_t index, AnnotateContext& cx) {
  if (!v.background || index >= kPositions.size()) return;
  change_look(v, cx, [&] { v.background->align = project::BackgroundAlign(index); });
}

void pick_wallpaper_pack(ShotAnnotateView& v, std::uint8_t pack, AnnotateContext& cx) {
  if (!v.background) return;
  change_look(v, cx, [&] { default_background_fill(*v.background, pack); });
}

void apply_mesh_gradient(ShotAnnotateView& v, std::size_t index, AnnotateContext& cx) {
  if (!v.background) return;
  change_look(v, cx, [&] { project::apply_gradient_preset(*v.background, index); });
}

void apply_background_image(ShotAnnotateView& v, const fs::path& file, AnnotateContext& cx) {
  if (!v.background) return;
  cx.spawn([file](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return chosen_image_task(std::move(self), std::move(async), file);
    }).detach();
}

void choose_background_image(ShotAnnotateView&, AnnotateContext& cx) {
  gui::OpenDialogOptions options;
  options.title = manager::t("editor-choose-image");
  options.filters = {{manager::t("editor-image"),
                      {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.gif", "*.bmp", "*.tif", "*.tiff", "*.heic", "*.heif"}}};
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity()](std::optional<std::vector<fs::path>> paths, gui::App& app) {
        if (!paths || paths->empty()) return;
        (void)self.update(app, [path = paths->front()](ShotAnnotateView& v, AnnotateContext& c) {
          apply_background_image(v, path, c);
        });
      });
}

}  // namespace background

void ShotAnnotateView::pick_background_fill(std::uint8_t fill, gui::Context<ShotAnnotateView>& cx) {
  const float corner = canvas_corner(*this);
  background::change_look(*this, cx, [&] {
    if (fill > 5) {
      canvas_radius = corner;
      background.reset();
      return;
    }
    const auto kind = BackgroundFill(fill);
    if (!background) background = fresh_background(kind);
    background->fill = kind;
    if (corner > 0 && background->canvas_radius <= 0) background->canvas_radius = corner;
    if (kind == BackgroundFill::gradient && !background->gradient_id) project::apply_gradient_preset(*background, 0);
    if (kind == BackgroundFill::wallpaper && !background->wallpaper_key && !background->wallpaper_random)
      default_background_fill(*background, std::uint8_t(background->wallpaper_pack));
  });
}

void ShotAnnotateView::set_background_color_text(std::uint8_t slot, const std::string& hex,
                                                 gui::Context<ShotAnnotateView>& cx) {
  if (!background) return;
  background::change_look(*this, cx, [&] {
    (slot == 0 ? background->color : background->color2) = hex;
    background->gradient_id.reset();
  });
}

void ShotAnnotateView::set_gradient_kind(GradientSpread spread, gui::Context<ShotAnnotateView>& cx) {
  if (!background) return;
  background::change_look(*this, cx, [&] {
    if (!background->custom_gradient)
      background->custom_gradient = CustomGradient::from_pair(background->color, background->color2);
    background->custom_gradient->spread =
        spread == GradientSpread::Radial ? project::GradientSpread::radial : project::GradientSpread::linear;
    std::tie(background->color, background->color2) = CustomGradient::sync_ends(background->custom_gradient->stops);
    background->gradient_id.reset();
    bg_bake.reset();
  });
}

void ShotAnnotateView::drag_background_slider(BgSliderKind kind, float x, gui::Context<ShotAnnotateView>& cx) {
  if (kind == BgSliderKind::None) return;
  bg_slider_drag = kind;
  float left = 0, width = 1;
  if (const TrackCell cell = background::bg_slider_cell(*this, kind)) {
    std::lock_guard lock(cell->mutex);
    left = cell->left;
    width = cell->width;
  }
  const float value = background::bg_slider_value(kind, (x - left) / std::max(width, 1.0f));
  float* target = nullptr;
  if (kind == BgSliderKind::CanvasCorners) target = background ? &background->canvas_radius : &canvas_radius;
  else if (background)
    target = kind == BgSliderKind::Padding ? &background->padding
             : kind == BgSliderKind::CornerRadius ? &background->radius
                                                  : &background->shadow;
  if (!target || std::fabs(*target - value) <= kUnchanged) return;
  background::begin_look_drag(*this);
  *target = value;
  compose_dirty = true;
  cx.notify();
}

void ShotAnnotateView::save_background_preset(gui::Context<ShotAnnotateView>& cx) {
  std::string name(trim(preset_name_input));
  if (name.empty()) name = background_label();
  if (watermark_editing) commit_watermark_text(cx);
  auto created = shot_bg_preset::create_preset(name, background, out_size, watermark_settings(), transform,
                                               canvas_corner(*this), three_d);
  if (!created) {
    toast_message = manager::t("shot-bg-preset-save-failed");
    cx.notify();
    return;
  }
  active_preset_id = created->id;
  preset_name_input = created->name;
  reload_background_presets();
  remember_background();
  if (preset_menu_open) {
    background::close_preset_menu(*this);
    preset_name_marked.reset();
  }
  cx.notify();
}

void ShotAnnotateView::reload_background_presets() {
  bg_presets = shot_bg_preset::list_presets();
  bg_preset_index = shot_bg_preset::load_index();
  default_bg_preset_id = bg_preset_index.default_id;
}

void ShotAnnotateView::remember_background() const {
  screenshot::ShotBgLast last;
  last.preset_id = active_preset_id;
  last.bg = background;
  // A background carries its own corner.
  last.canvas_radius = background ? 0 : canvas_radius;
  last.out_size = out_size;
  last.watermark = watermark_settings();
  last.transform = transform;
  last.three_d = three_d;
  shot_bg_preset::remember_opening(last);
}

}  // namespace pivra::shot_annotate
