#include "ui/shot_windows/window_picker_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/pickers/picker_common.h"
#include "ui/pickers/picker_system.h"
#include "ui/pickers/window_picker_view.h"
#include "ui/x11_win/dialogs.h"

namespace pivra::shot_windows {

using namespace std::chrono_literals;
using pickers::picker_system;

capture::AreaSource element_area(const capture::CaptureRect& frame) {
  auto at_least_2 = [](double v) { return std::uint32_t(std::max(std::lround(v), 2L)); };
  return {std::int32_t(std::lround(frame.x)), std::int32_t(std::lround(frame.y)), at_least_2(frame.width),
          at_least_2(frame.height)};
}

ElementStep accumulate_scroll(float& accum, float delta_y) {
  if (std::fabs(delta_y) < 0.3f) return ElementStep::None;
  if ((accum < 0) != (delta_y < 0) && accum != 0) accum = 0;
  accum += delta_y;
  if (std::fabs(accum) < 12) return ElementStep::None;
  const ElementStep step = accum <= 0 ? ElementStep::Child : ElementStep::Parent;
  accum = 0;
  return step;
}

namespace {

capture::AreaSource window_area(const WindowInfo& w) {
  return {std::int32_t(std::lround(w.x)), std::int32_t(std::lround(w.y)), w.width, w.height};
}

PickerTarget window_target(const WindowInfo& w) { return {capture::WindowSource{w.window_id}, window_area(w)}; }

std::string debug_source(const capture::CaptureSource& source) {
  if (const auto* w = std::get_if<capture::WindowSource>(&source)) return fmt::format("Window({})", w->window);
  if (const auto* a = std::get_if<capture::AreaSource>(&source))
    return fmt::format("Area {{ x: {}, y: {}, width: {}, height: {} }}", a->x, a->y, a->width, a->height);
  return "Other";
}

bool same_chain(const std::vector<capture::CaptureRect>& a, const std::vector<capture::CaptureRect>& b) {
  return a == b;
}

}  // namespace

ShotWindowPickerView::ShotWindowPickerView(StateHandle app, gui::Point display_origin,
                                           gui::Context<ShotWindowPickerView>& cx)
    : windows(picker_system(cx.app()).capturable_windows()),
      app(std::move(app)),
      display_origin(display_origin),
      window_origin(display_origin) {
  cx.spawn([](gui::WeakEntity<ShotWindowPickerView> self, gui::AsyncApp async) {
      return follow_pointer(std::move(self), std::move(async));
    }).detach();
}

const WindowInfo* ShotWindowPickerView::listed(std::optional<std::uint64_t> id) const {
  if (!id) return nullptr;
  for (const auto& w : windows)
    if (w.window_id == *id) return &w;
  return nullptr;
}

void ShotWindowPickerView::clear_element() {
  element.reset();
  element_chain.clear();
  chain_index = 0;
  element_anchor.reset();
  scroll_accum = 0;
}

gui::Task<void> ShotWindowPickerView::follow_pointer(gui::WeakEntity<ShotWindowPickerView> self, gui::AsyncApp async) {
  return pickers::follow_pointer(
      std::move(self), std::move(async), 16ms,
      [](ShotWindowPickerView& v, gui::Context<ShotWindowPickerView>& cx) { v.refresh_windows(cx); },
      [](ShotWindowPickerView& v, gui::Context<ShotWindowPickerView>& cx) {
        if (v.track_pointer(cx.app())) cx.notify();
      });
}

void ShotWindowPickerView::refresh_windows(gui::Context<ShotWindowPickerView>& cx) {
  windows = picker_system(cx.app()).capturable_windows();
  (void)track_pointer(cx.app());
  cx.notify();
}

bool ShotWindowPickerView::track_pointer(gui::App& a) {
  pickers::PickerSystem& system = picker_system(a);
  const pickers::PointedWindow pointed = pickers::pointed_window(windows, system);
  const auto found = pointed.window;
  const bool shift = system.shift_held();
  bool redraw = false;
  if (pointed.too_small_at != too_small_at) {
    too_small_at = pointed.too_small_at;
    redraw = true;
  }
  if (hovered != found && (hovered || found)) {
    hovered = found;
    clear_element();
    redraw = true;
  }
  if (shift != shift_held) {
    shift_held = shift;
    redraw = true;
  }
  if (!shift || !found || !system.accessibility_trusted()) return redraw;

  // Shift held over a window: the control under the pointer follows it.
  const auto p = system.pointer();
  const WindowInfo* w = listed(found);
  if (!p || !w) return redraw;
  const ElementAnchor anchor{std::int32_t(std::lround(p->x)), std::int32_t(std::lround(p->y)), *found};
  if (element_anchor == anchor) return redraw;
  element_anchor = anchor;
  auto chain = system.element_chain_at(*w, anchor.x, anchor.y);
  if (!chain) return redraw;
  if (same_chain(chain->first, element_chain) && chain->second == chain_index) return redraw;
  element_chain = std::move(chain->first);
  chain_index = element_chain.empty() ? 0 : std::min(element_chain.size() - 1, chain->second);
  element = element_chain.empty() ? std::nullopt : std::optional(element_chain[chain_index]);
  scroll_accum = 0;
  return true;
}

std::optional<PickerTarget> ShotWindowPickerView::target_under_pointer(gui::App& a) {
  if (element) {
    const capture::AreaSource area = element_area(*element);
    return PickerTarget{area, area};
  }
  const pickers::PointedWindow pointed = pickers::pointed_window(windows, picker_system(a));
  // Over a window too small to take nothing is; the note says why.
  if (pointed.too_small_at) return std::nullopt;
  if (const WindowInfo* w = listed(pointed.window)) return window_target(*w);
  if (const WindowInfo* w = listed(hovered)) return window_target(*w);
  return std::nullopt;
}

void ShotWindowPickerView::remember_last_area(const capture::AreaSource& rect, gui::App& a) {
  (void)app.update(a, [&](state::AppState& st, gui::Context<state::AppState>& c) {
    st.settings.screenshot.last_area = settings::CaptureArea{rect.x, rect.y, rect.width, rect.height};
    // The save prints its own failure; the capture goes on either way.
    st.persist_settings(c);
    c.notify();
  });
}

void ShotWindowPickerView::capture_target(gui::Window& window, gui::Context<ShotWindowPickerView>& cx) {
  const auto target = target_under_pointer(cx.app());
  if (!target) return;
  remember_last_area(target->rect, cx.app());
  diag::log(fmt::format("capture under cursor rect=({}, {}, {}, {}), target={}", target->rect.x, target->rect.y,
                        target->rect.width, target->rect.height, debug_source(target->source)));
  // After this event: every picker goes, then the capture runs on a screen
  // without them.
  cx.app().defer([s = app, source = target->source](gui::App& a) {
    windows::ops(a).close_shot_pickers(s, a);
    windows::ops(a).run_shot_capture_from(s, source, a);
  });
  x11_win::hide_native_window(window);
  cx.app().close_window(window);
}

const char* ShotWindowPickerView::hint_id(bool trusted) const {
  if (windows.empty()) return "shot-picker-no-windows";
  if (!trusted && (shift_held || scroll_wanted_ax)) return "shot-picker-window-element-a11y";
  if (!element) return "shot-picker-window-hint";
  return "shot-picker-window-element-hint";
}

void ShotWindowPickerView::on_scroll(const gui::ScrollWheelEvent& e, gui::Context<ShotWindowPickerView>& cx) {
  pickers::PickerSystem& system = picker_system(cx.app());
  const auto p = system.pointer();
  if (!p) return;
  const float rx = p->x - window_origin.x, ry = p->y - window_origin.y;
  if (rx < -8 || ry < -8 || rx > viewport.width + 8 || ry > viewport.height + 8) return;
  if (!system.accessibility_trusted()) {
    scroll_wanted_ax = true;
    cx.notify();
    return;
  }
  // The event's delta is positive when content scrolls up: towards the parent.
  const ElementStep step = accumulate_scroll(scroll_accum, e.delta.y);
  if (step == ElementStep::None) return;

  if (!element_chain.empty()) {
    std::size_t index = std::min(chain_index, element_chain.size() - 1);
    if (step == ElementStep::Child) {
      if (index > 0) --index;
    } else if (++index >= element_chain.size()) {
      // Past the window's outermost control: the window itself again.
      if (element) {
        clear_element();
        cx.notify();
      }
      return;
    }
    if (index != chain_index || !element) {
      chain_index = index;
      element = element_chain[index];
      cx.notify();
    }
    return;
  }
  const WindowInfo* w = listed(hovered);
  if (!w) return;
  auto chain = system.element_chain_at(*w, p->x, p->y);
  if (!chain || chain->first.empty()) return;
  element_anchor = ElementAnchor{std::int32_t(std::lround(p->x)), std::int32_t(std::lround(p->y)), w->window_id};
  element_chain = std::move(chain->first);
  chain_index = std::min(element_chain.size() - 1, chain->second);
  scroll_accum = 0;
  if (step == ElementStep::Child && chain_index > 0) --chain_index;
  element = element_chain[chain_index];
  cx.notify();
}

gui::Element ShotWindowPickerView::render(gui::Window& window, gui::Context<ShotWindowPickerView>& cx) {
  const pickers::ThemePalette& p = pickers::begin_picker_render(window, focus, activated, app, cx.app());
  pickers::PickerSystem& system = picker_system(cx.app());
  const bool trusted = system.accessibility_trusted();
  viewport = window.viewport_size();
  // The content's place on the desktop, when the window system says where it
  // is and that lies near the display it was opened for.
  window_origin = display_origin;
  const gui::Bounds native = window.native_bounds();
  if (native.size.width > 0 && std::fabs(native.origin.x - display_origin.x) < 96 &&
      std::fabs(native.origin.y - display_origin.y) < 96)
    window_origin = native.origin;

  const auto redraw = pickers::redraw_view(cx);
  const auto capture_now = pickers::view_operation(cx, &ShotWindowPickerView::capture_target);
  const bool offers_a11y = !trusted && (shift_held || scroll_wanted_ax);

  auto root = gui::div()
                  .id(kRoot)
                  .size_full()
                  .relative()
                  .track_focus(focus)
                  .cursor_pointer()
                  .capture_key_down(pickers::picker_keys(true, capture_now, redraw))
                  .capture_any_mouse_down(pickers::picker_right_press(redraw))
                  .on_mouse_down(gui::MouseButton::Left,
                                 [capture_now, offers_a11y](const gui::MouseDownEvent& e, gui::Window& w, gui::App& a) {
                                   const gui::Point at = e.position;
                                   if (offers_a11y && at.x >= 16 && at.x <= 460 && at.y >= 16 && at.y <= 64) {
                                     picker_system(a).open_accessibility_settings();
                                     return;
                                   }
                                   capture_now(w, a);
                                 })
                  .on_scroll_wheel([self = cx.weak_entity()](const gui::ScrollWheelEvent& e, gui::Window&, gui::App& a) {
                    (void)self.update(a, [&](ShotWindowPickerView& v, gui::Context<ShotWindowPickerView>& c) {
                      v.on_scroll(e, c);
                    });
                  });

  pickers::dimmed_desktop(root, backdrop, std::nullopt);
  std::optional<capture::AreaSource> box;
  if (element) box = element_area(*element);
  else if (const WindowInfo* w = listed(hovered)) box = window_area(*w);

  const gui::Rgba dim{0, 0, 0, 136.0f / 255.0f};
  if (!box) {
    root.child(gui::div().id(kDim).absolute().inset(0).bg(dim));
  } else {
    const gui::Bounds local{{float(box->x - window_origin.x), float(box->y - window_origin.y)},
                            {float(box->width), float(box->height)}};
    const auto panels = pickers::dim_panels(local, viewport);
    for (std::size_t i = 0; i < panels.size(); ++i) {
      const gui::Bounds& b = panels[i];
      root.child(
          gui::div().id(kDim, i).absolute().left(b.left()).top(b.top()).w(b.size.width).h(b.size.height).bg(dim));
    }
    root.child(gui::div()
                   .id(kOutline)
                   .absolute()
                   .left(local.left() - 2)
                   .top(local.top() - 2)
                   .w(local.size.width + 4)
                   .h(local.size.height + 4)
                   .border(2)
                   .border_color(p.accent())
                   .bg(gui::rgb(0x5B8CFF).with_alpha(24.0f / 255.0f)));
  }

  auto hint = pickers::hint_bar(kHint, manager::t(hint_id(trusted)), p);
  if (offers_a11y)
    hint = std::move(hint).cursor_pointer().on_mouse_down(
        gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w, gui::App& a) {
          w.stop_propagation();
          picker_system(a).open_accessibility_settings();
        });
  root.child(std::move(hint));
  if (too_small_at && !element)
    if (auto note = pickers::pointer_note(kTooSmall, pickers::too_small_text("shot-picker-window-too-small"), *too_small_at,
                                          window_origin, viewport, p))
      root.child(std::move(*note));
  return root;
}

}  // namespace pivra::shot_windows
