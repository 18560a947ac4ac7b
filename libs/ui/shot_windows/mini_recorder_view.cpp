#include "ui/shot_windows/mini_recorder_view.h"

#include <utility>

#include "gui/placement.h"
#include "i18n/manager.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/every.h"
#include "ui/shot_windows/theme.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/overlays.h"

namespace pivra::shot_windows {

namespace {

using View = RegionPlayMiniView;
using Cx = gui::Context<RegionPlayMiniView>;

// The bar's bottom edge stands this far above the display's.
constexpr float kBottomGap = 96;

// `fn` once the current event and its update are over.
void after_event(Cx& cx, std::function<void(gui::App&)> fn) {
  cx.app().foreground().post([async = cx.app().to_async(), fn = std::move(fn)] { (void)async.update(fn); });
}

// A square icon button of the bar with its tip.
gui::Element icon_button(std::string id, toolkit::Icon icon, const std::string& tip, const pickers::ThemePalette& p,
                         gui::Listener<gui::ClickEvent> on_click) {
  return gui::div()
      .id(std::move(id))
      .w(32)
      .h(32)
      .flex_none()
      .rounded(9999)
      .flex()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .hover([bg = p.control()](gui::StyleRefinement& s) { s.bg(bg); })
      .tooltip(toolkit::widgets::chip_tip(tip, shot_tip_colors(p)))
      .on_click(std::move(on_click))
      .child(toolkit::icon(icon, p.text_muted(), 16));
}

}  // namespace

RegionPlayMiniView::RegionPlayMiniView(StateHandle s, RegionMiniHost h, Cx& cx) : state(std::move(s)), host(std::move(h)) {
  // Redrawn while it exists, so that a save's percentage moves; ends with the view.
  cx.spawn([](gui::WeakEntity<View> self, gui::AsyncApp async) {
      return every(std::move(self), std::move(async), kRegionMiniRefresh, [](View&, Cx& c) { c.notify(); });
    }).detach();
}

gui::WindowOptions RegionPlayMiniView::window_options(std::optional<gui::Point> pointer,
                                                      const std::vector<gui::DisplayInfo>& displays) {
  gui::WindowOptions o = brand::own_popup_options(kTitle, kRegionMiniSize);
  o.movable = true;
  if (const auto d = gui::display_at(pointer, displays)) {
    o.display = d->index;
    o.origin = {(d->bounds.size.width - kRegionMiniSize.width) / 2,
                d->bounds.size.height - kRegionMiniSize.height - kBottomGap};
  } else {
    o.origin = {820, 940};
  }
  return o;
}

gui::Element RegionPlayMiniView::render(gui::Window& window, Cx& cx) {
  if (!presented) {
    presented = true;
    raise_pill_window(window, kRegionMiniSize.width, kRegionMiniSize);
  }
  const pickers::ThemePalette& p = shot_palette(state, cx.app());
  const auto call = [&](void (View::*op)(gui::Window&, Cx&)) {
    return cx.listener<gui::ClickEvent>([op](View& v, const gui::ClickEvent&, gui::Window& w, Cx& c) {
      w.stop_propagation();
      (v.*op)(w, c);
    });
  };
  const std::optional<std::uint8_t> saving = host.save_percent ? host.save_percent(cx.app()) : std::nullopt;
  auto bar = gui::div()
                 .id("region-mini-bar")
                 .size_full()
                 .pl(14)
                 .pr(6)
                 .rounded(9999)
                 .bg(p.panel())
                 .border(1)
                 .border_color(p.border())
                 .flex_row()
                 .items_center()
                 .gap(6)
                 // The bar is the window's handle: a press beside the buttons moves it.
                 .on_mouse_down(gui::MouseButton::Left,
                                cx.listener<gui::MouseDownEvent>(
                                    [](View&, const gui::MouseDownEvent&, gui::Window& w, Cx&) { x11_win::begin_window_drag(w); }));
  if (saving) {
    bar.child(gui::div()
                  .id("region-mini-pct")
                  .flex_1()
                  .truncate()
                  .text_size(13)
                  .text_color(p.text())
                  .child(gui::text(manager::t_with_u32("shot-region-export-pct", "percent", *saving))));
    bar.child(shot_button("region-mini-cancel", manager::t("common-cancel"), false, p, call(&View::cancel)));
    bar.child(icon_button("region-mini-restore", toolkit::Icon::CornersOut, manager::t("shot-region-play-restore"), p,
                          call(&View::restore)));
  } else {
    bar.child(gui::div().id("region-mini-dot").w(8).h(8).flex_none().rounded(9999).bg(p.record()));
    bar.child(gui::div().flex_1().flex().child(
        shot_button("region-mini-restore", manager::t("shot-region-play-restore"), true, p, call(&View::restore))));
  }
  bar.child(icon_button("region-mini-close", toolkit::Icon::X, manager::t("common-close"), p, call(&View::close)));
  return gui::div().id(kRoot).size_full().child(std::move(bar));
}

void RegionPlayMiniView::restore(gui::Window& window, Cx& cx) {
  x11_win::hide_native_window(window);
  const gui::WindowId id = window.id();
  after_event(cx, [id, restore = host.restore](gui::App& app) {
    if (gui::Window* w = app.window(id.index, id.version)) app.close_window(*w);
    if (restore) restore(app);
  });
}

void RegionPlayMiniView::cancel(gui::Window&, Cx& cx) {
  // The mini stays: the percentage stops where the save gave up.
  after_event(cx, [cancel = host.cancel_saves](gui::App& app) {
    if (cancel) cancel(app);
  });
  cx.notify();
}

void RegionPlayMiniView::close(gui::Window& window, Cx& cx) {
  x11_win::hide_native_window(window);
  const gui::WindowId id = window.id();
  after_event(cx, [id, s = state](gui::App& app) {
    if (gui::Window* w = app.window(id.index, id.version)) app.close_window(*w);
    windows::ops(app).close_shot_pickers(s, app);
  });
}

}  // namespace pivra::shot_windows
