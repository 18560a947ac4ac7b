#pragma once
// The handlers of the side panel's property controls: the property
// sliders' live values, colour swatches, the fill toggle and the polygon's
// sides.

#include <optional>
#include <string>

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// ---- sliders.cpp
// The value a slider shows at a fraction of its track is prop_slider_value
// (ops/colours_fonts.cpp). Where the thumb of a value stands (0..1; an
// automatic block size stands at 14, an automatic blur at 10).
float prop_slider_thumb_fraction(PropSliderKind kind, float value);
// A layer's value of a slider kind as the panel reads it (a text size the
// layer lacks is 18 for a step badge, its stroke for a text), and the tool
// default the slider sets with no layer selected.
float prop_slider_layer_value(const ShotAnnotateView& v, const ShotLayer& l, PropSliderKind kind);
float prop_slider_default(const ShotAnnotateView& v, PropSliderKind kind);
// What a slider shows: the live value on the selected layer, else the layer's, else the default.
float prop_slider_shown(const ShotAnnotateView& v, PropSliderKind kind);
// The layer the live slider value belongs to now: where it stood as the drag
// began, or the one equal copy of it after the list changed; none when it is gone.
std::optional<std::size_t> live_slider_target(const ShotAnnotateView& v);
// Where a layer remembered as it was stands now: at its index while it is
// unchanged there, else its one equal copy; none when gone or ambiguous.
std::optional<std::size_t> find_layer_again(const LayerList& layers, std::size_t index, const ShotLayer& as_was);
// The layer a pending colour is for, found again.
std::optional<std::size_t> pending_colour_target(const ShotAnnotateView& v,
                                                 const std::optional<ShotAnnotateView::LayerTextEdit>& edit);
// The property a slider kind sets on a layer.
void apply_slider_value(OverlayLayer& l, PropSliderKind kind, float value);

// The rail of a panel slider: the track spanning the knob's travel, filled
// and with the knob at `fraction` of it (panels/panel_parts.cpp).
gui::Element slider_rail(float fraction, float knob, float top, const ThemeColors& colors);

// ---- colours.cpp
// A palette swatch: the selected layers take the colour (one undo step),
// else it is the colour of the next layer.
void apply_swatch_color(ShotAnnotateView& v, const std::string& hex, AnnotateContext& cx);

// ---- tool_properties.cpp
// Each writes the tool's default and, with a layer selected, that layer as
// one undo step; then the tool preferences are remembered. The dropdowns'
// choices close their list.
void toggle_fill(ShotAnnotateView& v, AnnotateContext& cx);
void set_path_kind(ShotAnnotateView& v, overlay::PathKind kind, AnnotateContext& cx);
void set_arrow_head(ShotAnnotateView& v, overlay::ArrowHead head, AnnotateContext& cx);
void toggle_both_ends(ShotAnnotateView& v, AnnotateContext& cx);
void set_highlight_style(ShotAnnotateView& v, overlay::HighlightStyle style, AnnotateContext& cx);
void set_mosaic_style(ShotAnnotateView& v, overlay::MosaicStyle style, AnnotateContext& cx);
void set_stroke_style(ShotAnnotateView& v, overlay::OverlayStrokeStyle style, AnnotateContext& cx);
void set_stroke_width(ShotAnnotateView& v, float width, AnnotateContext& cx);
void toggle_bold(ShotAnnotateView& v, AnnotateContext& cx);
// The values the panel shows: the selected layer's, else the tool's default.
bool filled_shown(const ShotAnnotateView& v);
overlay::OverlayShape shape_shown(const ShotAnnotateView& v);
overlay::OverlayStrokeStyle stroke_style_shown(const ShotAnnotateView& v);
overlay::PathKind path_kind_shown(const ShotAnnotateView& v);
// `both` shows as filled, with both ends on.
overlay::ArrowHead arrow_head_shown(const ShotAnnotateView& v);
bool both_ends_shown(const ShotAnnotateView& v);
overlay::HighlightStyle highlight_style_shown(const ShotAnnotateView& v);
overlay::MosaicStyle mosaic_style_shown(const ShotAnnotateView& v);
bool bold_shown(const ShotAnnotateView& v);
std::string font_shown(const ShotAnnotateView& v);
void step_polygon_sides(ShotAnnotateView& v, int step, AnnotateContext& cx);
std::uint8_t polygon_sides_shown(const ShotAnnotateView& v);

}  // namespace pivra::shot_annotate
