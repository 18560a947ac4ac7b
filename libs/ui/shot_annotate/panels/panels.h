#pragma once
// The side panel beside the canvas: its tab rail and tabs, the tool
// properties of the annotate tab with the step-marker sections, the
// property dropdowns (line style, arrow heads, brush, mosaic, path, font),
// the transform tab's rotation and flip chips, the crop bar's size control
// and the output size chips, with the small builders they share. Every
// builder only reads the view; its handlers change it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

// ---- panel_parts.cpp: the small builders every panel uses
// The hover tip of a panel control: one text in the panel's tip colours.
toolkit::widgets::TooltipBuilder shot_tip(std::string text, const ShotPanelColors& colors);
// A chip: the label centred in 11 px text on its background, 6 px corners.
gui::Element chip_base(std::string id, std::string label, gui::Rgba background, gui::Rgba text, float height);
// A chip `height` high with 10 px padding: accent while selected, chip
// background otherwise, the hover background under the pointer.
gui::Element text_chip(std::string id, std::string label, bool selected, const ShotPanelColors& colors,
                       float height = 26);
// The palette as a row of swatches for a colour target; `current` is marked.
gui::Element swatch_row(ShotAnnotateView& v, const std::string& current, ShotColorTarget target,
                        const ShotPanelColors& colors, AnnotateContext& cx);

// ---- root_tabs.cpp: the sidebar
struct PropsTab {
  std::uint8_t tab;  // props_tab value (PanelTab)
  toolkit::Icon icon;
  const char* label_id;
};
// The rail's buttons top to bottom: annotate, background, 3D, watermark, transform.
std::span<const PropsTab> props_tabs();
// Which tab a stored value shows (above 4: the 3D tab).
PanelTab shown_props_tab(std::uint8_t props_tab);
gui::Element render_props_panel(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx);
void select_props_tab(ShotAnnotateView& v, std::uint8_t tab, AnnotateContext& cx);

// ---- flip_chips.cpp: the transform tab
// Rotations other than 90, 180 and 270 count as 0.
std::uint16_t normalised_rotation(int degrees);
void set_rotation(ShotAnnotateView& v, std::uint16_t degrees, AnnotateContext& cx);
void toggle_flip(ShotAnnotateView& v, bool vertical, AnnotateContext& cx);
gui::Element flip_chip(std::string id, std::string label, bool on, const ShotPanelColors& colors, bool vertical,
                       AnnotateContext& cx);
gui::Element render_transform_tab(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx);

// ---- tool_properties.cpp: the annotate tab
// The sections of the tool properties panel, top to bottom, and which show
// for the selected layer (or the active tool with none).
enum class PropSection : std::uint8_t {
  Magnify, Colour, TextBackground, StepTextColour, LineStyle, Line, Fill, Stroke, Corner, Opacity, Step,
  Highlighter, Mosaic, Blur, Font, TextSize, Text, LayerActions, EmptyHint,
};
std::vector<PropSection> tool_prop_sections(const ShotAnnotateView& v);
// The value text of a slider ("4.5", "55%", "6px", "2.0×", "Auto").
std::string prop_slider_value_text(PropSliderKind kind, float value);
// The stroke preset (14, 24 or 40) a width shows as selected.
float nearest_stroke_preset(float stroke_px);
gui::Element prop_slider_row(ShotAnnotateView& v, PropSliderKind kind, std::string label,
                             const ShotPanelColors& colors, AnnotateContext& cx);
gui::Element render_tool_props(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx);

// ---- step_marker.cpp: the step-marker sections
struct StepPanelContext {
  std::string start_text;
  overlay::StepStyle style = overlay::StepStyle::filled;
  std::optional<OverlayMode> selected_kind;  // none: no layer
  bool layer_selected = false;
  bool step_tool = false;
  float size = 0.06f;
  overlay::StepNumberFormat format = overlay::StepNumberFormat::decimal;
};
StepPanelContext step_panel_context(const ShotAnnotateView& v);
gui::Element step_props_panel(gui::Element panel, ShotAnnotateView& v, const StepPanelContext& step,
                              const ShotPanelColors& colors, AnnotateContext& cx);
// The current step style: the selected layer's, else the remembered one.
overlay::StepStyle current_step_style(const ShotAnnotateView& v);
// The size chip within 0.006 of a size (S 0.044, M 0.06, L 0.084); none for others.
std::optional<std::size_t> step_size_chip(float size);

// ---- stroke_style.cpp: the line-style dropdown and the dashed samples
// The rows' styles top to bottom (not the order of the values).
std::span<const overlay::OverlayStrokeStyle> stroke_style_rows();
// Paints the line from `from` to `to` in a stroke style: solid as one
// stroke, otherwise its dashes, the first 512 px of the line at most.
void paint_dashed_stroke(gui::CanvasPainter& painter, gui::Rgba color, std::uint8_t style, gui::Point from,
                         gui::Point to, float width);
// A sample of a style, `width` × `height`, in the colour.
gui::Element stroke_sample(std::uint8_t style, gui::Rgba color, float width, float height);

// ---- crop_size.cpp: the crop bar's image size control
// The size the crop will have in pixels: the pending rectangle, the marquee, else the canvas.
std::pair<std::uint32_t, std::uint32_t> crop_size_px(const ShotAnnotateView& v);
std::string crop_size_text(const ShotAnnotateView& v);
gui::Element render_crop_size(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx);
void toggle_crop_size_popover(ShotAnnotateView& v, AnnotateContext& cx);
void begin_crop_size_edit(ShotAnnotateView& v, std::uint8_t axis, int clicks, AnnotateContext& cx);
void set_crop_size_unit(ShotAnnotateView& v, bool percent, AnnotateContext& cx);
void apply_crop_size_popover(ShotAnnotateView& v, AnnotateContext& cx);
void cancel_crop_size_popover(ShotAnnotateView& v, AnnotateContext& cx);

// ---- output_size_chips.cpp: the output size of the background tab
struct OutputSizePreset {
  const char* label_id;
  std::optional<OutSize> size;  // none: Auto
};
// The presets of a group: 0 display, 1 phones, 2 tablets, 3 Android, 4 computers.
std::span<const OutputSizePreset> output_size_presets(std::uint8_t group);
// Whether a preset chip shows as chosen: its size in either orientation, Auto for none.
bool output_size_chip_selected(const OutputSizePreset& preset, const std::optional<OutSize>& out_size);
void pick_output_size(ShotAnnotateView& v, std::optional<OutSize> size, AnnotateContext& cx);
void swap_output_size(ShotAnnotateView& v, AnnotateContext& cx);
void begin_output_size_edit(ShotAnnotateView& v, std::uint8_t axis, AnnotateContext& cx);
gui::Element output_size_section(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx);

}  // namespace pivra::shot_annotate
