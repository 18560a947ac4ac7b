// Appending a capture below the canvas: the window hides and hands over to
// the area picker; the picked area comes back through `append_capture`,
// placed at the left edge under the lowest capture with a 16-point gap.

#include <algorithm>
#include <cmath>

#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/shot_annotate/captures/captures.h"
#include "ui/x11_win/dialogs.h"

namespace pivra::shot_annotate {

namespace {

std::string limit_message() {
  return manager::t_with_size("shot-add-capture-limit", "n", captures::kMaxCaptures);
}

bool usable(const state::ShotRecord& s) {
  return s.pixels && s.width > 1 && s.height > 1 && s.pixels->size() >= std::size_t(s.width) * s.height * 4;
}

}  // namespace

void ShotAnnotateView::start_append_capture(gui::Window& window, gui::Context<ShotAnnotateView>& cx) {
  if (busy || export_dialog_open) return;
  if (captures.size() >= captures::kMaxCaptures) {
    toast_message = limit_message();
    cx.notify();
    return;
  }
  if (text_edit) commit_text_edit(cx);
  open_popover = std::uint8_t(OpenMenu::None);
  x11_win::hide_native_window(window);
  // The window names itself as the target of the next capture; the window
  // layer then runs the append pick for it.
  cx.defer([app = app_state, serial = serial](gui::App& a) {
    (void)app.update(a, [&](state::AppState& st, gui::Context<state::AppState>&) { st.append_target = serial; });
    windows::ops(a).open_shot_area_picker(app, windows::ShotPickerMode::AnnotateAppend, a);
  });
  cx.notify();
}

void ShotAnnotateView::append_capture(state::ShotRecord given, gui::Window&, gui::Context<ShotAnnotateView>& cx) {
  if (!usable(given)) {
    toast_message = manager::t("shot-failed");
    cx.notify();
    return;
  }
  if (captures.size() >= captures::kMaxCaptures) {
    toast_message = limit_message();
    cx.notify();
    return;
  }
  captures::ensure_placed_captures(*this);
  const CanvasCapture& first = captures.front();
  CanvasCapture added;
  added.image = given.pixels;
  added.capture_rect = given.capture_rect;
  std::uint32_t largest = 0;
  for (const CanvasCapture& c : captures) largest = std::max(largest, c.id);
  added.id = largest == UINT32_MAX ? largest : largest + 1;
  added.width = given.width;
  added.height = given.height;
  // Shown at the first capture's density, so both read at the same size.
  added.scale = first.effective_scale();
  const overlay::Point at = shot_canvas::append_below(captures, captures::append_gap_units(first));
  added.x = at[0];
  added.y = at[1];
  std::vector<CanvasCapture> grown = captures;
  grown.push_back(added);
  const overlay::Rect bounds = shot_canvas::captures_bounds(grown);
  if (std::max(std::ceil(bounds.h), 1.0f) > float(kMaxShotHeight)) {
    toast_message = manager::t("shot-add-capture-too-tall");
    cx.notify();
    return;
  }
  push_undo();
  captures = std::move(grown);
  selected_capture = captures.size() - 1;
  selected_layer.reset();
  multi_selection.clear();
  selected_overlay.reset();
  toast_message.reset();
  recomposite_captures(cx);
  zoom = 1;
  pan = {};
  pan_drag.reset();
  follow_zoom();
  cx.notify();
}

}  // namespace pivra::shot_annotate
