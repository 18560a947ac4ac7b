#pragma once
// The annotation inspector of the selected overlay (annotation.cpp): its
// header with the segment's number and the previous and next buttons, the
// start and end rows, the shape, colour, step number, text, line style and
// arrow head sections, the value rows and the delete button. Its value rows
// are one table (annotation_sliders.cpp), which the keyboard's nudges of the
// same sliders read too; its dropdowns one builder (annotation_dropdowns.cpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "model/project/overlay_segment.h"
#include "ui/editor/panels.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor {

// ---- value rows

struct OverlaySlider {
  std::string_view id;     // the row's track: "ov-size" .. "ov-pos-y"
  std::uint8_t slider;     // its stop in the keyboard's focus ring
  // The layer's value as a fraction of the row (clamped), and the value at a fraction.
  float (*fraction)(const overlay::OverlayLayer& layer);
  void (*set)(overlay::OverlayLayer& layer, float f);
};
// In the focus ring's order: stroke 13, size 14, opacity 15, feather 16, corner radius 17, x 18, y 19.
extern const std::array<OverlaySlider, 7> kOverlaySliders;
const OverlaySlider* overlay_slider(std::uint8_t slider);
// The row's label (a message id, shown as its icon's tooltip) and icon by
// the overlay's mode: the size and opacity rows change theirs.
struct OverlaySliderName {
  const char* label;
  toolkit::Icon icon;
};
OverlaySliderName overlay_slider_name(const OverlaySlider& row, overlay::OverlayMode mode);
// The label translated.
std::string overlay_slider_label(const OverlaySlider& row, overlay::OverlayMode mode);
// Whether the mode (and the layer's shape) has the row.
bool overlay_has_slider(const OverlaySlider& row, const overlay::OverlaySegment& seg);
// The value at fraction f written to the overlay at `index` (its edited layer); the stroke
// row also becomes the stroke of new annotations. Nothing is saved here.
void set_overlay_slider(EditorView& v, std::size_t index, const OverlaySlider& row, float f);
std::vector<gui::Element> overlay_slider_rows(const EditorView& v, std::size_t index, const overlay::OverlaySegment& seg,
                                              const EditorTheme& theme, Cx& cx);

// ---- dropdowns

enum class OverlayDropdown : std::uint8_t { shape = 0, line_style = 1, arrow_head = 2 };
// A click on a dropdown's trigger: every other menu closed, this one toggled.
void toggle_overlay_dropdown(EditorView& v, OverlayDropdown kind);
gui::Element render_overlay_dropdown(std::string id, bool open, OverlayDropdown kind, gui::Element trigger,
                                     std::vector<gui::Element> items, const EditorTheme& theme, Cx& cx);
gui::Element overlay_shape_dropdown(EditorView& v, std::size_t index, const overlay::OverlayLayer& layer,
                                    const EditorTheme& theme, Cx& cx);
gui::Element overlay_line_style_dropdown(EditorView& v, std::size_t index, const overlay::OverlayLayer& layer,
                                         const EditorTheme& theme, Cx& cx);
gui::Element overlay_arrow_head_dropdown(EditorView& v, std::size_t index, const overlay::OverlayLayer& layer,
                                         const EditorTheme& theme, Cx& cx);

// ---- the column

// The sections that show for the overlay, by their element ids (for the
// keyboard's ring and the tests): "ov-shape-dd", "cc-overlay", "ov-step",
// "ov-text", "ov-stroke-dd", "ov-arrow-dd", then the value rows' ids.
std::vector<std::string_view> overlay_sections(const overlay::OverlaySegment& seg);
// Previous and next in the overlay list, kept inside it.
std::size_t previous_overlay(std::size_t index);
std::size_t next_overlay(std::size_t index, std::size_t count);
// Opens the text entry of the text overlay at `index` (its text, the caret at the end).
void open_overlay_text(EditorView& v, std::size_t index);
gui::Element render_overlay_inspector(EditorView& v, std::size_t index, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor
