// The flattened result and where it goes: the image at full canvas
// resolution with its image overlays, layers, turn, watermark, background
// and 3D pose; copied to the clipboard, or exported through the save panel
// as PNG, WebP, JPEG or GIF and entered in the screenshot history.

#include <algorithm>
#include <array>
#include <cmath>
#include <sys/stat.h>

#include "base/diag.h"
#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/annotation/edit_geometry.h"
#include "model/screenshot/image.h"
#include "model/screenshot/naming.h"
#include "model/screenshot/pipeline.h"
#include "render/annotate/annotate.h"
#include "render/shot/background.h"
#include "render/shot/image_overlay.h"
#include "ui/shot_annotate/ops/ops.h"

namespace pivra::shot_annotate {

namespace {

using settings::ShotExportFormat;

// Corners cut at the radius in effect, which grows with frames above 1600 px.
void cut_corners(bgra::Image& image, float radius) {
  if (radius < 0.5f) return;
  const float scale = std::max(float(std::max(image.width, image.height)) / 1600.0f, 1.0f);
  shot_background::round_mask_corners(image.pixels, image.width, image.height, std::min(radius, 48.0f) * scale);
}

std::string_view extension_of(ShotExportFormat f) {
  switch (f) {
    case ShotExportFormat::webp: return "webp";
    case ShotExportFormat::jpeg: return "jpg";
    case ShotExportFormat::gif: return "gif";
    case ShotExportFormat::png: break;
  }
  return "png";
}

gui::Task<void> copy_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, FlattenInput input,
                          StateHandle app) {
  auto job = async.background().run([input = std::move(input)] { return ShotAnnotateView::flatten_png_job(input); });
  std::optional<std::string> png = co_await job;
  (void)async.update([&](gui::App& a) {
    const bool ok = png.has_value();
    if (png) gui::write_clipboard({gui::ClipboardEntry::png(std::move(*png))});
    (void)self.update(a, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      v.busy = false;
      if (!ok) ops::show_status(v, "shot-failed", cx);
      cx.notify();
    });
    windows::ops(a).open_shot_toast(app, manager::t(ok ? "shot-copied" : "shot-failed"), a);
  });
}

gui::Task<void> export_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, ExportRequest request) {
  auto job = async.background().run([request = std::move(request)] { return ShotAnnotateView::export_job(request); });
  std::optional<std::filesystem::path> written = co_await job;
  (void)async.update([&](gui::App& a) {
    (void)self.update(a, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      v.busy = false;
      if (written) v.shot.path = *written;
      ops::show_status(v, written ? "shot-exported" : "shot-failed", cx);
    });
  });
}

}  // namespace

namespace ops {

std::uint8_t snap_scale_pct(int pct) {
  static constexpr std::array<int, 4> kSteps{25, 50, 75, 100};
  const int p = std::clamp(pct, 25, 100);
  return std::uint8_t(*std::ranges::min_element(kSteps, {}, [&](int s) { return std::abs(s - p); }));
}
std::uint8_t clamp_quality(int q) { return std::uint8_t(std::clamp(q, 40, 100)); }
std::uint32_t clamp_delay(std::uint32_t ms) { return std::clamp<std::uint32_t>(ms, 200, 1000); }

// The chosen file with the format's extension when its own names no format.
std::filesystem::path with_format_extension(std::filesystem::path path, ShotExportFormat format) {
  if (!settings::shot_export_format_from_path(path)) path.replace_extension(extension_of(format));
  return path;
}

}  // namespace ops

std::optional<bgra::Image> ShotAnnotateView::compose_flattened_image(const FlattenInput& in) {
  if (!in.pixels || !in.width || !in.height || in.pixels->size() < std::size_t(in.width) * in.height * 4)
    return std::nullopt;
  const std::uint32_t w = in.width, h = in.height;
  // The layers and overlays were laid out on the window's canvas: their
  // strokes and text grow with the full-size pixels.
  const float canvas_w = float(in.layer_canvas.first ? in.layer_canvas.first : w);
  const float canvas_h = float(in.layer_canvas.second ? in.layer_canvas.second : h);
  std::vector<std::uint8_t> shot(in.pixels->begin(), in.pixels->begin() + std::ptrdiff_t(std::size_t(w) * h * 4));
  if (!in.image_overlays.empty())
    shot_image_overlay::composite_image_overlays(shot, w, h, in.image_overlays, in.overlays_hidden,
                                                 in.overlays_opaque, float(w) / canvas_w);
  annotate::SpotlightCache cache;

  if (in.background && !in.three_d) {
    // A flat background: the layers are drawn at the frame's resolution
    // over the composed picture rather than composed a second time.
    bgra::Image turned = finish_composition(shot, w, h, in.transform, in.watermark)
                             .value_or(bgra::Image{std::move(shot), w, h});
    auto composed = shot_background::compose_shot(turned.pixels, turned.width, turned.height, in.background,
                                                  in.out_size, std::nullopt);
    if (!composed) {
      diag::log("annotate flatten: " + composed.error());
      return std::nullopt;
    }
    bgra::Image frame{std::move(composed->pixels), composed->width, composed->height};
    if (!in.layers.empty()) {
      const auto& r = composed->shot_rect;
      const LayerList placed = remap_layers_to_canvas(in.layers, {r.x, r.y, r.width, r.height}, in.transform,
                                                      canvas_w, float(frame.width));
      frame.pixels = annotate::burn_in_scaled(frame.pixels, frame.width, frame.height, placed, cache,
                                              float(frame.width), float(frame.height), float(frame.width));
    }
    cut_corners(frame, std::max(in.canvas_radius, 0.0f));
    return frame;
  }

  if (!in.layers.empty()) shot = annotate::burn_in_scaled(shot, w, h, in.layers, cache, canvas_w, canvas_h, float(w));
  bgra::Image image = finish_composition(shot, w, h, in.transform, in.watermark).value_or(bgra::Image{std::move(shot), w, h});
  if (!in.three_d) {
    cut_corners(image, in.canvas_radius);
    return image;
  }
  // The layers tilt with the shot: they were burned in before the pose.
  auto composed = shot_background::compose_shot(image.pixels, image.width, image.height, in.background, in.out_size,
                                                in.three_d);
  if (!composed) {
    diag::log("annotate flatten: " + composed.error());
    return std::nullopt;
  }
  return bgra::Image{std::move(composed->pixels), composed->width, composed->height};
}

std::optional<std::string> ShotAnnotateView::flatten_png_job(const FlattenInput& input) {
  auto flat = compose_flattened_image(input);
  if (!flat) return std::nullopt;
  return encode_png_bytes(flat->pixels, flat->width, flat->height);
}

std::optional<std::filesystem::path> ShotAnnotateView::export_job(const ExportRequest& r) {
  const std::filesystem::path path = ops::with_format_extension(r.path, r.format);
  const float scale = std::clamp(r.scale, 0.05f, 1.0f);
  std::uint32_t written_w = 0, written_h = 0;
  if (r.compare_gif) {
    FlattenInput without = r.input, with = r.input;
    without.overlays_hidden = true;
    with.overlays_opaque = true;
    auto a = compose_flattened_image(without), b = compose_flattened_image(with);
    if (!a || !b) return std::nullopt;
    const auto sa = screenshot::scale_bgra(a->pixels, a->width, a->height, scale);
    const auto sb = screenshot::scale_bgra(b->pixels, b->width, b->height, scale);
    const std::array<screenshot::BgraFrame, 2> frames{screenshot::BgraFrame{sa.pixels, sa.width, sa.height},
                                                      screenshot::BgraFrame{sb.pixels, sb.width, sb.height}};
    if (auto gif = screenshot::encode_compare_gif(path, frames, ops::clamp_delay(r.gif_delay_ms)); !gif) {
      diag::log("annotate export: " + gif.error());
      return std::nullopt;
    }
    written_w = sa.width;
    written_h = sa.height;
  } else {
    auto flat = compose_flattened_image(r.input);
    if (!flat) return std::nullopt;
    const auto scaled = screenshot::scale_bgra(flat->pixels, flat->width, flat->height, scale);
    if (auto saved = screenshot::save_image(path, scaled.pixels, scaled.width, scaled.height, r.format,
                                            ops::clamp_quality(r.jpeg_quality));
        !saved) {
      diag::log("annotate export: " + saved.error().message());
      return std::nullopt;
    }
    written_w = scaled.width;
    written_h = scaled.height;
  }
  auto recorded = screenshot::ScreenshotPipeline::record_saved(path, written_w, written_h, r.mode, r.capture_rect,
                                                               r.settings);
  if (!recorded) {
    diag::log("annotate export: " + recorded.error().message());
    return std::nullopt;
  }
  return path;
}

void ShotAnnotateView::copy_or_open_export(bool open_dialog, gui::Context<ShotAnnotateView>& cx) {
  if (busy) return;
  ops::commit_pending_edits(*this, cx);
  open_popover = 9;
  preset_menu_open = preset_submenu_open = preset_default_list_open = preset_name_editing = false;
  const settings::Settings settings = ops::settings_copy(*this, cx.app());
  const auto& s = settings.screenshot;
  if (open_dialog) {
    export_format = std::uint8_t(s.annotate_export_format);
    if (s.annotate_export_format == ShotExportFormat::gif && image_overlays.empty())
      export_format = std::uint8_t(ShotExportFormat::png);
    export_scaled = s.annotate_export_scaled;
    export_scale_pct = ops::snap_scale_pct(s.annotate_export_scale_pct);
    export_jpeg_quality = ops::clamp_quality(s.annotate_export_jpeg_quality);
    export_gif_delay_ms = ops::clamp_delay(image_overlays.empty() ? s.annotate_export_gif_delay_ms
                                                                          : flash_interval_ms);
    export_dialog_open = true;
    cx.notify();
    return;
  }
  busy = true;
  ops::change_settings(*this, cx, [](settings::Settings& st) {
    st.screenshot.annotate_done_action = settings::AnnotateDoneAction::copy;
  });
  cx.spawn([input = flatten_input(), app = app_state](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return copy_task(std::move(self), std::move(async), input, app);
    }).detach();
  cx.notify();
}

void ShotAnnotateView::run_export(gui::Context<ShotAnnotateView>& cx) {
  export_dialog_open = false;
  if (busy) {
    cx.notify();
    return;
  }
  export_scale_pct = ops::snap_scale_pct(export_scale_pct);
  export_jpeg_quality = ops::clamp_quality(export_jpeg_quality);
  export_gif_delay_ms = ops::clamp_delay(export_gif_delay_ms);
  const auto format = static_cast<ShotExportFormat>(std::min<std::uint8_t>(export_format, 3));
  ops::change_settings(*this, cx, [&](settings::Settings& st) {
    st.screenshot.annotate_export_format = format;
    st.screenshot.annotate_export_scaled = export_scaled;
    st.screenshot.annotate_export_scale_pct = export_scale_pct;
    st.screenshot.annotate_export_jpeg_quality = export_jpeg_quality;
    st.screenshot.annotate_export_gif_delay_ms = export_gif_delay_ms;
  });
  busy = true;
  open_popover = 9;
  const std::filesystem::path folder = default_save_dir(ops::settings_copy(*this, cx.app()));
  (void)ops::make_folder(folder);
  const std::filesystem::path proposed = ops::proposed_export_path(*this, folder, extension_of(format));
  ops::ask_save_path(*this, cx, manager::t("shot-export"), proposed.parent_path(), proposed.filename().string(),
                     &ShotAnnotateView::finish_export_prompt);
}

void ShotAnnotateView::finish_export_prompt(std::optional<std::filesystem::path> chosen,
                                            gui::Context<ShotAnnotateView>& cx) {
  busy = save_panel_open = false;
  if (!chosen || chosen->empty()) {
    cx.notify();
    return;
  }
  ExportRequest r;
  r.format = settings::shot_export_format_from_path(*chosen)
                 .value_or(static_cast<ShotExportFormat>(std::min<std::uint8_t>(export_format, 3)));
  r.path = std::move(*chosen);
  r.scale = export_scaled ? float(ops::snap_scale_pct(export_scale_pct)) / 100.0f : 1.0f;
  r.jpeg_quality = ops::clamp_quality(export_jpeg_quality);
  r.gif_delay_ms = ops::clamp_delay(export_gif_delay_ms);
  r.compare_gif = r.format == ShotExportFormat::gif && !image_overlays.empty();
  ops::change_settings(*this, cx, [&](settings::Settings& st) {
    st.screenshot.annotate_done_action = settings::AnnotateDoneAction::export_file;
    st.screenshot.annotate_export_format = r.format;
    st.screenshot.annotate_export_gif_delay_ms = r.gif_delay_ms;
  });
  r.input = flatten_input();
  r.mode = shot.mode;
  if (!background && !three_d) r.capture_rect = shot.capture_rect;
  r.settings = ops::settings_copy(*this, cx.app());
  busy = true;
  cx.spawn([r = std::move(r)](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return export_task(std::move(self), std::move(async), r);
    }).detach();
  cx.notify();
}

}  // namespace pivra::shot_annotate
