#pragma once
// What the recording source pickers share: the Start button, the cancel
// request of Escape and right presses, the first-render activation, storing
// the choice in the settings and the hand-over to the recording.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "gui/task.h"
#include "gui/window.h"
#include "ui/pickers/palette.h"
#include "ui/state/app_state.h"
#include "ui/x11_win/frozen_desktop.h"

namespace pivra::pickers {

using StateHandle = gui::Entity<state::AppState>;

// The title of every recording picker overlay; one per display carries " <id>".
inline constexpr const char* kOverlayTitle = "Pivra Overlay";

// The frozen desktop's element in every picker.
inline constexpr const char* kBackdrop = "picker-backdrop";

// Width, the multiplication sign and height without spaces: "1280×720".
std::string size_text(std::uint32_t width, std::uint32_t height);

// The monospaced family that stands for the design's "SF Mono".
inline constexpr const char* kMonoFamily = "monospace";

// The Start button: the record circle with the play icon, then "Start"; its
// click runs `confirm`. The root's press handlers leave presses on it alone
// (`pressed_on`), so that a press there starts nothing beneath: a stopped
// press would have no click either.
gui::Element start_button(std::string id, const ThemePalette& palette, std::function<void(gui::Window&, gui::App&)> confirm);
// What lies under a picker's drawing: with a frozen desktop (no compositing
// manager) its still over the whole window and `dim` above it; without one
// `dim` alone as the window's translucent background. The window picker
// passes no `dim`: its panels dim around the hovered window.
void dimmed_desktop(gui::Element& root, const x11_win::Backdrop& backdrop, std::optional<gui::Rgba> dim);

// The hint at the top left of a picker overlay.
gui::Element hint_bar(std::string id, std::string text, const ThemePalette& palette);
// A picker's note over a window too small to take, with the least size.
std::string too_small_text(std::string_view message_id);
// A short note beside the pointer (`at`, global points; `origin`, the
// window's place), kept inside the viewport; none when the pointer is off
// this window (on another display).
std::optional<gui::Element> pointer_note(std::string id, std::string text, gui::Point at, gui::Point origin,
                                         gui::Size viewport, const ThemePalette& palette);
// Whether the element with this id lies under the point.
bool pressed_on(const gui::Window& window, gui::Point at, std::string_view id);

// Raises the picker cancel request, but only while the picker monitors are
// armed; the cancel watcher of the orchestration acts on it.
void request_picker_cancel();

// The root's key handler (capture phase): Enter or Return confirm (stopping
// the key there when `stop_enter`), Escape stops and asks for the cancel;
// `notify` redraws the view after Escape.
gui::Listener<gui::KeyDownEvent> picker_keys(bool stop_enter, std::function<void(gui::Window&, gui::App&)> confirm,
                                             std::function<void(gui::Window&, gui::App&)> notify);
// The root's press handler (capture phase): a right press stops there and
// asks for the cancel.
gui::Listener<gui::MouseDownEvent> picker_right_press(std::function<void(gui::Window&, gui::App&)> notify);

// The first render of a picker activates its window and brings it to the front.
void activate_once(bool& activated, gui::Window& window);

// The palette of the theme setting the state holds.
const ThemePalette& palette_of(const StateHandle& state, gui::App& app);

// What every picker's render does first: the root takes the focus, the first
// render activates the window; returns the palette.
const ThemePalette& begin_picker_render(gui::Window& window, const gui::FocusHandle& focus, bool& activated,
                                        const StateHandle& state, gui::App& app);

// Closures for the root handlers: redraw the view, or run one of its
// operations taking (window, context); both do nothing once the view is gone.
template <class V>
std::function<void(gui::Window&, gui::App&)> redraw_view(gui::Context<V>& cx) {
  return [self = cx.weak_entity()](gui::Window&, gui::App& a) {
    (void)self.update(a, [](V&, gui::Context<V>& c) { c.notify(); });
  };
}
template <class V>
std::function<void(gui::Window&, gui::App&)> view_operation(gui::Context<V>& cx,
                                                            void (V::*op)(gui::Window&, gui::Context<V>&)) {
  return [self = cx.weak_entity(), op](gui::Window& w, gui::App& a) {
    (void)self.update(a, [&](V& v, gui::Context<V>& c) { (v.*op)(w, c); });
  };
}

// A picker's pointer task: `first` once the opening update has ended, then
// `step` every `period` until the view is gone. Both take (view, context).
template <class V, class First, class Step>
gui::Task<void> follow_pointer(gui::WeakEntity<V> self, gui::AsyncApp async, std::chrono::milliseconds period,
                               First first, Step step) {
  (void)async.update(self, first);
  while (true) {
    auto tick = gui::sleep_for(period);
    co_await tick;
    if (!async.update(self, step)) co_return;
  }
}

// The options every picker and guide overlay shares: frameless above the
// others, transparent, neither movable, resizable nor minimisable, placed at
// `origin` of its display.
gui::WindowOptions overlay_window_options(std::string title, bool focus);
// The focused overlay of one display, titled "Pivra Overlay <id>" and covering it.
struct PickerDisplay;
gui::WindowOptions display_overlay_options(const PickerDisplay& display);

// The settings step of a confirm: `edit` changes the settings, the start
// message is cleared, the settings are saved (a failure is printed, the
// change kept) and the state notified.
void store_choice(const StateHandle& state, gui::App& app, const std::function<void(state::AppState&)>& edit);

// At the end of the update cycle: the picker's own window closes, then every
// source picker, then the recording starts or counts down.
void hand_over_to_recording(const StateHandle& state, gui::WindowId own_window, gui::App& app);

}  // namespace pivra::pickers
