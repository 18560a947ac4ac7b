// Construction, the picker's window and its keys.

#include <cmath>

#include "gui/task.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/native.h"

namespace pivra::shot_picker {

namespace {

using namespace std::chrono_literals;

// How long a finished picker stays hidden before the pickers close.
constexpr std::chrono::milliseconds kCloseDelay{32};

void order_out(gui::Window& window) {
  x11_win::hide_native_window(window);
  if (const std::uint32_t id = x11_win::native_window(window)) x11_win::set_input_transparent(id);
}

gui::Task<void> close_pickers_later(gui::AsyncApp async, StateHandle s) {
  auto wait = gui::sleep_for(kCloseDelay);
  co_await wait;
  (void)async.update([&](gui::App& app) { windows::ops(app).close_shot_pickers(s, app); });
}

}  // namespace

PickerFlags& picker_flags() {
  static PickerFlags flags;
  return flags;
}

PickerAnnotateState reset_annotate_state() { return PickerAnnotateState{}; }

ShotAreaPickerView::ShotAreaPickerView(StateHandle app, PickerPurpose mode, std::uint32_t display,
                                       PendingArea pending, std::optional<x11_win::FrozenScreen> still,
                                       gui::Point origin, gui::Context<ShotAreaPickerView>&)
    : app_state(std::move(app)), purpose(mode), display_index(display), display_origin(origin), pending_area(pending) {
  if (still && still->usable()) {
    frozen_bgra = still->bgra;
    frozen_scale = still->scale;
    frozen_width = still->width;
    frozen_height = still->height;
    frozen_image = still->image;
    display_size = {float(still->rect.width), float(still->rect.height)};
    frozen = std::move(still);
  }
}

bool ShotAreaPickerView::is_idle() const {
  return purpose == PickerPurpose::Area && annotate.armed && !fixed_editor && !region && !scroll_locked &&
         !capturing && !fixed_manager_open;
}

bool ShotAreaPickerView::is_annotating() const {
  return annotate.armed && !fixed_editor && !region && purpose == PickerPurpose::Area && !scroll_locked &&
         !capturing && !fixed_manager_open;
}

void ShotAreaPickerView::set_capturing(bool on, gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  capturing = on;
  if (on) {
    // The overlay shows the live screen from now on, and lets the pointer through.
    frozen_image.reset();
    if (const std::uint32_t id = x11_win::native_window(window)) x11_win::set_input_transparent(id);
  } else if (const std::uint32_t id = x11_win::native_window(window)) {
    x11_win::set_input_hole(id, std::nullopt);
  }
  cx.notify();
}

void ShotAreaPickerView::apply_window_frame(gui::Window&) {
  if (!frame_dirty) return;
  frame_dirty = false;
  picker_flags().input_suspended.store(false, std::memory_order_release);
}

void ShotAreaPickerView::refresh_window_frame(gui::Window& window) {
  apply_window_frame(window);
  hidden = true;
  order_out(window);
}

void ShotAreaPickerView::hide_window(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  refresh_window_frame(window);
  cx.notify();
}

void ShotAreaPickerView::close_picker(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  annotate = reset_annotate_state();
  hide_window(window, cx);
  cx.app().foreground().spawn(close_pickers_later(cx.app().to_async(), app_state)).detach();
}

void ShotAreaPickerView::dismiss(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) { close_picker(window, cx); }

bool ShotAreaPickerView::on_escape(gui::Window&, gui::Context<ShotAreaPickerView>&) {
  // Only a region recording takes Escape for itself; none runs before region_record.cpp.
  return false;
}

void ShotAreaPickerView::handle_edit_key(EditKey key, bool shift, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
  const float step = shift ? 1 : 8;
  gui::Point by;
  switch (key) {
    case EditKey::Left: by = {-step, 0}; break;
    case EditKey::Right: by = {step, 0}; break;
    case EditKey::Up: by = {0, -step}; break;
    case EditKey::Down: by = {0, step}; break;
    default: return;  // deletion and Tab act on the annotation and the colour readout
  }
  if (!(dragging || selection_ready) || !anchor || !current || active_edge != SelectionEdge::None) return;
  anchor = gui::Point{anchor->x + by.x, anchor->y + by.y};
  current = gui::Point{current->x + by.x, current->y + by.y};
  cx.notify();
}

void ShotAreaPickerView::dispatch_dwell(DwellAction action, gui::Window&, gui::Context<ShotAreaPickerView>&) {
  // Without the panel shown, and on its other pages outside the set they take, the action is dropped.
  if (!dwell) return;
  if (dwell->page != 0 && (action > 22 || !((kDwellSubPageMask >> action) & 1))) return;
}

// ---------------------------------------------------------------- selection

std::optional<settings::CaptureArea> ShotAreaPickerView::selection_rect_px(gui::Size window_size) const {
  if (!anchor || !current) return std::nullopt;
  const float rx = (display_size.width > 0 ? display_size.width : window_size.width) / std::max(window_size.width, 1.0f);
  const float ry =
      (display_size.height > 0 ? display_size.height : window_size.height) / std::max(window_size.height, 1.0f);
  const float left = std::min(anchor->x, current->x), top = std::min(anchor->y, current->y);
  return settings::CaptureArea{std::int32_t(std::lround(display_origin.x + left * rx)),
                               std::int32_t(std::lround(display_origin.y + top * ry)),
                               std::uint32_t(std::lround(std::fabs(anchor->x - current->x) * rx)),
                               std::uint32_t(std::lround(std::fabs(anchor->y - current->y) * ry))};
}

void ShotAreaPickerView::remember_selection_area(gui::Size window_size, gui::Context<ShotAreaPickerView>& cx) {
  const auto rect = selection_rect_px(window_size);
  if (!rect) return;
  (void)app_state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.settings.screenshot.last_area = *rect;
    st.persist_settings(scx);
  });
}

std::optional<state::FrozenImage> ShotAreaPickerView::crop_selection_bgra(gui::Size window_size) const {
  const auto rect = selection_rect_px(window_size);
  if (!rect || !frozen) return std::nullopt;
  auto still = frozen->crop(rect->x - display_origin.x, rect->y - display_origin.y, rect->width, rect->height);
  if (!still) return std::nullopt;
  return state::FrozenImage{std::make_shared<const std::vector<std::uint8_t>>(std::move(still->pixels)), still->width,
                            still->height};
}

void ShotAreaPickerView::confirm_selection(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  dragging = moving = edge_dragging = false;
  dwell.reset();
  active_edge = SelectionEdge::None;
  const gui::Size size = window.viewport_size();
  const auto rect = selection_rect_px(size);
  if (!rect || rect->width < 8 || rect->height < 8) {
    anchor.reset();
    current.reset();
    selection_ready = false;
    fixed_editor.reset();
    cx.notify();
    return;
  }
  remember_selection_area(size, cx);
  std::optional<state::FrozenImage> crop;
  if (purpose == PickerPurpose::Scrolling) {
    scroll_locked = true;
  } else {
    crop = crop_selection_bgra(size);
    refresh_window_frame(window);
  }
  cx.notify();
  const capture::AreaSource area{rect->x, rect->y, rect->width, rect->height};
  cx.defer([s = app_state, mode = purpose, area, crop = std::move(crop)](gui::App& a) mutable {
    windows::ops(a).run_shot_pick(s, mode, area, std::move(crop), a);
  });
}

}  // namespace pivra::shot_picker
