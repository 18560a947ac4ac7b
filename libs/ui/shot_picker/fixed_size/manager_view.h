#pragma once
// The fixed-size preset manager as a window of its own (the list of
// manager.h under a hint, with Close), for when no area picker is up to
// show it over. It keeps no list: every frame reads the presets and the
// default from the settings, and every button changes the settings, saves
// them and notifies the state, so the pickers and the pause menu follow.
// Escape and Close close it.

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/shot_picker/fixed_size/manager.h"

namespace pivra::shot_fixed_size {

using windows::StateHandle;

struct FixedSizePresetManagerView {
  StateHandle app_state;
  gui::FocusHandle focus_handle;

  static FixedSizePresetManagerView create(StateHandle state, gui::Context<FixedSizePresetManagerView>& cx);
  void apply(const ManagerAction& action, gui::Context<FixedSizePresetManagerView>& cx);
  gui::Element render(gui::Window& w, gui::Context<FixedSizePresetManagerView>& cx);
};

// Closes `w` once the update that asks for it has ended (closing releases its view).
void close_window_soon(gui::Window& w, gui::App& app);

}  // namespace pivra::shot_fixed_size
