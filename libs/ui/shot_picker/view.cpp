// Construction, the picker's window and its keys.

#include <array>
#include <cmath>

#include <QImage>

#include "gui/task.h"
#include "model/url_scheme/url_scheme.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/x11_win/darken.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/hole_shields.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::shot_picker {

namespace {

using namespace std::chrono_literals;

// How long a finished picker stays hidden before the pickers close.
constexpr std::chrono::milliseconds kCloseDelay{32};

void order_out(gui::Window& window) {
  x11_win::hide_native_window(window);
  if (const std::uint32_t id = x11_win::native_window(window)) x11_win::set_input_transparent(id);
}

// The picker closing itself (its Close, Copy and Save, Escape after an area
// recording) took what it keeps from its own pixels: the windows that left
// the screen for it come back with its close, as after a shot.
gui::Task<void> close_pickers_later(gui::AsyncApp async, StateHandle s) {
  auto wait = gui::sleep_for(kCloseDelay);
  co_await wait;
  (void)async.update([&](gui::App& app) {
    windows::ops(app).close_shot_pickers(s, app);
    windows::ops(app).restore_windows_after_shot(s, app);
  });
}

// The still darkened as the outside of a selection shows it, made off the
// UI thread so that neither the first frame nor the first drag waits for it.
gui::Task<void> dim_for_selection(gui::WeakEntity<ShotAreaPickerView> self, gui::AsyncApp async,
                                  std::shared_ptr<const std::vector<std::uint8_t>> bgra, std::uint32_t width,
                                  std::uint32_t height) {
  auto job = async.background().run([bgra, width, height] {
    constexpr auto keep = std::uint32_t((1 - kPickerDimSelected) * 256 + 0.5f);
    // Opaque, as the still itself: drawn as a plain copy, with no blending.
    QImage dark(int(width), int(height), QImage::Format_RGB32);
    const std::size_t row = std::size_t(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y)
      x11_win::darken_opaque({bgra->data() + y * row, row}, {dark.scanLine(int(y)), row}, keep);
    return gui::RenderImage::from_qimage(std::move(dark));
  });
  auto image = co_await job;
  (void)async.update(self, [&](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& cx) {
    v.frozen_selected_dim = std::move(image);
    if (v.anchor) cx.notify();
  });
}

}  // namespace

PickerFlags& picker_flags() {
  static PickerFlags flags;
  return flags;
}

ShotAreaPickerView::ShotAreaPickerView(StateHandle app, PickerPurpose mode, std::uint32_t display,
                                       PendingArea pending, std::optional<x11_win::FrozenScreen> still,
                                       gui::Point origin, gui::Context<ShotAreaPickerView>& cx)
    : app_state(std::move(app)), purpose(mode), display_index(display), display_origin(origin), pending_area(pending) {
  if (still && still->usable()) install_frozen(std::move(*still), cx);
  rest.since = clock();
  cx.app().foreground().spawn(dwell_poll(cx.weak_entity(), cx.app().to_async())).detach();
}

void ShotAreaPickerView::install_frozen(x11_win::FrozenScreen still, gui::Context<ShotAreaPickerView>& cx) {
  frozen_bgra = still.bgra;
  frozen_scale = still.scale;
  frozen_width = still.width;
  frozen_height = still.height;
  frozen_image = still.image;
  display_size = {float(still.rect.width), float(still.rect.height)};
  frozen = std::move(still);
  // The darker copy of the old still would show the old screen around the selection.
  frozen_selected_dim.reset();
  cx.app()
      .foreground()
      .spawn(dim_for_selection(cx.weak_entity(), cx.app().to_async(), frozen_bgra, frozen_width, frozen_height))
      .detach();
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
    x11_win::keep_input_transparent(window, true);
  } else {
    x11_win::keep_input_transparent(window, false);
    // The whole overlay again, where the capture had cut it to the area's
    // frame (X11 only: a Wayland window is never cut); a locked scrolling
    // area keeps the frame (render).
    if (x11_win::native_window(window) && !scroll_locked)
      x11_win::cut_window_to(window, {{{0, 0}, window.viewport_size()}});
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

bool ShotAreaPickerView::on_escape(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  if (!region) return false;
  if (region->exporting && region->export_cancel) region->export_cancel->store(true, std::memory_order_release);
  else if (region->save_dialog_open) region->save_dialog_open = false;
  else if (region->open_menu != 0) region->open_menu = 0;
  else if (region->phase == RegionRecordState::Phase::Playback) return close_picker(window, cx), true;
  else if (region->frame_count() == 0 || discard_asked) return exit_region_recording(window, cx), true;
  else {
    // A take is not thrown away on one key: it waits, paused, for the answer.
    discard_asked = true;
    if (region->phase == RegionRecordState::Phase::Recording) {
      region->phase = RegionRecordState::Phase::Paused;
      if (region->driver) region->driver->pause();
    }
    sync_region_window(window);
  }
  cx.notify();
  return true;
}

void ShotAreaPickerView::publish_escape_steps() {
  const auto& a = annotate;
  const bool steps = !hidden && (fixed_manager_open || fixed_editor || fixed_follow || a.popover_open() ||
                                 a.flyout != shot_picker_annotate::kFlyoutNone || a.text_edit || a.drag ||
                                 (a.tool >= shot_picker_annotate::kArrow && a.tool < shot_picker_annotate::kToolCount) ||
                                 active_edge != SelectionEdge::None ||
                                 (dwell && (dwell->ocr_flyout_open || dwell->page != DwellPage::Main)) ||
                                 // A region recording has its own Escape steps (the discard question, a
                                 // menu, a save to cancel, leaving the take) before the pickers close.
                                 region);
  // As with the dwell letters, only the picker that said so takes it back.
  if (!steps && !escape_published) return;
  x11_win::picker_mailbox().escape_steps_back.store(steps, std::memory_order_release);
  escape_published = steps;
}

void ShotAreaPickerView::tell_prompt_room(const gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  // Where the prompt stands (kept while it is aside, to know when it may
  // come back).
  if (const state::AppState* st = app_state.read(cx.app()))
    if (const gui::Window* prompt = st->window_slots.takeover_prompt.window(cx.app()))
      prompt_box = prompt->native_bounds();
  const auto covers = [&] {
    if (fixed_editor || fixed_manager_open) return true;  // in the middle of the display
    if (!prompt_box) return false;
    const gui::Point at = window.native_bounds().origin;
    for (std::string_view id : kOwnPressIds)
      if (const gui::Node* n = window.tree().find(id)) {
        const gui::Bounds b{{at.x + n->bounds.left(), at.y + n->bounds.top()}, n->bounds.size};
        if (b.overlaps(*prompt_box)) return true;
      }
    return false;
  };
  const bool aside = !hidden && covers();
  // The tree read is the last frame's: where what is placed over the overlay
  // changed in this one, the next frame looks again.
  const auto point = [](std::optional<gui::Point> q) { return q ? std::pair{q->x, q->y} : std::pair{-1.0f, -1.0f}; };
  const std::array<std::pair<float, float>, 5> placed = {
      point(anchor), point(current), point(dwell ? std::optional(dwell->anchor) : std::nullopt),
      std::pair{float(annotate.flyout), float(selection_ready)},
      std::pair{float(fixed_manager_open), float(fixed_editor.has_value())}};
  if (prompt_box && placed != prompt_room_placed) cx.notify();
  prompt_room_placed = placed;
  if (aside == prompt_aside_told) return;
  prompt_aside_told = aside;
  cx.defer([s = app_state, aside](gui::App& app) { windows::ops(app).set_takeover_prompt_aside(s, aside, app); });
}

void ShotAreaPickerView::handle_escape(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  if (fixed_manager_open) {
    fixed_manager_open = false;
  } else if (fixed_editor) {
    if (fixed_editor->field != 6 || fixed_editor->presets_open) {
      fixed_editor->field = 6;
      fixed_editor->presets_open = false;
    } else {
      const auto back = fixed_editor->dwell_anchor;
      fixed_editor.reset();
      if (back) open_dwell(*back);
    }
  } else if (fixed_follow) {
    // The applied fixed size stops following the pointer and stays there.
    fixed_follow = dragging = moving = false;
  } else if (shot_picker_annotate::cancel_step(annotate)) {
    // The annotation's own steps back: popover, flyout, text, drag, tool.
    refresh_annotated_preview(window.viewport_size());
  } else if (active_edge != SelectionEdge::None) {
    active_edge = SelectionEdge::None;
  } else if (dwell && (dwell->ocr_flyout_open || dwell->page != DwellPage::Main)) {
    // A flyout or page the user opened steps back; the panel itself, which
    // opened of its own when the pointer rested, is no step: the one
    // Escape the hint speaks of cancels with it up.
    if (dwell->ocr_flyout_open) dwell->ocr_flyout_open = false;
    else dwell->page = DwellPage::Main;
  } else {
    if (dwell) {
      dwell.reset();
      rest.dismissed = true;
    }
    if (!on_escape(window, cx)) pickers::request_picker_cancel();
  }
  cx.notify();
}

void ShotAreaPickerView::key_down(const gui::KeyDownEvent& e, gui::Window& window,
                                  gui::Context<ShotAreaPickerView>& cx) {
  static constexpr std::pair<const char*, EditKey> kEditKeys[] = {
      {"left", EditKey::Left},           {"right", EditKey::Right},  {"up", EditKey::Up}, {"down", EditKey::Down},
      {"backspace", EditKey::Backspace}, {"delete", EditKey::Delete}};
  if (hidden) return;
  if (e.key == "escape") {
    window.stop_propagation();
    return handle_escape(window, cx);
  }
  if (e.key == "shift") {
    if (!e.is_repeat) shift_pressed(cx);
    return;
  }
  if (fixed_editor_key(e, window, cx)) return;
  // The popover's hex field types its own keys; Return there is Done.
  if (annotate.popover_open() && annotate.hex_field.active) {
    if (e.key == "enter" || e.key == "return") {
      window.stop_propagation();
      apply_picker_action({std::uint8_t(PickerAction::Tag::CustomColorDone)}, window, cx);
    }
    return;
  }
  if (text_edit_key_down(e, window, cx)) return;
  if (!e.modifiers.control && !e.modifiers.alt && !e.modifiers.super && region_record_key_down(e.key, window, cx))
    return window.stop_propagation();
  // While the dwell panel is up its letters and chords come first.
  if (dwell_key(e, window, cx)) return;
  if (edit_stage_key(e, window, cx) || color_key(e, window, cx)) return;
  if (e.key == "enter" || e.key == "return") {
    window.stop_propagation();
    if (annotate.has_annotations()) {
      (void)app_state.update(cx, [](state::AppState& st, gui::Context<state::AppState>&) {
        st.pending_shot_action = url_scheme::UrlShotAction::annotate;
      });
      hand_annotations_over(cx);
    }
    return confirm_selection(window, cx);
  }
  if (e.key == "space") {
    window.stop_propagation();
    if (dragging || placed) {
      moving = !moving;
      move_origin = pointer;
      cx.notify();
    }
    return;
  }
  if ((e.key == "z" || e.key == "Z") && e.modifiers.control && annotate.has_annotations()) {
    window.stop_propagation();
    if (e.modifiers.shift ? shot_picker_annotate::redo(annotate) : shot_picker_annotate::undo(annotate))
      refresh_annotated_preview(window.viewport_size());
    cx.notify();
    return;
  }
  if (e.modifiers.control || e.modifiers.alt || e.modifiers.super) return;
  for (const auto& [name, key] : kEditKeys)
    if (e.key == name) {
      window.stop_propagation();
      return handle_edit_key(key, e.modifiers.shift, window, cx);
    }
}

void ShotAreaPickerView::key_up(const gui::KeyUpEvent& e, gui::Window&, gui::Context<ShotAreaPickerView>&) {
  if (e.key == "shift") shift_down = false;
}

void ShotAreaPickerView::shift_pressed(gui::Context<ShotAreaPickerView>& cx) {
  // Only a press edge counts; while something is dragged Shift locks the aspect instead.
  if (shift_down) return;
  shift_down = true;
  if (dragging || edge_dragging || scroll_locked || dwell) return;
  color_format = ColorFormat((std::uint8_t(color_format) + 1) % 3);
  cx.notify();
}

void ShotAreaPickerView::handle_edit_key(EditKey key, bool shift, gui::Window& window,
                                         gui::Context<ShotAreaPickerView>& cx) {
  // The picker monitors hand these keys over instead of the window: while
  // text is typed (a text layer, a size field, the hex field) they edit it.
  static constexpr const char* kNames[] = {"", "left", "right", "up", "down", "backspace", "delete", "tab"};
  if (std::uint8_t(key) < std::size(kNames) &&
      (annotate.text_edit || fixed_editor || (annotate.popover_open() && annotate.hex_field.active))) {
    gui::KeyDownEvent typed{kNames[std::uint8_t(key)], "", {}};
    typed.modifiers.shift = shift;
    if (annotate.popover_open() && annotate.hex_field.active) {
      if (annotate.hex_field.key_down(typed)) {
        shot_picker_annotate::type_custom_hex(annotate);
        cx.notify();
      }
      return;
    }
    if (fixed_editor_key(typed, window, cx, false) || text_edit_key_down(typed, window, cx, false)) return;
  }
  const float step = shift ? 1 : 8;
  gui::Point by;
  switch (key) {
    case EditKey::Left: by = {-step, 0}; break;
    case EditKey::Right: by = {step, 0}; break;
    case EditKey::Up: by = {0, -step}; break;
    case EditKey::Down: by = {0, step}; break;
    case EditKey::Backspace:
    case EditKey::Delete:
      if (shot_picker_annotate::delete_selected_layer(annotate)) {
        refresh_annotated_preview(window.viewport_size());
        cx.notify();
      }
      return;
    case EditKey::Tab: return;  // Tab copies the colour under the pointer, with the picker's actions
  }
  if (!(dragging || selection_ready) || !anchor || !current) return;
  if (active_edge == SelectionEdge::None) {
    anchor = *anchor + by;
    current = *current + by;
  } else {
    const gui::Bounds r = nudge_selection_edge(active_edge, window.viewport_size(), rect_of(*anchor, *current), by);
    anchor = r.origin;
    current = gui::Point{r.right(), r.bottom()};
  }
  cx.notify();
}

}  // namespace pivra::shot_picker
