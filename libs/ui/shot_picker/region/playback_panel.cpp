// The playback panel: while a take plays back, the picker's full-screen
// overlay becomes a small window of the window manager's around the area,
// which the user moves (a press on its ground drags it), leaves in the
// window list and closes with its own button; the other displays' pickers
// leave the screen meanwhile. Leaving playback makes it the overlay again,
// the selection where the panel held it on the screen. The window changes
// after the update that asked for them, one at a time.

#include <algorithm>
#include <cmath>

#include "ui/pickers/palette.h"
#include "ui/services/brand.h"
#include "ui/shot_picker/region/record_bar.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/native.h"

namespace pivra::shot_picker {

namespace {

using Phase = RegionRecordState::Phase;

// Room around the selection: 8 + 70 + 40 + 16 points under and over it for
// the bar and the close button; 32 points beside it, and at least the
// playback bar's width, so that the bar has 16 points either side.
constexpr float kRoomBelow = 8 + 70 + 40 + 16, kLeastWidth = kPlaybackBarSize.width, kBeside = 32,
                kLeastHeight = 400;
constexpr float kAbove = 40;

// Where the panel's top-left corner is on the screen: the server's word
// (in its device pixels, two a point at 200 %), as the user may have moved
// it, else where it was put.
gui::Point panel_screen_origin(gui::Window& window, gui::Point put) {
  if (const std::uint32_t id = x11_win::shown_native_window(window))
    if (const auto at = x11_win::server_origin(id)) return x11_win::in_points(window, *at);
  return put;
}

// The listed pickers but `self`, with their windows.
template <class F>
void for_other_pickers(const StateHandle& s, gui::EntityId self, gui::App& app, F&& fn) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const gui::WindowHandleList pickers = st->window_slots.shot_area_pickers;
  for (const gui::WindowHandleSlot& slot : pickers) {
    const auto handle = slot.as<ShotAreaPickerView>();
    const auto root = handle ? handle->root(app) : std::nullopt;
    if (!root || root->id() == self) continue;
    (void)handle->update(app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
      fn(v, w, cx);
    });
  }
}

}  // namespace

gui::Bounds panel_room(gui::Bounds display, std::optional<gui::Bounds> work_area) {
  if (!work_area) return display;
  const float left = std::max(display.left(), work_area->left()), top = std::max(display.top(), work_area->top());
  const float right = std::min(display.right(), work_area->right()),
              bottom = std::min(display.bottom(), work_area->bottom());
  if (right <= left || bottom <= top) return display;
  return {{left, top}, {right - left, bottom - top}};
}

PanelPlace playback_panel_place(gui::Bounds sel, std::optional<gui::Bounds> display, gui::Point fallback) {
  const float sw = sel.size.width, sh = sel.size.height;
  const float pw = std::max(sw, kLeastWidth) + kBeside, ph = std::max(sh + kRoomBelow, kLeastHeight);
  const gui::Bounds d = display.value_or(gui::Bounds{fallback, {pw, ph}});
  const float w = std::min(pw, d.size.width), h = std::min(ph, d.size.height);
  const float left = std::round(sel.left()), top = std::round(sel.top());
  // Centred on the selection, its extra height split over and under it; held on the display.
  const float x = std::clamp(left - (pw - sw) / 2, d.left(), d.right() - w);
  const float y = std::clamp(top - (std::max(ph - 56 - (sh + 78), 0.0f) / 2 + kAbove), d.top(), d.bottom() - h);
  // The picture stays where the area was on the screen as far as the panel
  // lets it: a panel held on the display (under a top panel, at an edge)
  // takes the picture along, clear of the close button over it and of the
  // playback bar under it, and inside the panel where those cannot fit.
  const auto hold = [](float at, float size, float room, float before, float after) {
    const float lo = before, hi = room - size - after;
    return lo <= hi ? std::clamp(at, lo, hi) : std::clamp(at, 0.0f, std::max(room - size, 0.0f));
  };
  const gui::Point in_panel{hold(left - x, sw, w, kBeside / 2, kBeside / 2),
                            hold(top - y, sh, h, kAbove, kRoomBelow - kAbove)};
  return {{{x, y}, {w, h}}, in_panel, {in_panel.x - (left - x), in_panel.y - (top - y)}};
}

void ShotAreaPickerView::sync_playback_panel(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  const bool wanted = region && region->phase == Phase::Playback;
  if (wanted == panel_mode || panel_step_pending) return;
  panel_step_pending = true;
  cx.defer([self = cx.weak_entity(), id = window.id(), wanted](gui::App& app) {
    gui::Window* w = app.window(id.index, id.version);
    if (!w) return;
    (void)self.update(app, [&](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& c) {
      v.apply_playback_panel(*w, wanted, c);
    });
  });
}

void ShotAreaPickerView::apply_playback_panel(gui::Window& window, bool wanted, gui::Context<ShotAreaPickerView>& cx) {
  panel_step_pending = false;
  const auto sel = selection_bounds();
  if (!wanted && panel_mode) {
    panel_mode = false;
    // What the pointer rested on is gone from under it, and its tooltip with it.
    cx.defer([id = window.id()](gui::App& app) {
      if (gui::Window* w = app.window(id.index, id.version)) w->dispatch_mouse_leave();
    });
    // The selection stays where the panel showed it, in the overlay's points
    // again, less what the panel moved it by to hold it inside.
    if (sel) {
      const gui::Point o = panel_screen_origin(window, panel_origin);
      const gui::Point at{std::round(o.x + sel->left() - panel_hold.x) - saved_overlay_origin.x,
                          std::round(o.y + sel->top() - panel_hold.y) - saved_overlay_origin.y};
      anchor = at;
      current = gui::Point{at.x + sel->size.width, at.y + sel->size.height};
    }
    window.set_title(brand::own_window_title(window.role()));
    x11_win::make_overlay_window(window, {display_origin, display_size});
    x11_win::set_window_level(window);
    // A take that starts again cuts the overlay around the area, now at the display's size.
    sync_region_window(window);
    cx.defer([s = app_state, self = cx.entity().id()](gui::App& app) {
      for_other_pickers(s, self, app, [](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
        if (!std::exchange(v.hidden_by_panel, false) || v.hidden) return;
        w.show();
        x11_win::set_window_level(w);
        c.notify();
      });
    });
  } else if (wanted && !panel_mode && sel) {
    // The overlay covers its display: its origin is the display's.
    const gui::Point o = display_origin;
    const gui::Bounds on_screen{{o.x + sel->left(), o.y + sel->top()}, sel->size};
    const PanelPlace place = playback_panel_place(on_screen, panel_room({display_origin, display_size},
                                                                        x11_win::work_area(window)), o);
    panel_origin = place.frame.origin;
    panel_hold = place.held_by;
    anchor = place.selection;
    current = gui::Point{place.selection.x + sel->size.width, place.selection.y + sel->size.height};
    panel_mode = true;
    saved_overlay_origin = o;
    dragging = moving = false;
    active_edge = SelectionEdge::None;
    region->box_moving = false;
    // Listed by what it is, not as the overlay it was.
    window.set_title(brand::own_window_title(kPanelName));
    x11_win::make_managed_window(window, place.frame, kPanelMinSize);
    cx.defer([s = app_state, self = cx.entity().id()](gui::App& app) {
      for_other_pickers(s, self, app, [](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
        v.hidden_by_panel = true;
        x11_win::hide_native_window(w);
        c.notify();
      });
    });
  }
  cx.notify();
}

void ShotAreaPickerView::render_playback_panel(gui::Element& root, gui::Size size, const PickerPalette& p,
                                               gui::Context<ShotAreaPickerView>& cx) {
  const toolkit::ThemeColors tips = pickers::toolkit_colors(*p.p);
  const BarButton close{"region-play-close", 32, BarLook::Icon, toolkit::Icon::X, "shot-region-play-close", "",
                        true, false, false, play_act({21}), ""};
  root.child(gui::div()
                 .absolute()
                 .top(8)
                 .left(std::max(size.width - 8 - 32, 0.0f))
                 .child(bar_button(close, p, tips, cx)));
}

}  // namespace pivra::shot_picker
