#pragma once
// The prompt that asks once whether the application takes over the system
// screenshot chords (Ctrl+Shift+3, 4 and 5 on this desktop): "Take Over"
// and "Keep Custom Keys" store the answer in the screenshot settings
// (`hotkey_takeover`, `takeover_prompted`), save them, close the prompt and
// have the global hotkeys rebuilt with the new answer. While input
// monitoring is not granted a hint says why the chords may not arrive.

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

class ShotTakeoverView {
 public:
  // The taskbar entry follows the open prompt (its rule runs now and once it is released).
  ShotTakeoverView(StateHandle app, gui::Context<ShotTakeoverView>& cx);

  // 420 wide centred on the primary display, titled "shot-takeover-title";
  // movable, neither resizable nor minimisable. Its height is its content's
  // (content_height), set as it renders.
  static gui::WindowOptions window_options();
  // The title, the text, the hint when asked, the buttons and the padding
  // around them at 420 points wide.
  static float content_height(bool with_hint);

  // Records the answer, closes the prompt and rebuilds the hotkeys.
  void answer(bool take_over, gui::Window& window, gui::Context<ShotTakeoverView>& cx);
  gui::Element render(gui::Window& window, gui::Context<ShotTakeoverView>& cx);

  static constexpr const char* kRoot = "takeover-root";
  static constexpr const char* kAccept = "takeover-accept";
  static constexpr const char* kKeep = "takeover-keep";
  static constexpr const char* kInputHint = "takeover-input-hint";

  StateHandle app;
  gui::FocusHandle focus_handle;
};

}  // namespace pivra::shot_windows
