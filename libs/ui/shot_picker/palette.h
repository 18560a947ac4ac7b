#pragma once
// The picker's colours by the names its overlay and panels use, over the
// 31-colour palette it shares with the recording pickers (a dark and a
// light column, chosen on every frame from the theme setting and, for
// "system", the desktop's appearance).

#include "gui/app.h"
#include "gui/geometry.h"
#include "ui/pickers/palette.h"
#include "ui/state/app_state.h"

namespace pivra::shot_picker {

struct PickerPalette {
  const pickers::ThemePalette* p;

  gui::Rgba background() const { return p->colors[0]; }
  gui::Rgba surface() const { return p->colors[1]; }
  gui::Rgba panel() const { return p->colors[2]; }
  gui::Rgba hover_fill() const { return p->colors[3]; }
  gui::Rgba row_hover() const { return p->colors[4]; }
  gui::Rgba separator() const { return p->colors[5]; }
  gui::Rgba border() const { return p->colors[6]; }
  gui::Rgba panel_border() const { return p->colors[7]; }
  gui::Rgba text() const { return p->colors[8]; }
  gui::Rgba text_secondary() const { return p->colors[9]; }
  gui::Rgba text_tertiary() const { return p->colors[10]; }
  gui::Rgba on_accent() const { return p->colors[12]; }
  gui::Rgba accent() const { return p->colors[13]; }
  gui::Rgba accent_hover() const { return p->colors[14]; }
  gui::Rgba accent_fill() const { return p->colors[15]; }
  gui::Rgba accent_soft() const { return p->colors[16]; }
  gui::Rgba success() const { return p->colors[18]; }
};

// The palette of this frame for the theme setting the state holds.
PickerPalette picker_palette(const gui::Entity<state::AppState>& state, gui::App& app);

// A button of the picker's dialogs (the custom colour, the fixed size): the
// accent one is the dialog's own action, the other Cancel. Its click is the caller's.
gui::Element dialog_button(std::string id, const char* label_id, bool primary, const PickerPalette& p);

// The card of the picker's dialogs over the overlay (the fixed-size editor,
// the preset manager): a column `width` wide with its frame and shadow.
gui::Element dialog_card(std::string id, float width, float shadow_alpha, const PickerPalette& p);
// Its 44-px header: the title at the left, the close cross `close_id` at
// the right (the cross's click is the caller's; pass the element back in).
gui::Element dialog_header(const char* title_id, gui::Element close_cross, const PickerPalette& p);
gui::Element dialog_close_cross(std::string close_id, const PickerPalette& p);

}  // namespace pivra::shot_picker
