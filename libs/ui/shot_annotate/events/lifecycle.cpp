// How the window ends: Close (Ctrl+W, the file menu) hides it at once,
// copies the annotated shot when the settings ask for it, and closes it;
// the release of the view (whatever closed it) unregisters the window and
// copies the shot when Close did not decide already. A plain shot (nothing
// drawn, placed, watermarked, rounded or posed) is never copied.

#include <chrono>

#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "ui/shot_annotate/events/lifecycle.h"
#include "ui/shot_annotate/ops/ops.h"
#include "ui/x11_win/dialogs.h"

namespace pivra::shot_annotate {

namespace {

using namespace std::chrono_literals;

// The flattened PNG on the clipboard with the "copied" toast; nothing when
// flattening failed. Then, for Close, the window goes.
gui::Task<void> copy_on_close_task(gui::AsyncApp async, FlattenInput input, StateHandle app,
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

bool copy_on_close_set(const ShotAnnotateView& v, gui::App& app) {
  return ops::settings_copy(v, app).screenshot.auto_copy_on_annotate_close;
}

}  // namespace

bool annotate_is_plain(const ShotAnnotateView& v, bool count_transform) {
  const float radius = v.background ? v.background->canvas_radius : v.canvas_radius;
  const bool plain = v.doc.layers().empty() && v.image_overlays.empty() && !v.watermark && radius < 0.5f && !v.three_d;
  return plain && !(count_transform && v.transform.changes_image());
}

bool ShotAnnotateView::has_edits() const { return !annotate_is_plain(*this, true); }

void ShotAnnotateView::close_and_bake(gui::Window& window, gui::Context<ShotAnnotateView>& cx) {
  // A save waiting in its panel would be lost without a word: ask first.
  if (save_panel_open && !closing) {
    if (asking_before_close) return;
    asking_before_close = true;
    gui::ConfirmOptions question{manager::t("shot-annotate-title"), manager::t("shot-annotate-close-drop-save"),
                                 manager::t("shot-annotate-close-anyway"), manager::t("shot-annotate-keep-editing")};
    gui::file_dialogs(cx.app()).confirm(question, [self = cx.weak_entity()](bool drop, gui::App& a) {
      (void)self.update(a, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& c) {
        v.asking_before_close = false;
        if (drop) {
          // The save was under way: nothing is copied.
          v.closing = true;
          v.finish_close(c);
        }
      });
    });
    return;
  }
  x11_win::hide_native_window(window);
  finish_close(cx);
}

void ShotAnnotateView::finish_close(gui::Context<ShotAnnotateView>& cx) {
  // Busy: the window closes soon and its release decides about the copy.
  if (busy) {
    schedule_window_close(cx);
    return;
  }
  const bool copy = !closing && copy_on_close_set(*this, cx.app()) && !annotate_is_plain(*this, false);
  closing = true;
  if (!copy) {
    schedule_window_close(cx);
    return;
  }
  busy = true;
  cx.app()
      .foreground()
      .spawn(copy_on_close_task(cx.app().to_async(), flatten_input(), app_state, serial))
      .detach();
}

void ShotAnnotateView::schedule_window_close(gui::Context<ShotAnnotateView>& cx) {
  cx.app().foreground().spawn([](StateHandle s, std::uint64_t n, gui::AsyncApp async) -> gui::Task<void> {
      // Twice: the second finds it closed unless the first found the view busy.
      for (auto wait : {32ms, 120ms}) {
        auto pause = gui::sleep_for(wait);
        co_await pause;
        if (!async.update([&](gui::App& a) { windows::ops(a).close_shot_annotate_window(s, n, 2, a); })) co_return;
      }
    }(app_state, serial, cx.app().to_async())).detach();
}

void ShotAnnotateView::on_release(gui::App& app) {
  // After the view is gone: the registry forgets the window.
  app.defer([s = app_state, n = serial](gui::App& a) { windows::ops(a).unregister_shot_annotate(s, n, a); });
  if (closing || !copy_on_close_set(*this, app) || annotate_is_plain(*this, true)) return;
  app.foreground().spawn(copy_on_close_task(app.to_async(), flatten_input(), app_state, std::nullopt)).detach();
}

}  // namespace pivra::shot_annotate
