#pragma once
// The overlays on the stage: each visible overlay as an element over the
// card (its drawing where the compositor's picture lacks it, its live text,
// and the pointer targets that select, move and resize it), the editing
// surface under them that places new overlays and rubber-band selects, the
// floating annotation bar with its tool chips.
//
// The stage's picture is the export compositor's frame, which already holds
// every overlay kind (text, pen strokes and step badges from its marks
// picture, the magnifier's lens among them): those are the exported pixels
// and are not painted again. The painter here draws an overlay when the
// stage has no compositor frame or the compositor had no room for it.
//
// overlay_layer.cpp    one overlay's element: drawing, text box, targets
// overlay_painter.cpp  the vector painter of one layer by its mode
// selection.cpp        selection, marquee, layer moves and resizes
// card_surface.cpp     the editing surface, the items and the marquee box
// annotation_bar.cpp   the annotation bar and the tool chips

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"
#include "model/project/overlay_geometry.h"
#include "model/project/overlay_segment.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/theme.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor {

struct EditorView;
using Cx = gui::Context<EditorView>;

// ---------------------------------------------------------------- drawing

// Whether the export compositor draws the mode (and with it the stage's picture).
bool compositor_draws(overlay::OverlayMode mode);
// Draws `layer` as `mode` into `bounds` (the card), a preview made for the
// editor: mosaic and blur as placeholder patterns, text and magnifier not at all.
void paint_overlay_layer(const overlay::OverlayLayer& layer, overlay::OverlayMode mode, gui::Bounds bounds,
                         gui::CanvasPainter& painter);
// The layer's shape over r as a closed path: circles and ellipses inscribed,
// rectangles with the layer's corner radius, polygons as r's rectangle.
gui::Path shape_path(const overlay::OverlayLayer& layer, gui::Bounds r);

// ---------------------------------------------------------------- one overlay

// Layer handles: 0 moves; 1..4 the corners top-left, top-right,
// bottom-left, bottom-right; 5..8 the edges top, bottom, right, left; 9 and
// 10 the arrow's start and end. 11 and 12 are the drawing gestures of a new
// overlay: a box spanned from the press, a pen stroke following the pointer.
inline constexpr std::uint8_t kMoveHandle = 0, kArrowStart = 9, kArrowEnd = 10, kDrawBox = 11, kDrawPen = 12;

// The colour of an overlay's frame, its handles' borders and a text overlay's text.
gui::Rgba overlay_frame_color(const overlay::OverlaySegment& seg, const EditorTheme& theme);
// The box the overlay's targets cover on a card of w x h.
overlay::Rect overlay_stage_box(const overlay::OverlaySegment& seg, float w, float h);
// The live text of text and step overlays: what it shows, its size and colour.
struct OverlayText {
  std::string text;
  float size = 11;
  gui::Rgba color;
};
std::optional<OverlayText> overlay_text(const overlay::OverlaySegment& seg, const EditorTheme& theme);

// One overlay's element over a card of `card` points. `paint_layer`: the
// picture under it lacks this overlay, so it is drawn here. On a tilted card
// the frame, the handles and the targets sit where the picture shows the overlay.
gui::Element render_overlay_on_stage(const overlay::OverlaySegment& seg, std::size_t index, bool selected,
                                     bool paint_layer, const EditorTheme& theme, gui::Size card,
                                     const std::optional<stage::CardTilt>& tilt, Cx& cx);

// ---------------------------------------------------------------- selection and drags

// The layer after a resize by handle 1..8 of (dx, dy) points from `start`,
// on a canvas of w x h: edges 16 points apart at least, circles kept round.
overlay::OverlayLayer resized_layer(const overlay::OverlayLayer& start, std::uint8_t handle, float dx, float dy,
                                    float w, float h);
// The layer spanned from `from` to `to` (canvas fractions) as a drawn box.
overlay::OverlayLayer spanned_layer(const overlay::OverlayLayer& start, overlay::Point from, overlay::Point to,
                                    float w, float h);
// The overlays visible at t whose enabled active layer overlaps the
// rectangle (canvas fractions, strictly), each with its whole group.
std::set<std::size_t> marquee_hits(const overlay::OverlayList& overlays, std::uint64_t t,
                                   gui::Point a, gui::Point b, float w, float h);
// The release of a marquee: the selection it makes. True when one was under way.
bool end_marquee(EditorView& v);
// The release of a layer drag: saved once. True when one was under way.
bool end_layer_drag(EditorView& v);

// ---------------------------------------------------------------- the card surface

enum class SurfaceMode : std::uint8_t { none, placing, selecting };
SurfaceMode surface_mode(const EditorView& v);
// The overlay a placing press adds: the current tool.
overlay::OverlayMode placing_mode(const EditorView& v);
// A placing press at a window point: the overlay added there and, for the
// arrow, box and pen tools, the drag that draws it. True when one was added.
bool place_overlay_at(EditorView& v, gui::Point at, Cx& cx);
// The surface, the overlay items and the marquee box added to the card (w x h).
void add_card_editing(gui::Element& card, EditorView& v, float w, float h, const std::optional<stage::CardTilt>& tilt,
                      const EditorTheme& theme, Cx& cx);

// ---------------------------------------------------------------- the annotation bar

// The annotation tools, in the order the floating bar and the inspector's
// Tools row show them: the shapes, the strokes (highlighter, pen), steps and
// text, the magnifier, the covers and the spotlight.
struct ToolChip {
  overlay::OverlayMode mode;
  toolkit::Icon icon;
};
inline constexpr std::array<ToolChip, 12> kToolChips{{{overlay::OverlayMode::circle, toolkit::Icon::Circle},
                                                      {overlay::OverlayMode::box, toolkit::Icon::Square},
                                                      {overlay::OverlayMode::outline, toolkit::Icon::BoundingBox},
                                                      {overlay::OverlayMode::arrow, toolkit::Icon::ArrowUpRight},
                                                      {overlay::OverlayMode::highlighter, toolkit::Icon::Highlighter},
                                                      {overlay::OverlayMode::pen, toolkit::Icon::PencilSimple},
                                                      {overlay::OverlayMode::step, toolkit::Icon::NumberCircleOne},
                                                      {overlay::OverlayMode::text, toolkit::Icon::TextT},
                                                      {overlay::OverlayMode::magnifier, toolkit::Icon::Magnifier},
                                                      {overlay::OverlayMode::mosaic, toolkit::Icon::SquaresFour},
                                                      {overlay::OverlayMode::blur, toolkit::Icon::Blur},
                                                      {overlay::OverlayMode::highlight, toolkit::Icon::Crosshair}}};

// The chip's tool taken (and, when retargeting, the selected overlay's kind).
void apply_tool_chip(EditorView& v, overlay::OverlayMode mode, bool retarget);
gui::Element render_icon_chip(std::string_view prefix, overlay::OverlayMode mode, toolkit::Icon icon,
                              overlay::OverlayMode current, std::optional<std::size_t> selected, bool retarget,
                              bool plain, const EditorTheme& theme, Cx& cx);
// The swatches the bar offers: the settings' palette, or the fixed
// highlighter colours while drawing with the highlighter.
std::vector<std::string> annotation_palette(const EditorView& v);
void pick_annotation_color(EditorView& v, const std::string& hex);
void close_annotation_bar(EditorView& v);
gui::Element render_annotation_bar(EditorView& v, const EditorTheme& theme, Cx& cx);
// The bar's layer over the stage at its offset (the bar follows drags of it).
gui::Element render_annotation_bar_layer(EditorView& v, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor
