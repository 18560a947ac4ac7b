// The window's other background work: reading the shot's text (the
// text-recognition window, or a toast when nothing was read), pinning the
// annotated shot (a pin opens, this window closes) and opening another image
// or package in a window of its own. Each takes an owned snapshot on the UI
// thread; a result for a window closed meanwhile is dropped. A pin keeps the
// annotation whole for its Edit.

#include <algorithm>

#include "base/diag.h"
#include "gui/dialogs.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/package/shot_package.h"
#include "recognize/vision_ocr.h"
#include "ui/shot_annotate/events/file_menu.h"
#include "ui/shot_annotate/events/recognize_pin_open.h"
#include "ui/shot_annotate/ops/ops.h"

namespace pivra::shot_annotate {

namespace {

using namespace std::chrono_literals;

// What recognition reads: the shot as the window holds it.
struct OcrSnapshot {
  state::ShotRecord shot;
  StateHandle app;
};

gui::Task<void> recognize_text_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, OcrSnapshot snap) {
  auto job = async.background().run([shot = state::clone_shot_record(snap.shot)] {
    const std::span<const std::uint8_t> pixels = shot.pixels ? std::span<const std::uint8_t>(*shot.pixels)
                                                             : std::span<const std::uint8_t>();
    return recognize::vision_ocr::recognize_layout(pixels, shot.width, shot.height);
  });
  auto layout = co_await job;
  (void)async.update([&](gui::App& a) {
    (void)self.update(a, [](ShotAnnotateView& v, AnnotateContext& cx) {
      v.busy = false;
      v.toast_message.reset();
      cx.notify();
    });
    std::optional<std::string> message;
    if (!layout) {
      diag::log("annotate ocr: " + layout.error().message());
      message = "shot-failed";
    } else if (layout->is_blank()) {
      message = "shot-ocr-empty";
    }
    if (message) windows::ops(a).open_shot_toast(snap.app, manager::t(*message), a);
    else windows::ops(a).open_shot_ocr(snap.app, std::move(snap.shot), *layout, a);
  });
}

// The flattened shot as a pin: its size in points kept (the pixel size over
// the shot's scale), the shot before its edits for the pin's "original" items.
state::ShotRecord pinned_record(const state::ShotRecord& shot, bgra::Image flat) {
  const double scale = shot.capture_rect.width > 0 ? std::max(double(shot.width) / shot.capture_rect.width, 1.0) : 1.0;
  state::ShotRecord pin;
  pin.mode = shot.mode;
  pin.capture_rect = {shot.capture_rect.x, shot.capture_rect.y, flat.width / scale, flat.height / scale};
  pin.width = flat.width;
  pin.height = flat.height;
  pin.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(flat.pixels));
  pin.baked = true;
  pin.uncomposed = std::make_shared<const state::ShotRecord>(state::clone_shot_record(shot));
  return pin;
}

// The annotation a pin keeps for its Edit: the window's canvas as the shot
// and everything on it, reopened as a package is.
struct PinnedDocument {
  state::ShotRecord shot;
  shot_package::ShotPackageInput content;
};

PinnedDocument pinned_document(const ShotAnnotateView& v) {
  PinnedDocument d{state::clone_shot_record(v.shot), v.package_input()};
  if (d.content.base.width && d.content.base.height) {
    d.shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(d.content.base.pixels);
    d.shot.width = d.content.base.width;
    d.shot.height = d.content.base.height;
  }
  d.shot.baked = false;
  d.shot.uncomposed.reset();
  return d;
}

gui::Task<void> pin_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, FlattenInput input,
                         state::ShotRecord shot, std::shared_ptr<const PinnedDocument> document, StateHandle app,
                         std::uint64_t serial) {
  auto job = async.background().run([input = std::move(input)] { return ShotAnnotateView::compose_flattened_image(input); });
  std::optional<bgra::Image> flat = co_await job;
  bool alive = false;
  (void)async.update([&](gui::App& a) {
    alive = self.update(a, [&](ShotAnnotateView& v, AnnotateContext& cx) {
                  v.busy = false;
                  // The pin carries the edits: the release copies nothing more.
                  if (flat) v.closing = true;
                  cx.notify();
                }).has_value();
    if (!alive) return;
    if (!flat) {
      windows::ops(a).open_shot_toast(app, manager::t("shot-failed"), a);
      return;
    }
    // Edit on the pin reopens the annotation, its layers still apart.
    auto reopen = [app, document](gui::App& b) {
      windows::ops(b).open_shot_annotate_document(app, state::clone_shot_record(document->shot),
                                                  shot_package::held_shot_package(document->content), b);
    };
    windows::ops(a).open_shot_pin_of_annotation(app, pinned_record(shot, std::move(*flat)), std::move(reopen), a);
    windows::ops(a).close_shot_annotate_window(app, serial, 2, a);
  });
  if (!alive || !flat) co_return;
  // Asked once more, should the window have been busy the first time.
  auto pause = gui::sleep_for(120ms);
  co_await pause;
  (void)async.update([&](gui::App& a) { windows::ops(a).close_shot_annotate_window(app, serial, 2, a); });
}

}  // namespace

void on_recognize_text(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.busy) return;
  v.busy = true;
  v.toast_message = manager::t("shot-annotate-working");
  cx.notify();
  cx.spawn([snap = OcrSnapshot{state::clone_shot_record(v.shot), v.app_state}](gui::WeakEntity<ShotAnnotateView> self,
                                                                                gui::AsyncApp async) {
      return recognize_text_task(std::move(self), std::move(async), snap);
    }).detach();
}

void pin_annotated(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.busy) return;
  commit_for_snapshot(v, cx);
  v.busy = true;
  cx.spawn([input = v.flatten_input(), shot = state::clone_shot_record(v.shot),
            document = std::make_shared<const PinnedDocument>(pinned_document(v)), app = v.app_state,
            serial = v.serial](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return pin_task(std::move(self), std::move(async), input, shot, document, app, serial);
    }).detach();
  cx.notify();
}

void ShotAnnotateView::prompt_open(gui::Context<ShotAnnotateView>& cx) {
  ops::commit_pending_edits(*this, cx);
  gui::OpenDialogOptions options;
  options.title = manager::t("shot-open");
  options.directory = default_save_dir(ops::settings_copy(*this, cx.app()));
  // The window layer loads it off the UI thread and opens a window of its
  // own ("shot-failed" when it does not read); this one stays as it is. A
  // package's name is never read as an image.
  gui::file_dialogs(cx.app()).open_files(options, [s = app_state](std::optional<std::vector<std::filesystem::path>> paths,
                                                                  gui::App& a) {
    if (!paths || paths->empty()) return;
    const std::filesystem::path& path = paths->front();
    windows::ops(a).open_shot_file(s, shot_package::is_shot_package_path(path) ? windows::ShotFileUse::Package
                                                                               : windows::ShotFileUse::Annotate,
                                   path, a);
  });
}

}  // namespace pivra::shot_annotate
