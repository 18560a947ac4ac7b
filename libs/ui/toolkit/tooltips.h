#pragma once
// Tooltip closures that show a TabTip: a message looked up each time the tip
// opens (so a language switch shows at once), or a text the element's
// creator looked up when it built the element.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/toolkit/theme.h"
#include "ui/toolkit/widgets.h"

namespace pivra::toolkit::widgets {

// The message `id`, translated on every call.
TooltipBuilder message_tip(std::string id, const ThemeColors& colors);
// A prepared text, shown as it is.
TooltipBuilder text_tip(std::string text, const ThemeColors& colors);

// The fixed-message tips of the editor's controls.
enum class FixedTip : std::uint8_t {
  TimecodeNudgeMinus,  // the "−" button of the timecode stepper
  TimecodeEditHint,    // its time value field
  TimecodeNudgePlus,   // its "+" button
  CloseAnnotateBar,    // "annotate-bar-close"
  CustomColor,         // the custom-colour swatch of the colour rows
};
std::string_view fixed_tip_id(FixedTip tip);
TooltipBuilder fixed_tip(FixedTip tip, const ThemeColors& colors);

// The tips of the marker panel's kind buttons, by marker kind (a-roll,
// b-roll, overlay, text, zoom, layout, cut, note); the last for any other.
std::string_view marker_kind_tip_id(std::size_t kind);
TooltipBuilder marker_kind_tip(std::size_t kind, const ThemeColors& colors);

}  // namespace pivra::toolkit::widgets
