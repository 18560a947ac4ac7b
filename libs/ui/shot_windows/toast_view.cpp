#include "ui/shot_windows/toast_view.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "gui/appearance.h"
#include "gui/placement.h"
#include "gui/task.h"
#include "gui/text.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/window_mask.h"
#include "ui/services/brand.h"
#include "ui/toolkit/reading_time.h"

namespace pivra::shot_windows {

namespace {

constexpr gui::Size kToastSize{360, 44};
constexpr float kPillPadding = 16, kTextSize = 13;

gui::Task<void> dismiss_task(gui::WeakEntity<ShotToastView> self, gui::AsyncApp async, StateHandle app,
                             std::chrono::milliseconds lifetime) {
  auto wait = gui::sleep_for(lifetime);
  co_await wait;
  // A toast replaced meanwhile is gone already: its timer leaves the newer one alone.
  (void)async.update([&](gui::App& a) {
    if (!self.released()) windows::ops(a).close_shot_toast(app, a);
  });
}

}  // namespace

std::chrono::milliseconds toast_lifetime(std::string_view message) {
  return toolkit::reading_time(message, kToastLifetime);
}

ShotToastView::ShotToastView(StateHandle app, std::string text, gui::Context<ShotToastView>& cx)
    : message(std::make_shared<const std::string>(std::move(text))), app_(std::move(app)) {
  cx.spawn([s = app_, lifetime = toast_lifetime(*message)](gui::WeakEntity<ShotToastView> self, gui::AsyncApp async) {
      return dismiss_task(std::move(self), std::move(async), s, lifetime);
    }).detach();
}

void raise_pill_window(gui::Window& window, float pill_width, gui::Size size) {
  x11_win::set_window_level(window);
  // Without a compositing manager the window around the pill would show black.
  if (!x11_win::compositor_running()) {
    const float width = std::min(pill_width + 2, size.width);
    x11_win::cut_window_to(window, {{{(size.width - width) / 2, 0}, {width, size.height}}}, size.height / 2);
  }
}

void place_popup_at(gui::WindowOptions& o, gui::Point at, const std::vector<gui::DisplayInfo>& displays) {
  o.origin = at;
  if (const auto d = gui::display_at(at, displays)) {
    o.display = d->index;
    o.origin = at - d->bounds.origin;  // the window's first frame keeps it inside the work area
  }
}

float ShotToastView::text_width(const std::string& message) {
  gui::ResolvedText style;
  style.size = kTextSize;
  return gui::TextLayout::create(message, style, std::nullopt)->size().width;
}

gui::WindowOptions ShotToastView::window_options(std::optional<gui::Point> pointer,
                                                 const std::vector<gui::DisplayInfo>& displays, float text_width) {
  const auto d = gui::display_at(pointer, displays);
  const gui::Size display = d ? d->bounds.size : gui::Size{1920, 1080};
  gui::Size size = kToastSize;
  size.width = std::clamp(std::ceil(text_width) + 2 * kPillPadding + 4, kToastSize.width,
                          std::max(display.width - 80, kToastSize.width));
  gui::WindowOptions o = brand::own_popup_options(kTitle, size);
  o.origin = {(display.width - size.width) / 2, display.height - 140};
  if (d) o.display = d->index;
  return o;
}

gui::Element ShotToastView::render(gui::Window& window, gui::Context<ShotToastView>& cx) {
  if (!presented) {
    presented = true;
    raise_pill_window(window, text_width(*message) + 2 * kPillPadding, window.viewport_size());
  }
  const bool dark = gui::window_appearance(cx.app()) == gui::Appearance::Dark;
  const gui::Rgba pill = dark ? gui::Rgba{44 / 255.f, 44 / 255.f, 46 / 255.f, 230 / 255.f}
                              : gui::Rgba{29 / 255.f, 29 / 255.f, 31 / 255.f, 230 / 255.f};
  return gui::div()
      .id(kRoot)
      .size_full()
      .flex()
      .items_center()
      .justify_center()
      .child(gui::div()
                 .id("shot-toast-pill")
                 .h_full()
                 .px(kPillPadding)
                 .rounded(9999)
                 .bg(pill)
                 .flex()
                 .items_center()
                 .child(gui::text(*message).id("shot-toast-text").text_size(kTextSize).text_color(
                     gui::Rgba{1, 1, 1, 230 / 255.f})));
}

}  // namespace pivra::shot_windows
