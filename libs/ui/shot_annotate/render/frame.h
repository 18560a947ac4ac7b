#pragma once
// The pieces the annotation window's render puts together: what render
// computes before it builds anything (the geometry of everything drawn over
// the canvas, in stage coordinates), and the builders of the top bar, the
// canvas stage with its overlays and the layer context menu.

#include <optional>
#include <vector>

#include "gui/element.h"
#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/icons.h"

namespace pivra::shot_annotate {

// A round handle of a selected curved arrow or text layer: 0 an end point
// or edge middle, 1 a curve knot or the bubble tail.
struct HandlePoint {
  gui::Point at;
  std::uint8_t kind = 0;
};

// A placed image's frame on the stage: the bounds of its box, and its turn.
struct TurnedBox {
  gui::Bounds box;
  float rotation = 0;
};

// The inline text editor over the layer being typed into.
struct TextEditorBox {
  bool has_background = false;
  gui::Rgba background;
  float radius = 0;
  gui::Point padding;  // horizontal, vertical
  gui::Bounds box;     // stage coordinates
  float font_size = 14;
  std::uint32_t color = 0;  // 0xRRGGBB
  bool bold = false;
  std::string font_family;
};

// A guide line where a dragged capture snapped: vertical at an x, or
// horizontal at a y, across the whole image; `index` counts the snaps.
struct SnapLine {
  bool vertical = true;
  std::size_t index = 0;
  gui::Bounds line;  // stage coordinates
};

// Everything the overlays of one frame draw, computed once per render;
// nothing here outlives the frame or changes the document.
struct OverlayGeometry {
  std::optional<gui::Bounds> image_rect;
  std::vector<LayerFrame> layer_frames;
  std::optional<gui::Bounds> marquee_box, draw_box, slice_band;
  std::optional<TurnedBox> capture_box, overlay_box;
  std::optional<gui::Bounds> capture_ghost_box;
  std::vector<SnapLine> snap_guides;
  std::vector<HandlePoint> arrow_handles, text_handles;
  std::optional<TextEditorBox> text_editor;
};

// The scale the tools apply to point sizes: 1 for a shorter side of 1080 px,
// within 0.75..4.
float tool_scale_base(std::uint32_t width, std::uint32_t height);
OverlayGeometry overlay_geometry(const ShotAnnotateView& v);
// Where the input method's candidate window goes while a text layer is typed
// into: the inline editor's box in the window, at least 48 × 18.
std::optional<gui::Bounds> input_method_rect(const OverlayGeometry& geo, std::optional<gui::Bounds> stage);

// The top bar: window commands and the tool strip on the left, the colour
// readout, undo, redo and the zoom chip on the right.
gui::Element render_top_bar(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx);
// The 32 × 32 icon button both halves of the bar use; disabled ones are muted and inert.
// (A press is not stopped on controls that take clicks: a stopped press
// drops the click in this framework.)
// `on`: the button of the current tool or open menu, in the accent.
gui::Element bar_icon_button(std::string id, toolkit::Icon icon, std::string tip, bool enabled,
                             const ThemeColors& colors, gui::Listener<gui::ClickEvent> on_click, bool on = false);
// Controls laid over the canvas that keep a press from starting a canvas gesture.
bool press_kept_over_canvas(const gui::Window& w, gui::Point at);
// The bar's label of the zoom: "Fit" at 1, else the rounded percentage.
std::string zoom_chip_label(float zoom);

// The canvas stage with everything drawn over the shot.
gui::Element render_canvas_stage(ShotAnnotateView& v, const ThemeColors& colors, const OverlayGeometry& geo,
                                 gui::CursorStyle cursor, AnnotateContext& cx);
// The transparency checkerboard under shots that can hold transparent pixels.
void paint_checkerboard(gui::Bounds b, gui::CanvasPainter& painter);
// A canvas painting it, keyed (it follows from its bounds alone).
gui::Element checkerboard();
float checker_cell(gui::Size size);
// One outline of what a drag draws or moves, in stage coordinates.
struct VectorPreview {
  std::vector<gui::Point> points;
  bool closed = false;
  float width = 1;
  gui::Rgba color;
};
// While the frame is composed off the UI thread (a tilted card) a drag that
// changes layers is shown as outlines over the last frame.
bool wants_vector_previews(const ShotAnnotateView& v);
std::vector<VectorPreview> vector_previews(const ShotAnnotateView& v);
void paint_vector_previews(const std::vector<VectorPreview>& previews, gui::Point origin, gui::CanvasPainter& painter);
// The paint key of the outlines (the canvas's place aside).
std::uint64_t vector_previews_key(const std::vector<VectorPreview>& previews);
// The pill that shows where a highlighter or mosaic stroke lands.
std::optional<gui::Element> brush_marker(const ShotAnnotateView& v);
// Frames of what is selected or drawn, with their handles.
std::vector<gui::Element> render_overlay_frames(const ShotAnnotateView& v, const OverlayGeometry& geo,
                                                const ThemeColors& colors);
// The crop rectangle's dimmed outside, frame and action bar, and the slice band.
std::vector<gui::Element> render_crop_overlay(ShotAnnotateView& v, const OverlayGeometry& geo, const ThemeColors& colors,
                                              AnnotateContext& cx);
// The frame's marks: outline, thirds, corner arms and edge marks.
void paint_crop_frame(gui::Bounds b, gui::CanvasPainter& painter);
float crop_corner_arm(float w, float h);
float crop_edge_mark(float w, float h);
gui::Point crop_bar_origin(gui::Bounds crop, gui::Size stage);
// The text layer being typed into, in its font over the layer.
std::optional<gui::Element> render_inline_text(ShotAnnotateView& v, const OverlayGeometry& geo,
                                               const ThemeColors& colors, AnnotateContext& cx);
// The layer context menu over the whole window; its panel's place.
gui::Element render_layer_menu(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx);
gui::Point layer_menu_origin(gui::Point at);
bool layer_menu_can_delete(const ShotAnnotateView& v);


// The root's pointer (events/popovers.cpp).
void on_root_mouse_down(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx);
// A text field, the crop or number field, the preset name or the watermark text is typed into.
bool editing_any_field(const ShotAnnotateView& v);

}  // namespace pivra::shot_annotate
