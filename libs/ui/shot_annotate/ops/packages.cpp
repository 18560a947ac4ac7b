// Screenshot packages: Save writes the whole annotation (captures, layers,
// background, watermark, turn, 3D pose, image overlays) as a ".qorm" file
// and enters it in the screenshot history, asking for a path the first
// time; a reopened package replaces the document of the window that the
// window layer opened for it.

#include <algorithm>
#include <chrono>

#include "base/diag.h"
#include "gui/dialogs.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/pipeline.h"
#include "render/shot/background.h"
#include "ui/shot_annotate/ops/ops.h"

namespace pivra::shot_annotate {

namespace {

gui::Task<void> package_write_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, PackageSave save) {
  auto job = async.background().run([save = std::move(save)] { return ShotAnnotateView::write_package_job(save); });
  std::optional<std::filesystem::path> written = co_await job;
  // A window closed meanwhile leaves the package written and recorded.
  (void)async.update([&](gui::App& a) {
    (void)self.update(a, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      v.busy = false;
      if (!written) {
        ops::show_status(v, "shot-failed", cx);
        return;
      }
      if (v.package_created_unix == 0)
        v.package_created_unix =
            std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count(),
                                   0);
      v.package_path = *written;
      ops::show_status(v, "shot-package-saved", cx);
    });
  });
}

}  // namespace

shot_package::ShotPackageInput ShotAnnotateView::package_input() const {
  shot_package::ShotPackageInput in;
  if (canvas_image) in.base = *canvas_image;
  in.device_pixel_ratio = std::max(double(in.base.width) / std::max(shot.capture_rect.width, 1.0), 1.0);
  in.created_at = std::uint64_t(std::max<std::int64_t>(package_created_unix, 0));
  in.mode = shot.mode;
  in.capture_rect = shot.capture_rect;
  in.background = background;
  in.out_size = out_size;
  in.canvas_radius = background ? background->canvas_radius : canvas_radius;
  in.scene_3d = three_d;
  in.transform = transform;
  in.watermark = watermark;
  in.step_start = doc.step_start;
  in.step_format = doc.step_format;
  in.layers = doc.layers();
  in.captures = captures;
  in.overlays = image_overlays;
  in.compare_mode = flash_on;
  in.flash_ms = flash_interval_ms;
  return in;
}

std::optional<std::filesystem::path> ShotAnnotateView::write_package_job(const PackageSave& save) {
  auto written = shot_package::save_shot_package(save.path, save.content);
  if (!written) {
    diag::log("annotate package: " + written.error());
    return std::nullopt;
  }
  // Only a package the history knows counts as saved.
  auto recorded = screenshot::ScreenshotPipeline::record_saved(*written, save.width, save.height, save.mode,
                                                               save.capture_rect, save.settings);
  if (!recorded) {
    diag::log("annotate package: " + recorded.error().message());
    return std::nullopt;
  }
  return *written;
}

void ShotAnnotateView::save_shot_package(gui::Context<ShotAnnotateView>& cx) {
  if (busy) return;
  ops::commit_pending_edits(*this, cx);
  if (package_path) {
    spawn_package_save(*package_path, cx);
    return;
  }
  busy = true;
  const std::filesystem::path folder = default_save_dir(ops::settings_copy(*this, cx.app()));
  (void)ops::make_folder(folder);
  std::string name;
  if (shot.path) {
    const std::string stem = shot.path->stem().string();
    name = (stem.empty() ? std::string("screenshot") : stem) + "." + std::string(shot_package::kPackageExtension);
  } else {
    name = shot_package::next_qorm_path(folder).filename().string();
    if (name.empty()) name = "screenshot." + std::string(shot_package::kPackageExtension);
  }
  ops::ask_save_path(*this, cx, manager::t("shot-save"), folder, name, &ShotAnnotateView::finish_package_prompt);
}

void ShotAnnotateView::finish_package_prompt(std::optional<std::filesystem::path> chosen,
                                             gui::Context<ShotAnnotateView>& cx) {
  busy = save_panel_open = false;
  if (chosen && !chosen->empty()) {
    // "shot.png" is written as "shot.qorm"; "x.ANNOT" and "x.Qorm" as typed.
    if (!shot_package::is_shot_package_path(*chosen)) chosen->replace_extension(shot_package::kPackageExtension);
    spawn_package_save(std::move(*chosen), cx);
  }
  cx.notify();
}

void ShotAnnotateView::spawn_package_save(std::filesystem::path path, gui::Context<ShotAnnotateView>& cx) {
  busy = true;
  PackageSave save;
  save.content = package_input();
  save.path = std::move(path);
  save.width = save.content.base.width;
  save.height = save.content.base.height;
  save.mode = shot.mode;
  save.capture_rect = shot.capture_rect;
  save.settings = ops::settings_copy(*this, cx.app());
  cx.spawn([save = std::move(save)](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return package_write_task(std::move(self), std::move(async), save);
    }).detach();
  cx.notify();
}

void ShotAnnotateView::apply_loaded_document(shot_package::LoadedShotPackage package,
                                             gui::Context<ShotAnnotateView>& cx) {
  const screenshot::ShotPackageProject& p = package.project;
  doc = AnnotateDoc();
  doc.replace_layers(p.elements);
  doc.step_start = std::max(p.step_start, 1u);
  doc.step_format = p.step_format;
  loaded_doc = doc;
  background = p.background.style;
  out_size = p.background.out_size;
  canvas_radius = p.background.canvas_radius;
  watermark = p.watermark;
  transform = p.transform;
  three_d = p.scene_3d;
  active_preset_id.reset();
  package_created_unix = std::int64_t(p.meta.created_at);
  out_size_class = shot_background::out_size_class(out_size);
  if (out_size_class == 5) out_size_class = 0;
  // One capture covering the canvas stands in for a package without any.
  if (!package.captures.empty()) {
    captures = std::move(package.captures);
  } else if (captures.empty() && canvas_image && canvas_image->width) {
    captures.push_back(CanvasCapture{std::make_shared<const std::vector<std::uint8_t>>(canvas_image->pixels),
                                     shot.capture_rect, 1, std::max(canvas_size.first, 1u),
                                     std::max(canvas_size.second, 1u)});
  }
  loaded_captures = captures;
  image_overlays = std::move(package.overlays);
  flash_on = p.overlay_compare.mode;
  flash_interval_ms = std::clamp<std::uint32_t>(p.overlay_compare.flash_ms, 200, 1000);
  export_gif_delay_ms = flash_interval_ms;
  selected_capture.reset();
  selected_overlay.reset();
  bg_bake.reset();
  bg_bake_key.clear();
  compose_image_rect.reset();
  flash_overlay_shown = true;
  ++flash_generation;
  compose_dirty = true;
  cx.notify();
}

}  // namespace pivra::shot_annotate
