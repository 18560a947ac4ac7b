// The image with everything burned in, and the two commands that hand it
// on: Copy (the clipboard, then the window closes) and Save (a new file in
// the screenshot folder, the window stays).

#include "base/diag.h"
#include "gui/clipboard.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/pipeline.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

gui::Task<void> copy_task(gui::AsyncApp async, FlattenInput input, StateHandle app,
                          std::optional<std::uint64_t> close_serial) {
  auto job = async.background().run([input = std::move(input)] { return ShotAnnotateView::flatten_png_job(input); });
  std::optional<std::string> png = co_await job;
  (void)async.update([&](gui::App& a) {
    if (png) {
      gui::write_clipboard({gui::ClipboardEntry::png(std::move(*png))});
      windows::ops(a).open_shot_toast(app, manager::t("shot-copied"), a);
    }
    if (close_serial) windows::ops(a).close_shot_annotate_window(app, *close_serial, 2, a);
  });
}

gui::Task<void> save_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, FlattenInput input,
                          screenshot::ShotCaptureMode mode, capture::CaptureRect rect, settings::Settings snapshot,
                          StateHandle app) {
  auto job = async.background().run([input = std::move(input), mode, rect, snapshot = std::move(snapshot)] {
    std::optional<std::string> error;
    auto flat = ShotAnnotateView::compose_flattened_image(input);
    if (!flat) return std::optional<std::string>("nothing to save");
    auto saved = screenshot::ScreenshotPipeline::save(flat->pixels, flat->width, flat->height, mode, rect, snapshot);
    if (!saved) error = saved.error().message();
    return error;
  });
  std::optional<std::string> error = co_await job;
  (void)async.update([&](gui::App& a) {
    (void)self.update(a, [](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      v.busy = false;
      cx.notify();
    });
    if (error) diag::log("shot annotate save: err=" + *error);
    windows::ops(a).open_shot_toast(app, manager::t(error ? "shot-failed" : "shot-saved"), a);
  });
}

}  // namespace

FlattenInput ShotAnnotateView::flatten_input() const {
  FlattenInput in;
  if (canvas_image && !canvas_image->pixels.empty()) {
    in.pixels = std::make_shared<const std::vector<std::uint8_t>>(canvas_image->pixels);
    in.width = canvas_image->width;
    in.height = canvas_image->height;
  }
  in.layer_canvas = canvas_size;
  in.layers = doc.layers();
  in.background = background;
  in.watermark = watermark_settings();
  in.canvas_radius = background ? background->canvas_radius : canvas_radius;
  in.transform = transform;
  in.three_d = three_d;
  in.image_overlays = image_overlays;
  in.out_size = out_size;
  return in;
}

bool ShotAnnotateView::has_edits() const {
  const float radius = background ? background->canvas_radius : canvas_radius;
  return !doc.layers().empty() || !image_overlays.empty() || watermark || radius >= 0.5f ||
         transform.changes_image() || three_d;
}

void ShotAnnotateView::copy_in_background(FlattenInput input, StateHandle app, gui::App& a) {
  a.foreground().spawn(copy_task(a.to_async(), std::move(input), std::move(app), std::nullopt)).detach();
}

void ShotAnnotateView::copy_flattened(gui::Context<ShotAnnotateView>& cx) {
  if (busy) return;
  busy = true;
  closed_by_bake = true;  // the copy is this close's; the release copies nothing more
  cx.app().foreground().spawn(copy_task(cx.app().to_async(), flatten_input(), app_state, serial)).detach();
  cx.notify();
}

void ShotAnnotateView::save_flattened(gui::Context<ShotAnnotateView>& cx) {
  const state::AppState* st = app_state.read(cx);
  if (busy || !st) return;
  busy = true;
  cx.spawn([input = flatten_input(), mode = shot.mode, rect = shot.capture_rect, snapshot = st->settings,
            s = app_state](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return save_task(std::move(self), std::move(async), input, mode, rect, snapshot, s);
    }).detach();
  cx.notify();
}

}  // namespace pivra::shot_annotate
