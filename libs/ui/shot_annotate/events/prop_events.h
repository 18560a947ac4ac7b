#pragma once
// The handlers of the side panel's property controls: colour swatches, the
// stroke and opacity sliders, the fill toggle and the polygon's sides.

#include <string>

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// ---- sliders.cpp
// The value a slider shows at a fraction of its track is prop_slider_value
// (ops/colours_fonts.cpp). Where a value stands on the track (the inverse, clamped to 0..1).
float prop_slider_fraction(PropSliderKind kind, float value);
// What a slider shows: the pending drag's value, else the selected layer's, else the default.
float prop_slider_shown(const ShotAnnotateView& v, PropSliderKind kind);
// A press or a held move at `fraction`: with a layer selected the value is
// pending for that very layer; with none it becomes the default at once.
void prop_slider_drag(ShotAnnotateView& v, PropSliderKind kind, float fraction, AnnotateContext& cx);
// The layer a held slider is pending for, as the value would leave it: its
// index and the changed copy (the canvas previews it over the others).
std::optional<std::pair<std::size_t, ShotLayer>> pending_prop_preview(const ShotAnnotateView& v);
// The release over the slider: the pending value written as one undo step,
// only into the layer it was pending for.
void prop_slider_commit(ShotAnnotateView& v, PropSliderKind kind, AnnotateContext& cx);

// The rail of a panel slider: the track spanning the knob's travel, filled
// and with the knob at `fraction` of it (panels/properties.cpp).
gui::Element slider_rail(float fraction, float knob, float top, const ThemeColors& colors);
// A labelled chip of the panels, in the accent while `on`.
gui::Element panel_chip(std::string id, std::string label, bool on, const ThemeColors& colors,
                        gui::Listener<gui::ClickEvent> click);

// ---- colours.cpp
// A palette swatch: the selected layers take the colour (one undo step),
// else it is the colour of the next layer.
void apply_swatch_color(ShotAnnotateView& v, const std::string& hex, AnnotateContext& cx);

// ---- tool_properties.cpp
void toggle_fill(ShotAnnotateView& v, AnnotateContext& cx);
void step_polygon_sides(ShotAnnotateView& v, int step, AnnotateContext& cx);
std::uint8_t polygon_sides_shown(const ShotAnnotateView& v);

}  // namespace pivra::shot_annotate
