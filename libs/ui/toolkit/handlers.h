#pragma once
// The small event handlers that the screenshot export dialog, the annotation
// panels and the editor's option chips attach to their elements. Every one
// runs the same sequence: check the event, upgrade the weak handle of its
// view (a released view ends it silently), change the view, notify it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "gui/app.h"
#include "gui/element.h"
#include "model/screenshot/records.h"

namespace pivra::toolkit::widgets {

// ---- the sequence ----

// A listener that runs `body(V&, const E&, Window&, Context<V>&)` on the view
// when `check(e)` holds, then notifies the view.
template <class V, class E, class Check, class Body>
gui::Listener<E> view_handler(gui::WeakEntity<V> view, Check check, Body body) {
  return [view = std::move(view), check = std::move(check), body = std::move(body)](
             const E& e, gui::Window& w, gui::App& app) mutable {
    if (!check(e)) return;
    (void)view.update(app, [&](V& v, gui::Context<V>& cx) {
      body(v, e, w, cx);
      cx.notify();
    });
  };
}

inline bool any_event(const auto&) { return true; }
// Mouse-move handlers of the sliders act only while the left button is held.
inline bool left_button_held(const gui::MouseMoveEvent& e) {
  return e.pressed_button == gui::MouseButton::Left;
}

// A press of the left button (the element's listener is registered for it),
// a move with it held, and a click, each running `body(V&, Context<V>&)` or,
// for the pointer forms, `body(V&, float x, Context<V>&)`.
template <class V, class Body>
gui::Element&& on_left_press(gui::Element&& e, gui::WeakEntity<V> view, Body body) {
  return std::move(e).on_mouse_down(
      gui::MouseButton::Left,
      view_handler<V, gui::MouseDownEvent>(
          std::move(view), any_event<gui::MouseDownEvent>,
          [body = std::move(body)](V& v, const gui::MouseDownEvent&, gui::Window&,
                                   gui::Context<V>& cx) mutable { body(v, cx); }));
}

template <class V, class Body>
gui::Element&& on_click_update(gui::Element&& e, gui::WeakEntity<V> view, Body body) {
  return std::move(e).on_click(view_handler<V, gui::ClickEvent>(
      std::move(view), any_event<gui::ClickEvent>,
      [body = std::move(body)](V& v, const gui::ClickEvent&, gui::Window&,
                               gui::Context<V>& cx) mutable { body(v, cx); }));
}

// A slider track: the pointer's x on a left press, and on every move while
// the left button stays held.
template <class V, class Body>
gui::Element&& on_slider_drag(gui::Element&& e, gui::WeakEntity<V> view, Body body) {
  auto press = view_handler<V, gui::MouseDownEvent>(
      view, any_event<gui::MouseDownEvent>,
      [body](V& v, const gui::MouseDownEvent& ev, gui::Window&, gui::Context<V>& cx) mutable {
        body(v, ev.position.x, cx);
      });
  auto move = view_handler<V, gui::MouseMoveEvent>(
      std::move(view), left_button_held,
      [body](V& v, const gui::MouseMoveEvent& ev, gui::Window&, gui::Context<V>& cx) mutable {
        body(v, ev.position.x, cx);
      });
  return std::move(e)
      .on_mouse_down(gui::MouseButton::Left, std::move(press))
      .on_mouse_move(std::move(move));
}

// ---- what the handlers decide ----

// The screenshot export dialog's formats, in chip order; GIF needs frames.
enum class ShotExportFormat : std::uint8_t { Png = 0, Jpeg = 1, WebP = 2, Gif = 3 };
// The format a chip click chooses: the chip's own when the screenshot can be
// written so (any of the four with animation frames, JPEG or WebP without),
// else PNG.
ShotExportFormat export_format_for_chip(std::size_t chip, bool has_frames);

// The scale chips "shot-export-pct-25" .. "shot-export-pct-100"; a click sets
// the size mode to scaled with the chip's percentage.
inline constexpr std::array<std::uint32_t, 4> kExportScalePercents = {25, 50, 75, 100};
inline constexpr std::uint8_t kExportSizeScaled = 1;

// The editor's zoom looks that the auto-zoom option chips choose.
enum class ZoomLook : std::uint8_t { Camera = 0, Loupe = 1 };

// What a click on an editor inspector option chip with id `id` does besides
// focusing the chip and saving the edit.
struct OptionChipEffect {
  std::optional<ZoomLook> zoom_look;  // only while the project is loaded
  bool restart_preview = false;       // an audio preset while the preview plays
  friend bool operator==(const OptionChipEffect&, const OptionChipEffect&) = default;
};
OptionChipEffect option_chip_effect(std::string_view id, bool project_loaded, bool preview_playing);

// The 3D panel's focus button ("d3-focus-pick"): toggles focus picking; when
// picking comes on for a screenshot without a 3D scene, it gets the
// "Product" look to pick on (yaw 22°, pitch 12°, a 50 mm lens at f/5.6).
screenshot::Shot3d focus_pick_scene();
void toggle_focus_picking(bool& picking, std::optional<screenshot::Shot3d>& scene);

// ---- the editor's b-roll inspector ----

// The position steppers ("broll-pos-x-plus", "broll-pos-x-minus" and the y
// pair) move the selected segment's centre by 0.05 of the frame per click.
inline constexpr float kBrollPositionStep = 0.05f;
enum class BrollAxis : std::uint8_t { X = 0, Y = 1 };
// The value the inspector showed plus the step, kept within 0..1.
float broll_position_after_step(float shown, float delta);

// The click handler of one stepper button, made anew on every render with
// the segment's index and the value shown: the new value is computed from
// that value, not read back. `V` gives the open project's b-roll list
// (`brolls()`, null without a project) and saves the edit
// (`save_edit(Context<V>&)`, which also commits the undo entry). A segment no
// longer in the list is left alone; the edit is saved and the view notified
// all the same.
template <class V>
gui::Listener<gui::ClickEvent> broll_position_stepper(gui::WeakEntity<V> view, std::size_t index, BrollAxis axis,
                                                      float shown, float delta) {
  return view_handler<V, gui::ClickEvent>(
      std::move(view), any_event<gui::ClickEvent>,
      [index, axis, shown, delta](V& v, const gui::ClickEvent&, gui::Window&, gui::Context<V>& cx) {
        if (auto* list = v.brolls(); list && index < list->size())
          list->edit(index).center[static_cast<std::size_t>(axis)] = broll_position_after_step(shown, delta);
        v.save_edit(cx);
      });
}

}  // namespace pivra::toolkit::widgets
