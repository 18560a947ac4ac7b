// The root's pointer listeners: a press starts a selection, an edge or
// corner drag or a move; a drag draws, resizes or moves; a release keeps
// the selection for adjusting (or, for the recognising and scrolling
// purposes, confirms it). A click without a drag takes the window under it.

#include <cmath>

#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/region/record_bar.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_picker {

namespace {

// Less than this from the press in both directions, a release is a click.
constexpr float kClickSlop = 3;

bool is_click(gui::Point a, gui::Point b) { return std::fabs(a.x - b.x) < kClickSlop && std::fabs(a.y - b.y) < kClickSlop; }

}  // namespace

void ShotAreaPickerView::pointer_down(const gui::MouseDownEvent& e, gui::Window& window,
                                      gui::Context<ShotAreaPickerView>& cx) {
  if (e.button == gui::MouseButton::Right) {
    window.stop_propagation();
    pickers::request_picker_cancel();
    cx.notify();
    return;
  }
  if (e.button != gui::MouseButton::Left || hidden || capturing) return;
  // A press while a drag is still held: its release landed on a panel,
  // which keeps the pointer's events from the root. The drag ended there.
  if (!fixed_follow) end_held_drag(cx);
  const gui::Point p = e.position;
  const gui::Size size = window.viewport_size();
  if (scroll_locked) {
    window.stop_propagation();
    return;
  }
  if (popover_pointer_down(e, window, cx)) return;
  // Presses on the panels and buttons over the overlay are theirs: the root
  // leaves them to the element's own handlers instead of stopping them here,
  // in the capture phase, which would keep them from that element too.
  for (std::string_view id : kOwnPressIds)
    if (pickers::pressed_on(window, p, id)) return;
  // The playback panel's ground moves the panel.
  if (panel_mode) {
    window.stop_propagation();
    window.start_window_move();
    return;
  }
  if (on_own_panel(window, p, cx.app())) return;
  // An applied fixed size that follows the pointer: the click takes it there.
  if (fixed_follow && selection_bounds()) {
    window.stop_propagation();
    fixed_follow = dragging = moving = false;
    return confirm_selection(window, cx);
  }
  // The text layer being typed, then a press with the active tool.
  if (annotate_pointer_down(e, window, cx)) return;
  const auto sel = selection_bounds();
  if (placed && sel && confirm_button_hit(anchor, current, p, size)) {
    window.stop_propagation();
    confirm_selection(window, cx);
    return;
  }
  window.stop_propagation();
  const bool edges_open = !region || region->phase <= RegionRecordState::Phase::Countdown;
  if (!edges_open) {
    dragging = moving = false;
    cx.notify();
    return;
  }
  if (sel && selection_ready) {
    if (const SelectionEdge edge = selection_handle_at(p, *sel); edge != SelectionEdge::None) {
      active_edge = edge;
      edge_dragging = selection_ready = true;
      dragging = moving = false;
      dwell.reset();
      cx.notify();
      return;
    }
  }
  if (region) return cx.notify();
  if (dwell) {
    if (annotate.toolbar_used || is_idle()) {
      dwell.reset();
      annotate.flyout = shot_picker_annotate::kFlyoutNone;
      annotate.popover = shot_picker_annotate::PopoverMode::Closed;
      cx.notify();
    } else {
      confirm_selection(window, cx);
    }
    return;
  }
  if (selection_ready && placed) {
    dragging = moving = true;
    edge_dragging = false;
    move_origin = p;
  } else if (selection_ready) {
    if (!is_idle()) return confirm_selection(window, cx);
    // In the edit stage a press elsewhere only closes the flyout and the popover.
    annotate.flyout = shot_picker_annotate::kFlyoutNone;
    annotate.popover = shot_picker_annotate::PopoverMode::Closed;
  } else {
    annotate = reset_annotate_state();
    anchor = current = pointer = p;
    dragging = true;
    moving = selection_ready = placed = false;
    move_origin.reset();
    aspect_lock.reset();
    active_edge = SelectionEdge::None;
    edge_dragging = false;
    rest = {p, clock(), true};
    (void)desktop_windows(size, cx.app());  // listed now, for the snapping and the click
  }
  cx.notify();
}

void ShotAreaPickerView::pointer_move(const gui::MouseMoveEvent& e, gui::Window& window,
                                      gui::Context<ShotAreaPickerView>& cx) {
  if (scroll_locked || hidden) return;
  const gui::Point p = e.position;
  pointer = p;
  // So does a move with no button held: the selection stays as the drag
  // left it, not where the pointer comes back from the panel.
  if (!e.dragging() && !fixed_follow && (dragging || edge_dragging)) return end_held_drag(cx);
  // A timeline drag follows the pointer even off the bar.
  if (region && drag_target != 3) {
    if (const auto sel = selection_bounds())
      apply_region_play_action({0, playback_fraction(p, *sel, window.viewport_size())}, window, cx);
    return;
  }
  // Dragged on, away from where the panel opened and off it: the panel goes.
  if (dwell && dragging && rest.armed) {
    const float dx = p.x - rest.anchor.x, dy = p.y - rest.anchor.y;
    if (dx * dx + dy * dy > shot_dwell::kDragAwaySquared &&
        !shot_dwell::panel_or_menu_contains_point(*dwell, fixed_preset_count(cx.app()), p, window.viewport_size()))
      dwell.reset();
  }
  if (annotate_pointer_move(p, window, cx)) return;
  if (edge_dragging) {
    drag_selection_edge(p, window.viewport_size(), cx);
  } else if (dragging && (moving || placed)) {
    if (move_origin && anchor && current) {
      const gui::Point by = p - *move_origin;
      anchor = *anchor + by;
      current = *current + by;
    }
    move_origin = p;
  } else if (dragging) {
    current = window_rects ? snap_to_window_edges(p, *window_rects) : p;
    set_aspect_lock(e.modifiers.shift);
  }
  cx.notify();
}

bool ShotAreaPickerView::on_own_panel(const gui::Window& window, gui::Point p, gui::App& app) const {
  for (std::string_view id : kOwnPressIds)
    if (pickers::pressed_on(window, p, id)) return true;
  if (dwell && shot_dwell::panel_or_menu_contains_point(*dwell, fixed_preset_count(app), p, window.viewport_size()))
    return true;
  return fixed_editor || fixed_manager_open;
}

void ShotAreaPickerView::end_held_drag(gui::Context<ShotAreaPickerView>& cx) {
  if (!dragging && !edge_dragging) return;
  dragging = moving = edge_dragging = false;
  selection_ready = true;
  cx.notify();
}

void ShotAreaPickerView::pointer_up(const gui::MouseUpEvent& e, gui::Window& window,
                                    gui::Context<ShotAreaPickerView>& cx) {
  if (hidden) return;
  const gui::Point p = e.position;
  if (region && (drag_target != 3 || region->box_moving)) {
    end_playback_drag();
    if (const auto sel = selection_bounds()) sync_region_window(window);
    cx.notify();
    return;
  }
  // Releases on the preset manager and the fixed-size editor are theirs, as
  // their presses are: a drag still held when they opened ends where it was.
  if (fixed_editor || fixed_manager_open) return end_held_drag(cx);
  if (annotate_pointer_up(p, window, cx)) return;
  // So are releases on every other panel (the buttons among them keep
  // theirs by their click).
  if (on_own_panel(window, p, cx.app())) return end_held_drag(cx);
  if (edge_dragging) {
    drag_selection_edge(p, window.viewport_size(), cx);
    edge_dragging = false;
    selection_ready = true;
    cx.notify();
    return;
  }
  if (!dragging) return;
  if (!moving && !placed) {
    if (anchor && is_click(*anchor, p)) {
      // A click without a drag takes the window under it, clipped to the display.
      if (const auto w = window_rects ? window_at(p, *window_rects) : std::nullopt) {
        anchor = w->origin;
        current = gui::Point{w->right(), w->bottom()};
      } else {
        current = p;
      }
    } else {
      current = window_rects ? snap_to_window_edges(p, *window_rects) : p;
      set_aspect_lock(e.modifiers.shift);
    }
    if (const auto r = selection_bounds(); !r || r->size.width < 1 || r->size.height < 1) {
      // A click on the bare desktop selects nothing.
      anchor.reset();
      current.reset();
      dragging = false;
      cx.notify();
      return;
    }
    if (!dwell && purpose != PickerPurpose::Area) return confirm_selection(window, cx);
  }
  dragging = moving = false;
  selection_ready = true;
  // Released, an area's selection enters the edit stage: adjusted,
  // annotated, then confirmed with Return.
  if (purpose == PickerPurpose::Area) annotate.armed = true;
  cx.notify();
}

}  // namespace pivra::shot_picker
