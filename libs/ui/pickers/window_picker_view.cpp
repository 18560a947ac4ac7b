#include "ui/pickers/window_picker_view.h"

#include <algorithm>
#include <chrono>

#include "i18n/manager.h"
#include "ui/app/windows.h"

namespace pivra::pickers {

using namespace std::chrono_literals;

PointedWindow pointed_window(const std::vector<WindowInfo>& windows, PickerSystem& system) {
  const auto under = system.window_under_cursor();
  const auto p = system.pointer();
  if (under && !under->large_enough) return {std::nullopt, p};
  if (under)
    for (const auto& w : windows)
      if (w.window_id == under->number) return {std::uint64_t(under->number), std::nullopt};
  if (!p) return {};
  const WindowInfo* best = nullptr;
  for (const auto& w : windows) {
    const double px = p->x, py = p->y;
    if (!(w.x <= px && px < w.x + double(w.width) && w.y <= py && py < w.y + double(w.height))) continue;
    if (!best) {
      best = &w;
      continue;
    }
    const auto z = std::uint32_t(w.z_order), best_z = std::uint32_t(best->z_order);
    const auto area = std::uint64_t(w.width) * w.height, best_area = std::uint64_t(best->width) * best->height;
    if (z < best_z || (z == best_z && area < best_area)) best = &w;
  }
  if (!best) return {};
  return {std::uint64_t(best->window_id), std::nullopt};
}

std::optional<std::uint64_t> window_at_pointer(const std::vector<WindowInfo>& windows, PickerSystem& system) {
  return pointed_window(windows, system).window;
}

std::vector<gui::Bounds> dim_panels(gui::Bounds local, gui::Size viewport) {
  const float vw = viewport.width, vh = viewport.height;
  const float left = std::clamp(local.left(), 0.0f, vw), right = std::clamp(local.right(), 0.0f, vw);
  const float top = std::clamp(local.top(), 0.0f, vh), bottom = std::clamp(local.bottom(), 0.0f, vh);
  auto at_least_0 = [](float v) { return std::max(v, 0.0f); };
  return {{{0, 0}, {vw, top}},
          {{0, bottom}, {vw, at_least_0(vh - bottom)}},
          {{0, top}, {left, at_least_0(bottom - top)}},
          {{right, top}, {at_least_0(vw - right), at_least_0(bottom - top)}}};
}

namespace {

// A labelled button of the displays-only panel.
gui::Element panel_button(const char* id, std::string label, const ThemePalette& p,
                          std::function<void(gui::Window&, gui::App&)> run) {
  return gui::div()
      .id(id)
      .h(36)
      .px(16)
      .rounded(18)
      .flex_row()
      .items_center()
      .bg(p.control())
      .hover([](gui::StyleRefinement& s) { s.opacity(0.92f); })
      .cursor_pointer()
      .on_click([run = std::move(run)](const gui::ClickEvent&, gui::Window& w, gui::App& a) { run(w, a); })
      .child(gui::text(std::move(label)).text_size(13).font_weight(600).text_color(p.text()));
}

// What the picker says where no single window can be shared, and the two
// takes the desktop can give instead: each opens its own picker, which
// closes this one.
gui::Element displays_only_panel(const StateHandle& state, const ThemePalette& p) {
  using Opener = void (windows::Windows::*)(const StateHandle&, gui::App&);
  auto open = [state](Opener opener) {
    return [state, opener](gui::Window&, gui::App& a) {
      a.defer([state, opener](gui::App& app) { (windows::ops(app).*opener)(state, app); });
    };
  };
  return gui::div()
      .id(WindowPickerView::kDisplaysOnly)
      .flex_col()
      .items_center()
      .gap(10)
      .py(18)
      .px(22)
      .max_w(420)
      .rounded(12)
      .bg(p.panel())
      .border(1)
      .border_color(p.hairline())
      .child(gui::text(manager::t("record-displays-only-title")).text_size(15).font_weight(600).text_color(p.text()))
      .child(gui::text(manager::t("record-displays-only-body")).text_size(12).text_center().text_color(p.text_muted()))
      .child(gui::div()
                 .flex_row()
                 .gap(10)
                 .pt(4)
                 .child(panel_button(WindowPickerView::kRecordDisplay, manager::t("record-displays-only-display"), p,
                                     open(&windows::Windows::open_display_picker)))
                 .child(panel_button(WindowPickerView::kSelectArea, manager::t("record-displays-only-area"), p,
                                     open(&windows::Windows::open_area_picker))));
}

}  // namespace

WindowPickerView::WindowPickerView(StateHandle state, gui::Point display_origin, gui::Context<WindowPickerView>& cx,
                                   capture::backend::WindowChoice choice)
    : state(std::move(state)), display_origin(display_origin) {
  switch (choice) {
    case capture::backend::WindowChoice::Listed:
    case capture::backend::WindowChoice::DesktopChooser:
      break;
    case capture::backend::WindowChoice::DisplaysOnly:
      displays_only = true;
      return;  // nothing to list or follow
  }
  windows = picker_system(cx.app()).capturable_windows();
  cx.spawn([](gui::WeakEntity<WindowPickerView> self, gui::AsyncApp async) {
      return track_pointer(std::move(self), std::move(async));
    }).detach();
}

void WindowPickerView::refresh(gui::Context<WindowPickerView>& cx) {
  PickerSystem& system = picker_system(cx.app());
  windows = system.capturable_windows();
  const PointedWindow now = pointed_window(windows, system);
  hovered = now.window;
  too_small_at = now.too_small_at;
  cx.notify();
}

gui::Task<void> WindowPickerView::track_pointer(gui::WeakEntity<WindowPickerView> self, gui::AsyncApp async) {
  // The first pass lists the windows again.
  return follow_pointer(
      std::move(self), std::move(async), 16ms,
      [](WindowPickerView& v, gui::Context<WindowPickerView>& cx) { v.refresh(cx); },
      [](WindowPickerView& v, gui::Context<WindowPickerView>& cx) {
        const PointedWindow now = pointed_window(v.windows, picker_system(cx.app()));
        if (now.window == v.hovered && now.too_small_at == v.too_small_at) return;
        v.hovered = now.window;
        v.too_small_at = now.too_small_at;
        cx.notify();
      });
}

void WindowPickerView::confirm_selection(gui::Window& window, gui::Context<WindowPickerView>& cx) {
  const PointedWindow now = pointed_window(windows, picker_system(cx.app()));
  // Over a window too small to take a click takes nothing; the note says why.
  if (now.too_small_at) return;
  const std::optional<std::uint64_t> target = now.window ? now.window : hovered;
  if (!target) return;
  store_choice(state, cx, [&](state::AppState& st) {
    st.settings.last_window = *target;
    st.settings.last_source = settings::CaptureSourceKind::window;
  });
  hand_over_to_recording(state, window.id(), cx);
}

gui::Element WindowPickerView::render(gui::Window& window, gui::Context<WindowPickerView>& cx) {
  const ThemePalette& p = begin_picker_render(window, focus_handle, activated, state, cx);
  const auto redraw = redraw_view(cx);
  const auto confirm_now = view_operation(cx, &WindowPickerView::confirm_selection);

  const WindowInfo* shown = nullptr;
  if (hovered)
    for (const auto& w : windows)
      if (w.window_id == *hovered) shown = &w;

  auto root = gui::div()
                  .id(kRoot)
                  .size_full()
                  .relative()
                  .track_focus(focus_handle)
                  .cursor_pointer()
                  .capture_key_down(picker_keys(true, confirm_now, redraw))
                  .capture_any_mouse_down(picker_right_press(redraw))
                  .on_mouse_down(gui::MouseButton::Left,
                                 [confirm_now](const gui::MouseDownEvent& e, gui::Window& w, gui::App& a) {
                                   // A press on Start confirms with its click, once.
                                   if (!pressed_on(w, e.position, kStart)) confirm_now(w, a);
                                 });

  const gui::Rgba dim{0, 0, 0, 136.0f / 255.0f};
  dimmed_desktop(root, backdrop, std::nullopt);
  if (displays_only) {
    root.child(gui::div()
                   .id(kDim)
                   .absolute()
                   .inset(0)
                   .bg(dim)
                   .flex()
                   .items_center()
                   .justify_center()
                   .child(displays_only_panel(state, p)));
    root.child(hint_bar(kHint, manager::t("record-esc-cancel"), p));
    return root;
  }
  if (!shown) {
    root.child(gui::div().id(kDim).absolute().inset(0).bg(dim));
  } else {
    const gui::Bounds local{{float(shown->x - display_origin.x), float(shown->y - display_origin.y)},
                            {float(shown->width), float(shown->height)}};
    const auto panels = dim_panels(local, window.viewport_size());
    for (std::size_t i = 0; i < panels.size(); ++i) {
      const gui::Bounds& b = panels[i];
      root.child(gui::div()
                     .id(kDim, i)
                     .absolute()
                     .left(b.left())
                     .top(b.top())
                     .w(b.size.width)
                     .h(b.size.height)
                     .bg(dim));
    }
    const std::string& first_line = shown->app_name.empty() ? shown->title : shown->app_name;
    auto card = gui::div()
                    .flex_col()
                    .items_center()
                    .gap(4)
                    .py(10)
                    .px(14)
                    .rounded(12)
                    .bg(p.panel())
                    .border(1)
                    .border_color(p.hairline())
                    .child(gui::text(first_line).id(kCardName).text_size(15).font_weight(600).text_color(p.text()));
    if (!shown->title.empty() && shown->title != first_line)
      card.child(gui::text(shown->title).id(kCardTitle).text_size(11).text_color(p.text_muted()));
    card.child(gui::text(size_text(shown->width, shown->height))
                   .id(kCardSize)
                   .font_family(kMonoFamily)
                   .text_size(12)
                   .text_color(p.text_muted()));
    root.child(gui::div()
                   .id(kFrame)
                   .absolute()
                   .left(local.left())
                   .top(local.top())
                   .w(local.size.width)
                   .h(local.size.height)
                   .border(2)
                   .border_color(p.accent())
                   .bg(gui::rgb(0x5B8CFF).with_alpha(24.0f / 255.0f))
                   .flex_col()
                   .items_center()
                   .justify_center()
                   .gap(8)
                   .child(std::move(card))
                   .child(start_button(kStart, p, confirm_now)));
  }
  root.child(hint_bar(kHint, manager::t(windows.empty() ? "record-no-windows" : "record-window-hint"), p));
  if (too_small_at)
    if (auto note = pointer_note(kTooSmall, too_small_text("record-window-too-small"), *too_small_at, display_origin,
                                 window.viewport_size(), p))
      root.child(std::move(*note));
  return root;
}

}  // namespace pivra::pickers
