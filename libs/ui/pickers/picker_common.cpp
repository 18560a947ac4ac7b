#include "ui/pickers/picker_common.h"

#include <fmt/format.h>

#include <algorithm>

#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "capture/x11/sources.h"
#include "ui/pickers/picker_system.h"
#include "ui/toolkit/icons.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/monitors.h"
#include "ui/services/brand.h"

namespace pivra::pickers {

std::string size_text(std::uint32_t width, std::uint32_t height) { return fmt::format("{}×{}", width, height); }

gui::Element start_button(std::string id, const ThemePalette& palette, std::function<void(gui::Window&, gui::App&)> confirm) {
  const gui::Rgba text = palette.text();
  return gui::div()
      .id(std::move(id))
      .h(40)
      .px(16)
      .rounded(20)
      .flex_row()
      .items_center()
      .gap(8)
      .bg(palette.control())
      .hover([](gui::StyleRefinement& s) { s.opacity(0.92f); })
      .cursor_pointer()
      .on_click([confirm = std::move(confirm)](const gui::ClickEvent&, gui::Window& w, gui::App& a) { confirm(w, a); })
      .child(gui::div()
                 .size(22)
                 .rounded_full()
                 .bg(palette.record())
                 .flex()
                 .items_center()
                 .justify_center()
                 .child(toolkit::icon(toolkit::Icon::Play, palette.inverse(), 11)))
      .child(gui::text(manager::t("common-start")).text_size(14).font_weight(600).text_color(text));
}

void dimmed_desktop(gui::Element& root, const x11_win::Backdrop& backdrop, std::optional<gui::Rgba> dim) {
  if (!backdrop) {
    if (dim) root.bg(*dim);
    return;
  }
  root.child(gui::img(backdrop).id(kBackdrop).absolute().inset(0));
  if (dim) root.child(gui::div().absolute().inset(0).bg(*dim));
}

gui::Element hint_bar(std::string id, std::string text, const ThemePalette& palette) {
  return gui::div()
      .id(std::move(id))
      .absolute()
      .top(24)
      .left(24)
      .py(8)
      .px(12)
      .rounded(8)
      .bg(palette.panel())
      .child(gui::text(std::move(text)).text_size(12).text_color(palette.text()));
}

std::string too_small_text(std::string_view message_id) {
  return manager::t_with_width_height(message_id, capture::sources::kMinWindowSide, capture::sources::kMinWindowSide);
}

std::optional<gui::Element> pointer_note(std::string id, std::string text, gui::Point at, gui::Point origin,
                                         gui::Size viewport, const ThemePalette& palette) {
  const float x = at.x - origin.x, y = at.y - origin.y;
  if (x < 0 || y < 0 || x >= viewport.width || y >= viewport.height) return std::nullopt;
  // Below and right of the pointer; left of it or above it near the far edges.
  constexpr float kGap = 16, kRoom = 440, kHeight = 40;
  const float left = x + kGap + kRoom <= viewport.width ? x + kGap : std::max(x - kGap - kRoom, 0.0f);
  const float top = y + kGap + kHeight <= viewport.height ? y + kGap : std::max(y - kGap - kHeight, 0.0f);
  return gui::div()
      .id(std::move(id))
      .absolute()
      .left(left)
      .top(top)
      .max_w(kRoom)
      .py(6)
      .px(10)
      .rounded(8)
      .bg(palette.panel())
      .border(1)
      .border_color(palette.hairline())
      .child(gui::text(std::move(text)).text_size(12).text_color(palette.text()));
}

bool pressed_on(const gui::Window& window, gui::Point at, std::string_view id) {
  const auto ids = window.element_ids_at(at);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void request_picker_cancel() {
  auto& box = x11_win::picker_mailbox();
  if (box.active.load()) box.cancel_requested.store(true);
}

gui::Listener<gui::KeyDownEvent> picker_keys(bool stop_enter, std::function<void(gui::Window&, gui::App&)> confirm,
                                             std::function<void(gui::Window&, gui::App&)> notify) {
  return [stop_enter, confirm = std::move(confirm), notify = std::move(notify)](const gui::KeyDownEvent& e,
                                                                                  gui::Window& w, gui::App& app) {
    if (e.key == "enter" || e.key == "return") {
      if (stop_enter) w.stop_propagation();
      confirm(w, app);
    } else if (e.key == "escape") {
      w.stop_propagation();
      request_picker_cancel();
      notify(w, app);
    }
  };
}

gui::Listener<gui::MouseDownEvent> picker_right_press(std::function<void(gui::Window&, gui::App&)> notify) {
  return [notify = std::move(notify)](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
    if (e.button != gui::MouseButton::Right) return;
    w.stop_propagation();
    request_picker_cancel();
    notify(w, app);
  };
}

void activate_once(bool& activated, gui::Window& window) {
  if (activated) return;
  activated = true;
  window.activate();
  x11_win::force_window_front(window);
}

const ThemePalette& palette_of(const StateHandle& state, gui::App& app) {
  const state::AppState* st = state.read(app);
  return palette_for(st ? st->settings.general.theme : settings::Theme::dark, app);
}

const ThemePalette& begin_picker_render(gui::Window& window, const gui::FocusHandle& focus, bool& activated,
                                        const StateHandle& state, gui::App& app) {
  window.focus(focus);
  activate_once(activated, window);
  return palette_of(state, app);
}

gui::WindowOptions overlay_window_options(std::string title, bool focus) {
  gui::WindowOptions o;
  brand::name_own_window(o, title);
  o.kind = gui::WindowKind::Overlay;
  o.transparent = true;
  o.focus = focus;
  o.show = true;
  o.movable = o.resizable = o.minimizable = false;
  o.centered = false;
  return o;
}

gui::WindowOptions display_overlay_options(const PickerDisplay& d) {
  gui::WindowOptions o = overlay_window_options(fmt::format("{} {}", kOverlayTitle, d.id), true);
  o.display = d.ui_index;
  o.origin = {0, 0};
  o.size = d.bounds.size;
  o.min_size = d.bounds.size;
  return o;
}

void store_choice(const StateHandle& state, gui::App& app, const std::function<void(state::AppState&)>& edit) {
  (void)state.update(app, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
    edit(st);
    st.notice.reset();
    st.persist_settings(cx);
    cx.notify();
  });
}

void hand_over_to_recording(const StateHandle& state, gui::WindowId own_window, gui::App& app) {
  app.defer([state, own_window](gui::App& a) {
    if (gui::Window* w = a.window(own_window.index, own_window.version)) a.close_window(*w);
    windows::ops(a).close_source_pickers(state, a);
    (void)state.update(a, [](state::AppState& st, gui::Context<state::AppState>& cx) {
      st.start_or_countdown(cx);
      cx.notify();
    });
  });
}

}  // namespace pivra::pickers
