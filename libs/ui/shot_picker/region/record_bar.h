#pragma once
// The bars of an area recording, built on every frame from the view's
// state; every control hands its action to the view.

#include "gui/element.h"
#include "ui/shot_picker/palette.h"

namespace pivra::shot_picker {

class ShotAreaPickerView;

// The record bar with the row above it, placed for the selection.
gui::Element record_bar(const ShotAreaPickerView& view, gui::Bounds selection, gui::Size window,
                        const PickerPalette& p, gui::Context<ShotAreaPickerView>& cx);
// The drawing tools' property row above the record bar, pushed under the
// button that opened it.
gui::Element region_props_panel(const ShotAreaPickerView& view, const PickerPalette& p,
                                gui::Context<ShotAreaPickerView>& cx);
// That push: the left edge of the opening button inside the bar.
float region_panel_offset(std::uint8_t flyout);

}  // namespace pivra::shot_picker
