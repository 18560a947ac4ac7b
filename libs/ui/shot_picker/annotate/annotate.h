#pragma once
// Annotating inside the area picker: arrows, boxes, text, steps and strokes
// drawn straight onto the frozen screen inside the selection before it is
// captured. The layers are the screenshot annotation's own (`AnnotateDoc`,
// drawn by the annotation renderer); their coordinates are fractions of the
// selection (0 at its left or top edge, 1 at its right or bottom edge), so the
// capture burns them in exactly where they were drawn.
//
// One file per concern: tools.cpp (the tool table, style templates, colours),
// gestures.cpp (press, drag, release, undo, the preview and the burn-in),
// text_edit.cpp (typing a text layer in place, the input method),
// property_panel.cpp (the flyout row beside the toolbar), colour_popover.cpp
// (the custom colour dialog). All of it runs on the UI thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"
#include "model/annotation/annotate_doc.h"
#include "model/settings/settings.h"
#include "render/annotate/annotate.h"
#include "ui/state/shot_record.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/theme.h"

namespace pivra::shot_picker_annotate {

using overlay::OverlayMode;
using overlay::Point;
using shot_annotate::LayerList;
using shot_annotate::ShotLayer;

// ---- tools.cpp

// The picker's tools, in toolbar order; 12 is none.
enum Tool : std::uint8_t {
  kSelect = 0, kArrow, kRectangle, kEllipse, kPolygon, kHighlighter, kSpotlight, kMagnifier, kMosaic, kText,
  kStep, kPen, kNoTool = 12,
};
inline constexpr std::uint8_t kToolCount = 12;

struct ToolEntry {
  std::string_view name;        // handed to the annotate window, and in element ids
  std::string_view tooltip_id;  // message id
  char key;                     // upper case, the toolbar's badge
  toolkit::Icon icon;
  std::string_view memory;      // the tool-memory slot; empty for none
  std::uint8_t group;           // the toolbar's groups, separated
};
// None for 12 and beyond.
const ToolEntry* tool_entry(std::uint8_t tool);
// The tool of a one-character key, either case; 12 for any other.
std::uint8_t tool_for_key(std::string_view key);
std::string tool_label(std::uint8_t tool);

// The open property flyout: a tool's number for its variants, or these.
enum Flyout : std::uint8_t { kFlyoutNone = 12, kFlyoutColour = 13, kFlyoutText = 15 };

// The style template of the active tool; new layers take it.
struct PickerToolStyle {
  std::string color = "#EF4444";
  std::string text_bg_color = "#FFFFFF";
  std::string font;
  std::optional<float> opacity;
  std::optional<overlay::OverlayColor> step_text_color;
  float stroke_px = 4;
  float round = 0;
  float mosaic_cell = 0;
  float spotlight_opacity = 0.36f;
  float spotlight_blur = 12;
  float magnify = 2;
  float text_size = 14;
  float text_bg_radius_px = 6;
  float step_size = 0.06f;
  bool fill = false;
  bool both_ends = false;
  overlay::PathKind path_kind = overlay::PathKind::straight;
  bool text_bold = false;
  bool text_bg = false;
  overlay::StepStyle step_style = overlay::StepStyle::filled;
  overlay::HighlightStyle highlight_style = overlay::HighlightStyle::marker;
  overlay::StepNumberFormat step_format = overlay::StepNumberFormat::decimal;
  overlay::OverlayShape shape = overlay::OverlayShape::rectangle;
  overlay::OverlayStrokeStyle stroke_style = overlay::OverlayStrokeStyle::solid;
  overlay::ArrowHead arrow_head = overlay::ArrowHead::taper;
  overlay::MosaicStyle mosaic_style = overlay::MosaicStyle::classic;
  std::uint8_t polygon_sides = 6;
  bool operator==(const PickerToolStyle&) const = default;
};
PickerToolStyle tool_style_defaults(std::uint8_t tool, std::string_view color);

// 0xRRGGBB of "#RRGGBB" (any number of leading '#', spaces around, either
// case); 0xEF4444 for any other text.
std::uint32_t parse_hex_rgb(std::string_view text);
// Bright by the weighted sum (299 R + 587 G + 114 B) >> 8 above 624; a text
// that is no colour, and transparent, count as black.
bool is_bright(std::string_view color);
gui::Rgba rgb_of(std::uint32_t rgb);

// The overlay mode a drag with the tool makes.
OverlayMode mode_for_tool(std::uint8_t tool, const PickerToolStyle& style);

// The variant chips of the flyouts (codes 0..20).
enum Variant : std::uint8_t {
  kLine = 8, kArrowStraight = 9, kArrowCurve = 10, kRectOutline = 11, kRectFill = 12, kRectRoundOutline = 13,
  kRectRoundFill = 14, kEllipseOutline = 15, kEllipseFill = 16, kCircleOutline = 17, kCircleFill = 18,
  kPolygonOutline = 19, kPolygonFill = 20,
};
std::string_view variant_label_key(std::uint8_t code);
// "picker-variant-" and the variant's name ("Line", "Mosaic(BlurSmooth)").
std::string variant_id(std::uint8_t code);
// The variants a tool's flyout offers, in display order; empty for others.
std::span<const std::uint8_t> tool_variants(std::uint8_t tool);
bool variant_active(std::uint8_t code, std::uint8_t tool, const PickerToolStyle& style);

// ---- the annotation state

enum class PopoverMode : std::uint8_t { DraggingSv = 0, DraggingHue = 1, Idle = 2, Closed = 3 };

struct LayerDrag {
  enum Kind : std::uint8_t { Shape = 0, Pen = 1, Move = 2, Handle = 3 };
  Kind kind = Shape;
  std::uint8_t handle = 0;  // 0 start, 1 end, 2 knot
  std::size_t knot = 0;
  std::size_t layer = 0;
  Point start{}, end{}, last{};
  bool moved = false;  // a layer move has moved
};

// The text layer typed in place.
struct TextEdit {
  std::size_t layer = 0;
  toolkit::textinput::TextField field;
};
inline constexpr std::size_t kMaxTextChars = 200;

struct PickerAnnotateState {
  std::optional<std::size_t> selected_layer;
  std::optional<TextEdit> text_edit;
  shot_annotate::AnnotateDoc doc;
  std::vector<Point> pen_points;
  PickerToolStyle style;
  std::string color = "#EF4444";
  std::array<float, 3> custom_hsv{0, 1, 1};
  PopoverMode popover = PopoverMode::Closed;
  toolkit::textinput::TextField hex_field;  // the popover's hex text
  std::optional<LayerDrag> drag;
  // The committed layers burned onto the base, kept while only the pending
  // layer changes (a drag costs one copy of it a frame).
  std::uint64_t burned_generation = ~0ull;
  std::pair<std::uint32_t, std::uint32_t> burned_size{};
  std::vector<std::uint8_t> burned;
  annotate::SpotlightCache burn_cache;
  // The base the layers are drawn on: the frozen pixels under the selection.
  std::shared_ptr<const std::vector<std::uint8_t>> base;
  std::array<std::int64_t, 4> base_rect{};
  std::uint32_t base_width = 0, base_height = 0;
  std::shared_ptr<const gui::RenderImage> annotated_preview;
  // The picker's own preview (a recording's is made anew with each change):
  // the burned picture with the pending layer drawn in, patched in place
  // where the pending layer moves. `live_key` counts its changes; what
  // changed since the key the overlay last showed is kept (pixels of
  // `live`), so that the overlay repaints only that.
  std::shared_ptr<gui::RenderImage> live;
  std::uint64_t live_key = 0, shown_key = 0;
  bool live_changed_all = true;
  std::vector<overlay::Rect> live_changed;
  std::vector<overlay::Rect> live_pending;  // where `live` holds the pending layer
  std::uint64_t generation = 0;
  std::optional<gui::Bounds> layers_rect;
  std::optional<std::pair<float, float>> canvas;
  bool armed = false;  // the annotate stage is on
  bool color_picked = false;
  bool toolbar_used = false;
  std::uint8_t tool = kNoTool;
  std::uint8_t flyout = kFlyoutNone;

  bool popover_open() const { return popover != PopoverMode::Closed; }
  bool has_annotations() const { return tool != kNoTool || !doc.layers().empty(); }
};
PickerAnnotateState reset_annotate_state();

// Choosing a tool: its defaults (the palette's first colour), the
// remembered style when the setting says so, the picked colour.
void select_tool(PickerAnnotateState& s, std::uint8_t tool, const settings::Settings& settings);
// The current colour and the template's; the typed text layer follows.
void set_color(PickerAnnotateState& s, std::string_view color);
// A variant chip's choice: the tool and the style fields of that variant.
void choose_variant(PickerAnnotateState& s, std::uint8_t code);
// The toolbar's tool button: flyouts open and close, a second press on a
// tool without variants goes back to select.
void toolbar_select_tool(PickerAnnotateState& s, std::uint8_t tool, const settings::Settings& settings);
void apply_tool_style(overlay::OverlayLayer& layer, std::uint8_t tool, const PickerToolStyle& style);

// ---- gestures.cpp

// A view point as a selection fraction, clamped to −1.5 … 2.5, and back.
Point normalise(gui::Point p, gui::Bounds sel);
gui::Point denormalise(Point n, gui::Bounds sel);
// A press with the active tool inside the selection; true when taken.
bool press_annotation(PickerAnnotateState& s, gui::Bounds sel, int click_count, gui::Point p,
                      std::pair<float, float> canvas);
// Whether a layer (only an arrow) lies within 12 points of p.
bool layer_under_point(const PickerAnnotateState& s, std::size_t index, gui::Bounds sel, gui::Point p);
// The selected arrow's handle under p: 0 start, 1 end, 2 with a knot index.
std::optional<std::pair<std::uint8_t, std::size_t>> handle_under_point(const PickerAnnotateState& s, gui::Bounds sel,
                                                                       gui::Point p);
void advance_layer_drag(PickerAnnotateState& s, Point n);
void finish_layer_drag(PickerAnnotateState& s, gui::Point p, gui::Bounds sel, std::pair<float, float> canvas);
// What releasing now would add; none without a drag or for one too small.
std::optional<ShotLayer> pending_layer(const PickerAnnotateState& s, std::pair<float, float> canvas);
bool undo(PickerAnnotateState& s);
bool redo(PickerAnnotateState& s);
bool delete_selected_layer(PickerAnnotateState& s);
// One step back: popover, flyout, text edit, drag, tool; false when none.
bool cancel_step(PickerAnnotateState& s);
// The layers burned onto BGRA pixels of that size (text refitted to it).
std::vector<std::uint8_t> burn_layers(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                                      const LayerList& layers);
// The committed layers plus the pending one.
LayerList snapshot_layers(const PickerAnnotateState& s);
// What the annotate window takes over: the layers, the tool, the numbering.
state::PickerAnnotations annotate_hand_over(const PickerAnnotateState& s);
// The base with the layers drawn, for the overlay; built when missing.
// `in_place`: into `live`, patched where only the pending layer changed.
void render_annotated_preview(PickerAnnotateState& s, std::pair<float, float> canvas, bool in_place = false);
// What the overlay shows of `live` in the selection: a canvas that repaints
// only what changed since it was last shown.
gui::Element live_preview_element(PickerAnnotateState& s, gui::Bounds sel);
// Any change to the layers: the preview goes, the burn is redone.
void layers_changed(PickerAnnotateState& s);

// ---- text_edit.cpp

void begin_text_layer(PickerAnnotateState& s, Point n, std::pair<float, float> canvas);
void sync_text_layer(PickerAnnotateState& s, std::pair<float, float> canvas);
// Ends the edit keeping the trimmed text; an empty one removes its layer.
void commit_text_edit(PickerAnnotateState& s);
// Ends it without copying; the layer goes when its text is empty.
void cancel_text_edit(PickerAnnotateState& s);
void restyle_edited_text(PickerAnnotateState& s, std::pair<float, float> canvas);
// The input method's replacement: carriage returns become line feeds, the
// text stays within 200 characters.
void ime_replace(TextEdit& edit, std::optional<gui::Utf16Range> range, std::string_view text, bool mark,
                 std::optional<gui::Utf16Range> caret = std::nullopt);
// A key while typing; true when it edited the text (the caller refits).
bool text_edit_key(TextEdit& edit, const gui::KeyDownEvent& e);

struct TextBox {
  gui::Bounds rect;
  std::string font;
  float font_size = 12;
  std::uint32_t color = 0;
  bool bold = false;
  std::string text;
  toolkit::textinput::InputSel sel;
};
std::optional<TextBox> text_edit_rect(const PickerAnnotateState& s, gui::Bounds sel, std::pair<float, float> canvas);
bool point_in_text_box(const PickerAnnotateState& s, gui::Bounds sel, gui::Point p, std::pair<float, float> canvas);
// The box drawn over the layer being typed, with its caret.
gui::Element text_box_element(const TextBox& box, const toolkit::ThemeColors& colors);

// ---- colour_popover.cpp

inline constexpr float kPopoverWidth = 280, kPopoverHeight = 292;
gui::Point color_popover_origin(gui::Size window);
std::array<std::uint8_t, 3> hsv_to_rgb(std::array<float, 3> hsv);
std::array<float, 3> rgb_to_hsv(std::uint32_t rgb);
std::string hex_of_hsv(std::array<float, 3> hsv);
// The popover's hex field: "#RRGGBB" or "RRGGBB" (spaces around allowed).
std::optional<std::uint32_t> parse_hex_field(std::string_view text);
// A press in the popover (window point); the square and the strip pick.
void press_color_popover(PickerAnnotateState& s, gui::Point p, gui::Size window);
// A move while the square or the strip is dragged.
void drag_color_popover(PickerAnnotateState& s, gui::Point p, gui::Size window);
void open_custom_color(PickerAnnotateState& s);
// The hex field's text, when it reads as a colour, becomes the working colour.
void type_custom_hex(PickerAnnotateState& s);
// Done applies the working colour as a palette colour would be.
void custom_color_done(PickerAnnotateState& s, std::pair<float, float> canvas);
bool point_in_popover(gui::Point p, gui::Size window);

// ---- property_panel.cpp

inline constexpr std::array<std::string_view, 8> kPalette = {"#FFFFFF", "#EF4444", "#F97316", "#EAB308",
                                                             "#22C55E", "#06B6D4", "#3B82F6", "#A855F7"};
inline constexpr std::array<float, 3> kTextSizes = {14, 24, 40};
// SetTextSize's value: clamped to 10…96.
float clamp_text_size(float size);
// The flyout pill's estimated width, for its place in the toolbar.
float flyout_width(std::uint8_t flyout);

}  // namespace pivra::shot_picker_annotate
