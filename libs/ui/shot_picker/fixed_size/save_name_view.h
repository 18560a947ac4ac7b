#pragma once
// The name dialog of "Save as preset…": a window that asks for the name of
// the preset the area picker's fixed-size editor made. Save (or Return)
// stores it under the trimmed name, made unique ("Thumb 2" beside
// "Thumb"), as the default preset, writes settings.json and loads it into
// every area picker's open editor; an empty name shows "Enter a name to
// save." and stores nothing. Cancel, Escape and the window's close button
// store nothing. The pickers stand back behind it while it is open (the
// window operations that open it put them back when it closes).

#include "gui/element.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/app/windows.h"
#include "ui/toolkit/textinput.h"

namespace pivra::shot_fixed_size {

using windows::StateHandle;

inline constexpr std::size_t kPresetNameLimit = 64;  // characters

struct FixedSizeSaveNameView {
  settings::FixedSizePreset pending;  // saving replaces only its name
  toolkit::textinput::TextField name;
  StateHandle app_state;
  bool name_error = false;  // a save found the name empty

  static FixedSizeSaveNameView create(StateHandle state, settings::FixedSizePreset pending,
                                      gui::Context<FixedSizeSaveNameView>& cx);
  // True when the preset was stored (the window then closes).
  bool save(gui::Window& w, gui::Context<FixedSizeSaveNameView>& cx);
  gui::Element render(gui::Window& w, gui::Context<FixedSizeSaveNameView>& cx);
};

// The name a preset is stored under: trimmed, and numbered when another
// preset (not the one of `id`) has it; empty when nothing is left.
std::string stored_preset_name(std::string_view typed, const std::string& id,
                               const std::vector<settings::FixedSizePreset>& existing);

}  // namespace pivra::shot_fixed_size
