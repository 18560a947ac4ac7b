#pragma once
// The panels of the in-picker annotation that act on the picker view: the
// property flyout beside the toolbar and the custom colour popover.

#include "gui/element.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_picker {

// The flyout row ("shot-picker-annotate-flyout"): the pill pushed `left`
// points into the toolbar's width.
gui::Element props_flyout(const ShotAreaPickerView& view, float left, const PickerPalette& p,
                          gui::Context<ShotAreaPickerView>& cx);
// The custom colour dialog, centred in the window.
gui::Element color_popover(const ShotAreaPickerView& view, gui::Size window, const PickerPalette& p,
                           gui::Context<ShotAreaPickerView>& cx);
// The elements of the popover that take their own presses.
inline constexpr std::string_view kPopoverOwnPressIds[] = {"picker-color-cancel", "picker-color-ok",
                                                           "picker-color-hex"};

}  // namespace pivra::shot_picker
