// The drawing tools' property row above the record bar: the same flyout as
// the edit toolbar's (colours, shape variants, text size and bold), placed
// under the record bar's button that opened it. Its controls go through the
// record bar's action, so each change is stamped on the recording at once.

#include <algorithm>
#include <array>

#include "ui/shot_picker/annotate/annotate.h"
#include "ui/shot_picker/annotate/panels.h"
#include "ui/shot_picker/region/record_bar.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_picker {

namespace ann = shot_picker_annotate;

float region_panel_offset(std::uint8_t flyout) {
  // The buttons after the colour chip, 36 points apart from the arrow's 311.
  static constexpr std::array<std::uint8_t, 6> kFromArrow = {ann::kArrow, ann::kPen,         ann::kStep,
                                                             ann::kText,  ann::kHighlighter, ann::kRectangle};
  if (flyout == ann::kFlyoutColour) return 275;
  if (flyout == ann::kFlyoutText) return 419;
  const auto* at = std::find(kFromArrow.begin(), kFromArrow.end(), flyout);
  if (at == kFromArrow.end()) return 8;
  return std::min(311.0f + 36.0f * float(at - kFromArrow.begin()), 588.0f);
}

gui::Element region_props_panel(const ShotAreaPickerView& view, const PickerPalette& p,
                                gui::Context<ShotAreaPickerView>& cx) {
  const float left = region_panel_offset(view.annotate.flyout);
  // Kept inside the bar's width.
  return props_flyout(view, std::min(left, std::max(kRecordBarSize.width - ann::flyout_width(view.annotate.flyout), 0.0f)),
                      p, cx);
}

}  // namespace pivra::shot_picker
