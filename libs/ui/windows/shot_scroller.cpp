// The scrolling-capture windows: the bar under the chosen area, the live
// preview beside it, and the end of a scrolling capture (everything of the
// screenshot UI closed, the scrolled application given the focus back).

#include <QGuiApplication>

#include "base/diag.h"
#include "capture/x11/accessibility.h"
#include "capture/x11/scroll_target.h"
#include "capture/x11/sources.h"
#include "ui/shot_windows/scroll_bar_view.h"
#include "ui/shot_windows/scroll_preview_view.h"
#include "ui/windows/shot_flows.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/native.h"

namespace pivra::windows {

namespace {

using Slots = state::AppState::WindowSlots;
using shot_windows::ShotScrollBarView;
using shot_windows::ShotScrollPreviewView;

screenshot::ScrollArea scroll_area(const settings::CaptureArea& a) { return {a.x, a.y, std::int32_t(a.width), std::int32_t(a.height)}; }

// The area picker's overlay on the display holding the area's centre (the
// first one open when none holds it); none without a picker.
gui::Window* overlay_under(const StateHandle& s, const screenshot::ScrollArea& area, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return nullptr;
  gui::Window* first = nullptr;
  const gui::Point centre{float(area.x) + float(area.width) / 2, float(area.y) + float(area.height) / 2};
  for (const gui::WindowHandleSlot& slot : st->window_slots.shot_area_pickers) {
    gui::Window* w = slot.window(app);
    if (!w) continue;
    if (!first) first = w;
    const gui::Bounds b = w->native_bounds();
    if (centre.x >= b.left() && centre.x < b.right() && centre.y >= b.top() && centre.y < b.bottom()) return w;
  }
  return first;
}

// Opened hidden, then shown past the window manager: the area picker's
// overlay is, and a managed window would stay under it (on Wayland, a
// popup of the overlay, the one way to be put beside the area).
template <class V, class Make>
std::optional<gui::WindowHandle<V>> open_over_overlays(const StateHandle& s, const screenshot::ScrollArea& area,
                                                       gui::App& app, gui::WindowOptions options, const char* failure,
                                                       Make make) {
  options.show = false;
  auto opened = open_view<V>(app, options, failure, make);
  if (!opened) return std::nullopt;
  if (gui::Window* w = opened->window(app)) x11_win::show_over(*w, overlay_under(s, area, app));
  return opened;
}

void activate_scroll_target() {
  if (const std::int32_t pid = capture::last_scroll_target_pid(); pid > 0) capture::sources::activate_app_by_pid(pid);
}

}  // namespace

void open_shot_scroller_ex(const StateHandle& s, const settings::CaptureArea& area, bool start, bool autoscroll,
                           gui::App& app) {
  const auto region = scroll_area(area);
  // A compositor that places our windows itself (Wayland's) would centre the
  // bar over the area, in its frames: without a picker's overlay to hang it
  // beside the area from (an area given by a link), the scrolling picker
  // opens on the area, locked, and opens the bar from there.
  if (x11_win::compositor_places_windows() && !overlay_under(s, region, app)) {
    open_shot_area_picker_with(
        s, ShotPickerMode::Scrolling,
        shot_picker::PendingArea{area.x, area.y, area.width, area.height, false, 1, start, autoscroll}, app);
    return;
  }
  hide_home_for_shot(s, app);
  capture::remember_scroll_zorder_if_empty();
  close_shot_scroller_bar(s, app);
  capture::forget_scroll_target();
  auto bar = open_over_overlays<ShotScrollBarView>(
      s, region, app, ShotScrollBarView::window_options(region, gui::displays()), "打开滚动截图条失败：",
      [&](gui::Context<ShotScrollBarView>& cx) { return ShotScrollBarView(s, region, start, autoscroll, cx); });
  if (bar) write_slot(s, &Slots::shot_scroller, *bar, app);
}

void close_shot_scroll_preview(const StateHandle& s, gui::App& app) { close_slot(s, &Slots::scroll_preview, app); }

void close_shot_scroller_bar(const StateHandle& s, gui::App& app) {
  close_slot(s, &Slots::shot_scroller, app);
  close_shot_scroll_preview(s, app);
}

void open_shot_scroll_preview(const StateHandle& s, const settings::CaptureArea& area,
                              std::shared_ptr<screenshot::ScrollPreviewSlot> frame, bool horizontal, gui::App& app) {
  close_shot_scroll_preview(s, app);
  const auto region = scroll_area(area);
  // On X11 the preview is a window of our own on the screen; the framework
  // window under it stays unmapped, never given an X window.
  const bool alone = QGuiApplication::platformName() == "xcb";
  // Never in the captured area, whatever the back end leaves out of its
  // frames (X11 without a compositor leaves nothing out): where the screen
  // has no room beside the area and its bar, no preview.
  const gui::Bounds screen = shot_scrolling::screen_for(region, gui::displays());
  if (!shot_scrolling::preview_place(region, screen, horizontal)) {
    diag::log("shot scroll: no room for the preview beside the area and its bar");
    return;
  }
  const auto make = [&](gui::Context<ShotScrollPreviewView>& cx) {
    ShotScrollPreviewView v(s, region, frame, horizontal, cx);
    v.stands_alone = alone;
    return v;
  };
  const char* failure = "打开滚动截图预览失败：";
  auto options = ShotScrollPreviewView::window_options(region, horizontal, gui::displays());
  options.show = !alone;
  auto preview = alone ? open_view<ShotScrollPreviewView>(app, options, failure, make)
                       : open_over_overlays<ShotScrollPreviewView>(s, region, app, options, failure, make);
  if (!preview) return;
  if (alone)
    (void)preview->update(app, [](ShotScrollPreviewView& v, gui::Window& w, gui::Context<ShotScrollPreviewView>& cx) {
      if (v.surface || v.show_on_screen(w, cx.app())) return;
      v.stands_alone = false;  // shown by the framework window after all
      x11_win::show_past_window_manager(w);
    });
  write_slot(s, &Slots::scroll_preview, *preview, app);
}

void close_shot_scroller(const StateHandle& s, gui::App& app) {
  close_shot_scroller_bar(s, app);
  close_shot_pickers(s, app);
  if (ShotServices& services = shot_services(app); services.staging) services.staging->restore_if_shot_owned();
  restore_windows_after_shot(s, app);
  activate_scroll_target();
  // Once more after the windows closed in this update have gone: closing
  // them may have handed the focus to one of ours.
  app.defer([](gui::App&) { activate_scroll_target(); });
}

}  // namespace pivra::windows
