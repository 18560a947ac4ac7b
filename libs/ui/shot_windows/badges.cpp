#include "ui/shot_windows/badges.h"

#include <charconv>

#include <fmt/format.h>

#include "ui/services/brand.h"
#include "ui/shot_windows/theme.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::shot_windows {

BadgeKey badge_key_action(std::string_view key, const gui::Modifiers& m) {
  if (key == "escape") return {true, std::nullopt};
  if (key == "k" && m.control && m.alt && m.shift) return {true, std::nullopt};
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  unsigned n = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), n);
  if (key.empty() || error != std::errc{} || end != key.data() + key.size() || n < 1 || n > 4) return {};
  return {false, std::uint8_t(n)};
}

gui::Bounds badge_frame(const gui::Bounds& t) {
  return {{t.origin.x + t.size.width - kBadgeSide - kBadgeInset, t.origin.y + kBadgeInset}, {kBadgeSide, kBadgeSide}};
}

UiShotBadge::UiShotBadge(StateHandle state, gui::Bounds frame, std::uint8_t n, gui::Context<UiShotBadge>&)
    : app(std::move(state)), target(frame), number(n) {}

gui::WindowOptions UiShotBadge::window_options() {
  gui::WindowOptions o = brand::own_popup_options(kTitle, {kBadgeSide, kBadgeSide});
  o.focus = false;
  return o;
}

gui::Element UiShotBadge::render(gui::Window& window, gui::Context<UiShotBadge>& cx) {
  if (!placed) {
    placed = true;
    window.move_to(badge_frame(target).origin);
    x11_win::set_window_level(window);
    x11_win::round_window_corners(window, kBadgeSide / 2);  // round without a compositing manager too
    if (number == 1) {
      window.focus(focus);
      x11_win::force_window_front(window);
    }
  }
  const gui::Rgba accent = shot_palette(app, cx.app()).accent();
  return gui::div()
      .id(fmt::format("ui-shot-badge-{}", number))
      .track_focus(focus)
      .size_full()
      .flex()
      .items_center()
      .justify_center()
      .rounded(9999)
      .border(2)
      .border_color(gui::white())
      .bg(accent)
      .cursor_pointer()
      .on_key_down([](const gui::KeyDownEvent& e, gui::Window&, gui::App& a) {
        const BadgeKey action = badge_key_action(e.key, e.modifiers);
        if (action.stop) a.defer([](gui::App& b) { windows::ops(b).ui_shot_stop(b); });
        else if (action.capture)
          a.defer([n = *action.capture](gui::App& b) { windows::ops(b).ui_shot_capture_window(n, b); });
      })
      .on_click([n = number](const gui::ClickEvent&, gui::Window&, gui::App& a) {
        a.defer([n](gui::App& b) { windows::ops(b).ui_shot_capture_window(n, b); });
      })
      .child(gui::text(fmt::format("{}", number)).text_size(18).font_weight(600).text_color(gui::white()));
}

}  // namespace pivra::shot_windows
