#pragma once
// The canvas of several captures (canvas_ops.cpp, append.cpp) and the panel
// that lists the image layers (captures_panel.cpp): what the view's own
// operations share with the crop, the keys and the frame.

#include <cstdint>

#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate::captures {

// A canvas holds at most this many captures.
inline constexpr std::size_t kMaxCaptures = 12;

// The canvas as it stands, as one capture at the origin.
CanvasCapture capture_of_canvas(const ShotAnnotateView& v);
// The captures list made to describe the canvas in canvas units (one made
// from the canvas when it is empty).
void ensure_placed_captures(ShotAnnotateView& v);
// The gap above an appended capture, in canvas units.
float append_gap_units(const CanvasCapture& first);

// The crop and band cut of a canvas of several captures: true when done
// here (the band may stay pending), false when the single-shot path serves.
bool crop_placed_captures(ShotAnnotateView& v, overlay::Rect rect, gui::Context<ShotAnnotateView>& cx);
bool slice_placed_captures(ShotAnnotateView& v, float top, float bottom, gui::Context<ShotAnnotateView>& cx);
// Image overlays follow the rows a band cut of the single shot moves.
void move_overlays_for_cut(ShotAnnotateView& v, float top, float bottom);

// The panel at the left of the body listing the image overlays (topmost
// first) and the captures (last first); none while the canvas is one
// capture without overlays.
bool layers_panel_shown(const ShotAnnotateView& v);
std::optional<gui::Element> render_layers_panel(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx);
// "Add Capture": the window hides while another area is picked for the canvas.
gui::Element add_capture_button(const ThemeColors& colors, AnnotateContext& cx);

}  // namespace pivra::shot_annotate::captures
