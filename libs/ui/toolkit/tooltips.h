#pragma once
// Tooltip closures that show a TabTip: a message looked up each time the tip
// opens (so a language switch shows at once), or a text the element's
// creator looked up when it built the element.

#include <cstddef>
#include <cstdint>
#include <optional>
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
  // the editor's timeline toolbar, timeline, canvas and inspectors
  TimelineZoom,
  TimelineLayers,
  PlaybackSpeed,
  PreviewQuality,
  TimelineResize,
  AddTransition,
  AnnotateEmoji,
  Delete,               // the cursor inspector's delete button
  ChooseBackgroundMusic,
  SmartClip,            // the timeline toolbar's smart-clip button
  // the screenshot windows
  LockAspect,
  LineBothEnds,
  TransparentBackground,
  AnnotationColor,      // the colour swatch of the region-recording bar
};
std::string_view fixed_tip_id(FixedTip tip);
TooltipBuilder fixed_tip(FixedTip tip, const ThemeColors& colors);

// Tips that show a state captured when the element was built, not when the
// tip opens: the play button ("Pause" while playing), the canvas scale
// button (by whether the canvas fits the window), the export button
// ("Encoding 42%" while exporting, else "Export Video").
std::string_view play_tip_id(bool playing);
std::string_view canvas_scale_tip_id(bool fits_window);
TooltipBuilder export_button_tip(std::optional<std::uint32_t> percent, const ThemeColors& colors);

// The overlay-mode chips of the mask and 3D panels: the mode's name by its
// value 0..12 (mask, spotlight, arrow, box, outline, circle, text, mosaic,
// highlighter, step, blur, pen, magnifier); the mask for any other value.
std::string_view overlay_mode_tip_id(std::uint8_t mode);

// The tips of the marker panel's kind buttons, by marker kind (a-roll,
// b-roll, overlay, text, zoom, layout, cut, note); the last for any other.
std::string_view marker_kind_tip_id(std::size_t kind);
TooltipBuilder marker_kind_tip(std::size_t kind, const ThemeColors& colors);

// The numbering buttons of the step tool, by format (decimal, upper-case
// letters, lower-case letters, upper-case and lower-case Roman numerals;
// decimal for any other value): the format's name, translated each time the
// tip opens so that a language switch shows at once.
std::string_view step_format_tip_id(std::size_t format);
TooltipBuilder step_format_tip(std::size_t format, const ThemeColors& colors);

}  // namespace pivra::toolkit::widgets
