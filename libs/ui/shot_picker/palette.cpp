#include "ui/shot_picker/palette.h"

#include "ui/pickers/picker_common.h"

namespace pivra::shot_picker {

PickerPalette picker_palette(const gui::Entity<state::AppState>& state, gui::App& app) {
  return {&pickers::palette_of(state, app)};
}

}  // namespace pivra::shot_picker
