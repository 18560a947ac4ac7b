#pragma once
// The screenshot annotation window's view: one entity per opened shot that
// owns everything the window edits (the captured image and its placed
// captures, the annotation document, the image overlays, the background,
// watermark, turn and 3D pose of the composition, the current tool with its
// style, selection and drag state, the small text fields, popovers, export
// choices and the undo history) and the operations the window's render,
// panels and handlers act on it with.
//
// Construction and release are in view.cpp, the window's frame with its top
// bar, canvas stage and overlays in render/, the keyboard in events/keys.cpp,
// the canvas gestures in events/, crops and band cuts in crop.cpp, Copy and
// Save through the flattening in flatten.cpp; the other operations are
// declared in groups under the name of the file that defines them.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/element.h"
#include "gui/input_handler.h"
#include "gui/paint.h"
#include "gui/placement.h"
#include "gui/window.h"
#include "model/annotation/annotate_doc.h"
#include "model/annotation/shot_layer.h"
#include "model/annotation/shot_transform.h"
#include "model/screenshot/canvas.h"
#include "model/screenshot/package/shot_package.h"
#include "model/screenshot/records.h"
#include "model/screenshot/text_band.h"
#include "model/settings/settings.h"
#include "render/annotate/annotate.h"
#include "render/shot/image_overlay.h"
#include "ui/app/windows.h"
#include "ui/state/shot_record.h"

namespace pivra::shot_annotate {

using StateHandle = gui::Entity<state::AppState>;
using screenshot::BackgroundStyle;
using screenshot::OutSize;
using screenshot::Shot3d;
using screenshot::ShotBgPreset;
using screenshot::ShotBgPresetIndex;
using screenshot::ShotBgLast;
using settings::ShotWatermark;
using shot_canvas::CanvasCapture;
using shot_image_overlay::ShotImageOverlay;

// The colour sets and the small tooltip the panels are built with (render/theme.cpp).
struct ThemeColors;
struct ShotPanelColors;
class ShotTip;

// The tallest shot the window edits; taller ones go to another editor.
inline constexpr std::uint32_t kMaxShotHeight = 16384;
// The canvas is shown at most this wide and tall (pixels).
inline constexpr std::uint32_t kCanvasMaxWidth = 1600;
inline constexpr std::uint32_t kCanvasMaxHeight = 16384;
inline constexpr std::size_t kMaxUndoSnapshots = 40;
inline constexpr std::size_t kMaxImageOverlays = 8;
// The display copy's width limit at a zoom: 1600 up to 1, 3200 up to 2, 4096 above.
std::uint32_t display_width_for_zoom(float zoom);
// A canvas's display size under a width limit (and 16384 px of height).
std::pair<std::uint32_t, std::uint32_t> display_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// The tools, numbered as the tool strip and the picker hand-over count them.
enum class AnnotateTool : std::uint8_t {
  Select = 0, Arrow = 1, Rectangle = 2, Ellipse = 3, Polygon = 4, Highlighter = 5, Spotlight = 6, Mosaic = 7,
  Blur = 8, Text = 9, Step = 10, Pen = 11, Magnifier = 12, Crop = 13, None = 14,
};
// The tool a picker tool name selects ("arrow", "text", ...); none for
// "select", "crop" and names of no tool.
std::optional<AnnotateTool> tool_for_picker_name(std::string_view name);

// The side panel's tabs.
enum class PanelTab : std::uint8_t { Background = 0, Properties = 1, Transform = 2, Watermark = 3, ThreeD = 4 };
// The property dropdowns and popovers (9: none open).
enum class OpenMenu : std::uint8_t {
  LineStyle = 0, ArrowHead = 1, MosaicStyle = 2, StepStyle = 3, HighlighterBrush = 4, Font = 5, PathKind = 6,
  ImageSize = 7, FileMenu = 8, None = 9,
};
enum class AlignKind : std::uint8_t {
  Left = 0, HorizontalCenter = 1, Right = 2, Top = 3, VerticalCenter = 4, Bottom = 5, DistributeHorizontally = 6,
  DistributeVertically = 7,
};
// The targets of a colour swatch row.
enum class ShotColorTarget : std::uint8_t {
  Color = 0, TextBackground = 1, StepText = 2, Watermark = 3, SolidColor = 4, GradientFrom = 5, GradientTo = 6,
  GradientStop = 7,
};
enum class PropSliderKind : std::uint8_t {
  Stroke = 0, Opacity = 1, Corner = 2, TextSize = 3, BlockSize = 4, BlurStrength = 5, TextBgRadius = 6,
  Magnify = 7, None = 8,
};
enum class BgSliderKind : std::uint8_t { Padding = 0, CornerRadius = 1, CanvasCorners = 2, Shadow = 3, None = 4 };
enum class ArrowHandle : std::uint8_t { Start, End, Knot };
enum class GradientSpread : std::uint8_t { Linear = 0, Radial = 1 };

// A pointer drag on the canvas: its kind (new layer 0, move, resize, rotate,
// marquee 3, crop and slice 3..8, captures, overlays, bubble tails, the
// kinds of the canvas gestures) with the points and what it moves.
struct CanvasDrag {
  enum class Kind : std::uint8_t {
    DrawLayer = 0, MoveLayers = 1, Freehand = 2, NewCrop = 3, CropHandle = 4, CropMove = 5, NewSliceBand = 6,
    SliceEdge = 7, SliceMove = 8, ArrowHandle = 9, ArrowPathMove = 10, ResizeLayer = 11, RotateLayer = 12,
    StepPlace = 13, BubbleTail = 14, MoveCapture = 15, ResizeCapture = 16, RotateCapture = 17,
    MoveOverlay = 18, ResizeOverlay = 19, RotateOverlay = 20,
  };
  Kind kind = Kind::DrawLayer;
  overlay::Point start;    // normalised image coordinates
  overlay::Point current;
  std::optional<std::size_t> index;   // the layer, capture or overlay it moves
  std::uint8_t handle = 8;            // box handle 0..7, 8 none
  std::optional<ShotLayer> original;  // the layer as the drag began
  std::size_t knot = 0;               // arrow handle drags: the knot (handle: ArrowHandle)
  bool duplicate = false;             // a move with Alt: the selection is copied at the first move
  bool copied = false;                // ... and was: its undo step is taken
  overlay::Rect crop_at_press{0, 0, 1, 1};          // crop drags: the rectangle as pressed
  std::pair<float, float> band_at_press{0, 0};      // slice drags: top and bottom as pressed

  static CanvasDrag at(Kind kind, overlay::Point point, std::optional<std::size_t> index = std::nullopt,
                       std::uint8_t handle = 8) {
    CanvasDrag d;
    d.kind = kind;
    d.start = d.current = point;
    d.index = index;
    d.handle = handle;
    return d;
  }
};

// The frame of one selected layer on the stage, as the running drag would leave it.
struct LayerFrame {
  gui::Bounds box;         // stage coordinates, unturned
  bool resizable = false;  // text layers and step badges have no corner handles
  float rotation = 0;      // degrees
};

// The editor of a text layer while its text is typed.
struct TextEdit {
  std::size_t layer = 0;
  std::string text;
  std::size_t caret = 0;                                       // bytes
  std::optional<std::pair<std::size_t, std::size_t>> marked;  // the composing range, bytes
  // The box's top-left corner as the edit began (fractions of the canvas):
  // the box grows from there while the text is typed.
  overlay::Point origin{0, 0};
  // For a layer the edit placed: the depth of the undo history with the
  // step that placed it on top. Left empty, the layer goes with that step.
  std::optional<std::size_t> placed_at_depth;
};

// The selection of whichever small text field is edited (characters).
struct FieldSelection {
  std::size_t anchor = 0;
  std::size_t caret = 0;
};

// The open context menu of an image-layer row: capture (0) or overlay (1),
// its index and the window point where it opened.
// A right click on the canvas opens the same menu for an annotation layer (2).
inline constexpr std::uint8_t kLayerMenuCapture = 0, kLayerMenuOverlay = 1, kLayerMenuLayer = 2;
struct LayerRowMenu {
  std::uint8_t kind = 0;
  std::size_t index = 0;
  gui::Point at;
};

// A slider track as the last paint laid it out, shared with the painter.
struct TrackBounds {
  std::mutex mutex;
  float left = 0, width = 1;
};
using TrackCell = std::shared_ptr<TrackBounds>;

// The editable state one undo step restores (undo.cpp).
struct AnnotateSnapshot {
  Snapshot layers;
  std::uint32_t step_start = 1;
  overlay::StepNumberFormat step_format = overlay::StepNumberFormat::decimal;
  state::ShotRecord shot;
  std::pair<std::uint32_t, std::uint32_t> canvas_size{1, 1};
  float canvas_radius = 0;
  std::vector<CanvasCapture> captures;
  std::vector<ShotImageOverlay> image_overlays;
  screenshot::CompareMode flash_on = screenshot::CompareMode::stacked;
  std::uint32_t flash_interval_ms = 500;
  std::optional<BackgroundStyle> background;
  std::optional<ShotWatermark> watermark;
  ShotTransform transform;
  std::optional<Shot3d> three_d;
  std::optional<OutSize> out_size;
  std::shared_ptr<const bgra::Image> canvas_image;
};

// What one compose step works on, and what it gives back: the shot (a
// window capture trimmed to its content) and the composed image.
struct ComposeInput {
  state::ShotRecord shot;
  bool keep_as_is = false;
  ShotTransform transform;
  std::optional<ShotWatermark> watermark;
  std::optional<BackgroundStyle> background;
  std::optional<Shot3d> three_d;
};
struct ComposeResult {
  state::ShotRecord shot;
  bgra::Image image;
};

// One composition the compose worker runs off the UI thread: the shot at
// preview size onto its background (the bake of a flat background, without
// layers), or with its layers burned in onto a 3D pose.
struct ComposeJob {
  enum class Kind : std::uint8_t { Bake, Posed } kind = Kind::Bake;
  bgra::Image shot;
  std::optional<BackgroundStyle> background;
  std::optional<OutSize> out_size;
  std::optional<Shot3d> three_d;
  std::string key;              // the bake's key
  std::uint64_t generation = 0;  // the request's number
  // The canvas it was made from. Held weakly: the canvas's memory is not
  // handed to a later canvas while the job could still be taken for its.
  std::weak_ptr<const bgra::Image> canvas;
};
struct ComposeJobResult {
  ComposeJob::Kind kind = ComposeJob::Kind::Bake;
  std::optional<bgra::Image> image;
  overlay::Rect shot_rect{0, 0, 1, 1};
  std::optional<std::array<overlay::Point, 4>> quad;
  std::string key, error;
  std::uint64_t generation = 0;
  std::weak_ptr<const bgra::Image> canvas;
};

// The frame the canvas shows.
struct ShownFrame {
  std::shared_ptr<const gui::RenderImage> image;
  std::uint32_t width = 0, height = 0;
};

// What of the shown frame's pixels changed since the stage last drew it,
// which its canvas reports as the window's damage.
struct FrameChanges {
  std::uint64_t generation = 1;  // one more at each change
  std::uint64_t drawn_key = 0;   // the stage canvas's paint key when last built; 0: never
  const void* drawn_image = nullptr;  // the image it drew then
  bool whole = true;
  std::vector<overlay::Rect> rects;  // frame pixels
  void all() {
    ++generation;
    whole = true;
    rects.clear();
  }
};

// The canvas at preview size with its layers: the layers that stay put are
// burned in once and kept while the canvas, the layers and the moving set
// stay the same; the layers a drag moves or draws are drawn over a copy.
class PreviewComposer {
 public:
  // `moving` (sorted) are left out of the kept base, `drawn_over` drawn on top.
  const std::vector<std::uint8_t>& frame(const std::shared_ptr<const bgra::Image>& canvas,
                                         std::pair<std::uint32_t, std::uint32_t> size, const Snapshot& layers,
                                         std::span<const std::size_t> moving, std::span<const ShotLayer> drawn_over) {
    return frame(canvas, size, size, layers, moving, drawn_over);
  }
  // The same at `size` pixels for layers laid out on a `layout` canvas (the
  // canvas shown smaller than its own size: drawn at the size it is shown).
  const std::vector<std::uint8_t>& frame(const std::shared_ptr<const bgra::Image>& canvas,
                                         std::pair<std::uint32_t, std::uint32_t> size,
                                         std::pair<std::uint32_t, std::uint32_t> layout, const Snapshot& layers,
                                         std::span<const std::size_t> moving, std::span<const ShotLayer> drawn_over);
  // The same frame as the image the stage draws, kept from frame to frame:
  // while only the layers drawn over change it is patched in place (what
  // they covered put back, they drawn where they are now) and `changed`
  // gets those places in frame pixels; `fresh` says the image is new and
  // all of it changed. None when a frame cannot be kept so (a see-through
  // canvas, a spotlight drawn over): the caller shows `frame`'s pixels.
  std::shared_ptr<const gui::RenderImage> live_frame(const std::shared_ptr<const bgra::Image>& canvas,
                                                     std::pair<std::uint32_t, std::uint32_t> size,
                                                     std::pair<std::uint32_t, std::uint32_t> layout,
                                                     const Snapshot& layers, std::span<const std::size_t> moving,
                                                     std::span<const ShotLayer> drawn_over,
                                                     std::vector<overlay::Rect>& changed, bool& fresh);
  // How often the kept base was burned (for tests and the benchmark).
  std::uint32_t base_builds() const { return base_builds_; }

 private:
  bool take_source(const std::shared_ptr<const bgra::Image>& canvas, std::pair<std::uint32_t, std::uint32_t> size,
                   std::pair<std::uint32_t, std::uint32_t> layout);
  // Burns the still layers into the kept base when they, the moving set or the layout changed.
  void keep_base(std::pair<std::uint32_t, std::uint32_t> layout, const Snapshot& layers,
                 std::span<const std::size_t> moving);
  const bgra::Image* source_of_ = nullptr;
  std::shared_ptr<const bgra::Image> source_keep_;
  std::uint32_t source_w_ = 0, source_h_ = 0;
  std::pair<std::uint32_t, std::uint32_t> base_layout_{0, 0};
  std::vector<std::uint8_t> source_, base_, scratch_;
  Snapshot base_layers_;
  std::vector<std::size_t> base_moving_;
  std::uint32_t base_builds_ = 0;
  bool base_opaque_ = false;
  annotate::SpotlightCache spotlight_;
  // The kept image, the base it was made from (its build count) and where
  // the layers drawn over it reach.
  std::shared_ptr<gui::RenderImage> live_;
  std::uint32_t live_base_ = 0;
  std::vector<overlay::Rect> live_drawn_;
};

// What flattening needs of the window, gathered on the UI thread and handed
// to a background job (flatten.cpp).
struct FlattenInput {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // the canvas image
  std::uint32_t width = 0, height = 0;
  // The canvas the layers are laid out on (the window's canvas size).
  std::pair<std::uint32_t, std::uint32_t> layer_canvas{0, 0};
  LayerList layers;
  std::optional<BackgroundStyle> background;
  std::optional<ShotWatermark> watermark;
  float canvas_radius = 0;
  ShotTransform transform;
  std::optional<Shot3d> three_d;
  std::vector<ShotImageOverlay> image_overlays;
  std::optional<OutSize> out_size;
  // The image overlays left out, or drawn at full opacity (the two frames of a comparison).
  bool overlays_hidden = false, overlays_opaque = false;
};

// One export as the save panel answered it (ops/flatten_export.cpp).
struct ExportRequest {
  FlattenInput input;
  std::filesystem::path path;
  settings::ShotExportFormat format = settings::ShotExportFormat::png;
  float scale = 1;
  std::uint8_t jpeg_quality = 90;
  // A GIF alternating the shot without and with its image overlays.
  bool compare_gif = false;
  std::uint32_t gif_delay_ms = 500;
  screenshot::ShotCaptureMode mode = screenshot::ShotCaptureMode::area;
  std::optional<capture::CaptureRect> capture_rect;  // for the history, only for plain shots
  settings::Settings settings;
};

// One package write with the history entry it makes (ops/packages.cpp).
struct PackageSave {
  shot_package::ShotPackageInput content;
  std::filesystem::path path;
  std::uint32_t width = 0, height = 0;
  screenshot::ShotCaptureMode mode = screenshot::ShotCaptureMode::area;
  capture::CaptureRect capture_rect;
  settings::Settings settings;
};

class ShotAnnotateView {
 public:
  // ---- view.cpp: construction; events/lifecycle.cpp: the release
  // `background_off`: no opening background (history entries and packages);
  // `keep_as_is`: the compose worker leaves the shot untrimmed.
  ShotAnnotateView(StateHandle app, state::ShotRecord shot, std::uint64_t serial, bool background_off,
                   bool keep_as_is, gui::Window& window, gui::Context<ShotAnnotateView>& cx);
  // 1432 × 800 (less where the work area is smaller) centred in the work
  // area of the display under `pointer`, moved `cascade` points right and
  // down, at least 720 × 480, titled "shot-annotate-title".
  static gui::WindowOptions window_options(float cascade, std::optional<gui::Point> pointer = gui::pointer_position(),
                                           const std::vector<gui::DisplayInfo>& displays = gui::displays());
  void on_release(gui::App& app);

  // ---- render/frame.cpp and events/keys.cpp: the window's tree and its keys
  gui::Element render(gui::Window& window, gui::Context<ShotAnnotateView>& cx);
  void on_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<ShotAnnotateView>& cx);
  void on_key_up(const gui::KeyUpEvent& e, gui::Window& window, gui::Context<ShotAnnotateView>& cx);

  // ---- flatten.cpp: the image with everything burned in
  FlattenInput flatten_input() const;
  static std::optional<bgra::Image> compose_flattened_image(const FlattenInput& input);
  static std::optional<std::string> flatten_png_job(const FlattenInput& input);
  // Something the plain shot lacks: layers, image overlays, a watermark,
  // rounded corners, a turn or mirror, a 3D pose (events/lifecycle.cpp).
  bool has_edits() const;

  // ---- tools.cpp: the tools and their remembered preferences
  void select_tool(std::uint8_t tool, gui::Context<ShotAnnotateView>& cx);
  void remember_tool_prefs(gui::Context<ShotAnnotateView>& cx);
  // What remember_tool_prefs stores: the memory key and the record.
  std::optional<std::pair<std::string_view, settings::ShotAnnotateToolPrefs>> tool_prefs_to_remember() const;
  void set_color(const std::string& hex, gui::Context<ShotAnnotateView>& cx);
  void apply_palette_color(ShotColorTarget target, std::size_t stop, const std::string& hex,
                           gui::Context<ShotAnnotateView>& cx);
  void apply_font(const std::string& family, gui::Context<ShotAnnotateView>& cx);
  std::string text_bg_color_hex() const;
  std::string step_text_color_hex() const;
  void font_names(gui::Context<ShotAnnotateView>& cx);
  bool font_menu_key_down(const gui::KeyDownEvent& e, gui::Context<ShotAnnotateView>& cx);
  float slider_value_at(PropSliderKind kind, float x, gui::Context<ShotAnnotateView>& cx);

  // ---- undo.cpp
  void push_undo();
  // The window as it was before a change already made (`before`) as one undo step.
  void push_undo(AnnotateSnapshot before);
  AnnotateSnapshot snapshot() const;
  void restore_snapshot(AnnotateSnapshot snapshot, gui::Context<ShotAnnotateView>& cx);
  void undo(gui::Context<ShotAnnotateView>& cx);
  void redo(gui::Context<ShotAnnotateView>& cx);
  // The top of `from` restored, the current state pushed onto `to`.
  void step_history(std::vector<AnnotateSnapshot>& from, std::vector<AnnotateSnapshot>& to,
                    gui::Context<ShotAnnotateView>& cx);

  // ---- layers.cpp: layers made from drags, text layers and step labels
  std::optional<ShotLayer> layer_from_drag(overlay::Point start, overlay::Point current) const;
  std::optional<ShotLayer> freehand_layer() const;
  void refit_text_layer(std::size_t index, gui::Context<ShotAnnotateView>& cx);
  void begin_text_edit(std::size_t index, gui::Context<ShotAnnotateView>& cx);
  void commit_text_edit(gui::Context<ShotAnnotateView>& cx);
  void cancel_text_edit(gui::Context<ShotAnnotateView>& cx);
  void relayout_text_editor(gui::Context<ShotAnnotateView>& cx);
  void sync_editing_text(gui::Context<ShotAnnotateView>& cx);
  std::optional<ShotLayer> editing_text_preview() const;
  void text_edit_clipboard(std::uint8_t command, gui::Context<ShotAnnotateView>& cx);  // 0 copy 1 cut 2 paste 3 all
  std::string selected_step_label() const;
  void bump_step_label(int step, gui::Context<ShotAnnotateView>& cx);
  void commit_step_label(gui::Context<ShotAnnotateView>& cx);
  bool step_label_key_down(const std::string& key, bool shift, bool command, bool control,
                           gui::Context<ShotAnnotateView>& cx);
  void insert_layers_offset(LayerList layers, float dx, float dy);
  void set_text_bubble_tail(std::size_t layer, overlay::Point at);
  ShotLayer arrow_with_curve_control(ShotLayer arrow, ArrowHandle handle, std::size_t knot, overlay::Point at) const;
  std::optional<std::pair<std::size_t, std::size_t>> insert_arrow_knot(overlay::Point at,
                                                                       gui::Context<ShotAnnotateView>& cx);

  // ---- geometry.cpp: the canvas in the window
  std::optional<gui::Bounds> read_canvas_bounds() const;
  // Stores the stage's bounds and the window's device pixels a point when
  // either moved; true when they did.
  bool record_canvas_bounds(gui::Bounds bounds, float device_scale = 1);
  // The window's device pixels a point where the stage was last laid out.
  float read_canvas_scale() const;
  // Where the shown frame is drawn, in window coordinates.
  std::optional<gui::Bounds> canvas_image_rect() const;
  // The pixels of its own a shown frame pixel stands for: a large plain
  // shot's, shown from a copy of them, more than one; a composed frame's one.
  float shown_frame_detail() const;
  // The pixel size of the shown frame: the composed preview, else the canvas.
  std::pair<std::uint32_t, std::uint32_t> shown_image_size() const;
  // The pixels the plain preview is composed at: the size the canvas is
  // shown at in device pixels (before the turn), up to the shot's own size
  // and the copy's width limit at the zoom (display_width_for_zoom),
  // so that the frame is drawn pixel for pixel instead of scaled at each
  // paint.
  std::pair<std::uint32_t, std::uint32_t> shown_preview_size() const;
  // The plain frame shown was composed for another size than that (the
  // window was resized, the zoom changed).
  bool preview_size_stale() const;
  gui::Point image_to_view(overlay::Point p) const;
  overlay::Point view_to_image(gui::Point p) const;
  overlay::Point shift_constrained_point(overlay::Point start, overlay::Point end, std::uint8_t& shape) const;
  std::optional<gui::Bounds> crop_or_marquee_rect() const;
  std::optional<gui::Bounds> slice_band_rect() const;
  gui::CursorStyle canvas_cursor() const;
  gui::CursorStyle hover_cursor() const;
  std::vector<CanvasCapture> captures_with_drag() const;
  // Where a dragged capture snapped (canvas pixels), for the guides drawn over the canvas.
  std::vector<shot_canvas::SnapGuide> capture_snap_guides() const;
  std::vector<ShotImageOverlay> image_overlays_with_drag() const;
  std::optional<gui::Bounds> text_layer_rect(std::size_t index) const;
  // render/overlays.cpp: the frames of the selected layers.
  std::vector<LayerFrame> layer_frames() const;
  // The highlighter's preview width; snapped to a detected text line's
  // height (given in view pixels) while the snap is armed.
  // The highlighter's width in pixels: from the held text line's height, else the stroke preset.
  float highlighter_preview_size() const;
  // The held line of text, else the one under the pointer.
  const screenshot::text_band::TextBand* shown_text_band() const;
  // A band (canvas image pixels) as a rectangle of normalised image coordinates.
  overlay::Rect text_band_rect(const screenshot::text_band::TextBand& band) const;
  // A highlighter or mosaic drag holding a line of text: its corners spanned over that line.
  std::optional<std::pair<overlay::Point, overlay::Point>> held_band_span(overlay::Point start, overlay::Point current) const;
  // The crop handle and the slice-band edge (4 top, 5 bottom) under the hover point; 8 for none.
  std::uint8_t hovered_crop_handle() const;
  std::uint8_t hovered_slice_edge() const;

  // ---- hit_test.cpp
  struct CanvasHit {
    enum class Kind : std::uint8_t {
      LayerHandle = 0, Layer = 1, CaptureHandle = 2, Capture = 3, OverlayHandle = 4, Overlay = 5, Nothing = 6,
    };
    Kind kind = Kind::Nothing;
    std::size_t index = 0;
    std::uint8_t handle = 8;
  };
  CanvasHit hit_test_layers(overlay::Point p) const;
  bool hit_arrow_path(std::size_t layer, gui::Point stage_point) const;
  std::optional<std::pair<ArrowHandle, std::size_t>> hit_arrow_handle(gui::Point p) const;
  bool hit_selected_arrow(overlay::Point p) const;
  overlay::Rect view_box(overlay::Rect normalised) const;
  // The selected text layer under a view point within reach of its bubble
  // tail or of one of its box's side midpoints, where a drag pulls a tail.
  std::optional<std::size_t> hit_text_bubble_tail(gui::Point p) const;
  // A text layer's side midpoints in view points: top, right, bottom, left.
  std::vector<gui::Point> text_bubble_handles(std::size_t layer) const;

  // ---- selection.cpp: selection and the drags that start from it
  std::vector<std::size_t> selected_layers() const;
  void select_layer(std::size_t index);
  void toggle_layer_selection(std::size_t index);
  void clear_selection(gui::Context<ShotAnnotateView>& cx);
  bool try_begin_layer_drag(overlay::Point at);
  void begin_bubble_tail_drag(std::size_t index, overlay::Point at);
  void begin_handle_drag(std::size_t index, std::uint8_t handle, overlay::Point at);
  std::optional<std::vector<std::size_t>> drag_layer_indices() const;
  void begin_handle_drag(std::size_t index, std::uint8_t handle, gui::Point at, gui::Context<ShotAnnotateView>& cx);
  bool try_begin_layer_drag(gui::Point at, gui::Context<ShotAnnotateView>& cx);
  void begin_capture_drag(CanvasDrag drag, overlay::Point at);
  void begin_image_overlay_drag(CanvasDrag drag, overlay::Point at);
  void begin_slice_drag(overlay::Point at, gui::Context<ShotAnnotateView>& cx);
  bool drag_changes_layers() const;
  void delete_selection(gui::Context<ShotAnnotateView>& cx);
  void align_selected_layers(AlignKind kind, gui::Context<ShotAnnotateView>& cx);

  // ---- clipboard.cpp: the in-process layer clipboard and colours
  void copy_selected_layers();
  void paste_layers(gui::Context<ShotAnnotateView>& cx);
  bool copy_picked_color(gui::Context<ShotAnnotateView>& cx);
  void pick_color_at(gui::Point at);
  void detect_text_band_at(overlay::Point at);
  bool paste_image_overlay(gui::Context<ShotAnnotateView>& cx);

  // ---- watermark.cpp
  std::optional<ShotWatermark> watermark_settings() const;
  void ensure_watermark(gui::Context<ShotAnnotateView>& cx);
  void persist_watermark(gui::Context<ShotAnnotateView>& cx);
  void set_watermark_color(const std::string& hex, gui::Context<ShotAnnotateView>& cx);
  void commit_watermark_text(gui::Context<ShotAnnotateView>& cx);
  void watermark_text_clipboard(std::uint8_t command, gui::Context<ShotAnnotateView>& cx);
  void drag_watermark_slider(std::uint8_t slider, float x, gui::Context<ShotAnnotateView>& cx);
  void ime_replace_watermark_text(std::optional<std::pair<std::size_t, std::size_t>> range,
                                  const std::string& text, bool mark, gui::Context<ShotAnnotateView>& cx);
  // A changed watermark: the look is no preset's any more, the preview recomposes.
  void finish_watermark_change(bool persist, gui::Context<ShotAnnotateView>& cx);

  // ---- compose.cpp: the composed preview and the canvas image
  static ComposeResult compose_step(const ComposeInput& input);
  static state::ShotRecord trim_shot(state::ShotRecord shot);
  // The layers a drag moves (left out of the kept preview) and what is drawn over it.
  std::pair<std::vector<std::size_t>, LayerList> preview_drag_layers() const;
  // ---- ops/preview_layers.cpp: the document's layers with the edits in
  // progress applied (typed colours, a dragged slider, a typed step label,
  // the text being edited in place); the document itself when none is.
  Snapshot preview_layers() const;
  void compose_preview(gui::Context<ShotAnnotateView>& cx);
  void recomposite_captures(gui::Context<ShotAnnotateView>& cx);
  // The captures composited into the canvas image at that size in canvas units (captures/canvas_ops.cpp).
  void composite_canvas_at(std::uint32_t width, std::uint32_t height, gui::Context<ShotAnnotateView>& cx);
  state::ShotRecord composite_image_overlays(bool hide, bool force_opaque) const;
  // ---- ops/compose_preview.cpp: the background and the 3D pose composed on the worker
  // The text that changes whenever the baked background would (its style,
  // sizes, the turn, the watermark, the image overlays and the canvas).
  std::string background_bake_key() const;
  // `source` (the display copy, or the canvas) with the image overlays drawn on it.
  std::shared_ptr<const bgra::Image> preview_base_image(std::shared_ptr<const bgra::Image> source);
  // ---- display.cpp: the display copy of the canvas
  // Whether the canvas is larger than the stage shows it at fit, and so scaled on the background executor.
  bool display_scaled_off_thread() const;
  // Asks for the copy at `size` (at once when that is the canvas's own).
  void refresh_display_image(std::pair<std::uint32_t, std::uint32_t> size, gui::Context<ShotAnnotateView>& cx);
  void install_display_pixels(std::shared_ptr<const bgra::Image> pixels);
  bool display_copy_asked(std::pair<std::uint32_t, std::uint32_t> size) const;
  // The copy of the current canvas to compose from, asking for the one the
  // stage wants when it differs; none while no copy of this canvas exists.
  std::shared_ptr<const bgra::Image> display_source(gui::Context<ShotAnnotateView>& cx);
  // Whether display_pixels is a copy of the current canvas (of whatever size).
  bool display_source_current() const;
  // After the zoom changed: the width the copy may now have.
  void follow_zoom();
  // A shot that came composed shows its pixels until its first composition.
  void show_opening_picture(const state::ShotRecord& composed, gui::Context<ShotAnnotateView>& cx);
  // Hands a composition to the background executor; while one runs, the
  // latest state is composed again when it is done.
  void start_compose_job(ComposeJob job, gui::Context<ShotAnnotateView>& cx);
  void finish_compose_job(ComposeJobResult result, gui::Context<ShotAnnotateView>& cx);
  // The shot with its layers, turn and watermark, without background: what
  // shows when the background cannot be composed.
  void show_plain_shot(gui::Context<ShotAnnotateView>& cx);
  void invalidate_background_cache(gui::Context<ShotAnnotateView>& cx);

  // ---- crop.cpp: crop and band cuts
  void cancel_crop(gui::Context<ShotAnnotateView>& cx);
  void cancel_slice(gui::Context<ShotAnnotateView>& cx);
  void apply_crop(gui::Context<ShotAnnotateView>& cx);
  void apply_slice_cut(gui::Context<ShotAnnotateView>& cx);
  void commit_crop_size_field(gui::Context<ShotAnnotateView>& cx);
  void remove_capture(std::size_t index, gui::Context<ShotAnnotateView>& cx);
  // The crop bar's Revert to Original: the opened image, captures and layers back (one undo step).
  void revert_crop_to_original(gui::Context<ShotAnnotateView>& cx);
  void replace_shot_pixels(std::shared_ptr<const std::vector<std::uint8_t>> pixels, std::uint32_t width,
                           std::uint32_t height, capture::CaptureRect capture_rect, gui::Context<ShotAnnotateView>& cx);

  // ---- captures.cpp: appended captures and sessions
  void append_capture(state::ShotRecord shot, gui::Window& window, gui::Context<ShotAnnotateView>& cx);
  void start_append_capture(gui::Window& window, gui::Context<ShotAnnotateView>& cx);
  // A reopened package replaces the document and what was derived from it (ops/packages.cpp).
  void apply_loaded_document(shot_package::LoadedShotPackage package, gui::Context<ShotAnnotateView>& cx);

  // ---- overlays/: image overlays (overlays.h has the rest)
  void insert_image_overlay(std::vector<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                            std::string name, gui::Context<ShotAnnotateView>& cx);
  void remove_image_overlay(std::size_t index, gui::Context<ShotAnnotateView>& cx);
  void center_image_overlay(gui::Context<ShotAnnotateView>& cx);
  bool nudge_image_overlay(const std::string& key, bool shift, gui::Context<ShotAnnotateView>& cx);
  void drag_overlay_opacity(float x, gui::Context<ShotAnnotateView>& cx);
  void start_overlay_flash(gui::Context<ShotAnnotateView>& cx);

  // ---- background/: the background, its presets and the custom gradient; panels/tab_3d.cpp: the 3D pose
  void remember_background() const;
  void reload_background_presets();
  std::string background_label() const;
  void pick_background_fill(std::uint8_t fill, gui::Context<ShotAnnotateView>& cx);
  void set_background_color(std::uint8_t slot, const std::string& hex, gui::Context<ShotAnnotateView>& cx);
  void set_background_color_text(std::uint8_t slot, const std::string& hex, gui::Context<ShotAnnotateView>& cx);
  void set_gradient_kind(GradientSpread spread, gui::Context<ShotAnnotateView>& cx);
  void set_gradient_stop_color(std::size_t stop, const std::string& hex, gui::Context<ShotAnnotateView>& cx);
  float gradient_track_position(float x) const;
  void drag_gradient_stop(std::size_t stop, float x, gui::Context<ShotAnnotateView>& cx);
  void drag_background_slider(BgSliderKind kind, float x, gui::Context<ShotAnnotateView>& cx);
  void save_background_preset(gui::Context<ShotAnnotateView>& cx);
  void begin_preset_name_edit(gui::Context<ShotAnnotateView>& cx);
  std::optional<Shot3d> shot_3d() const;
  void set_shot_3d(gui::Context<ShotAnnotateView>& cx);
  void set_shot_3d_undoable(gui::Context<ShotAnnotateView>& cx);
  // The 3D tab's lens chips (0 wide, 1 standard, 2 tele), bokeh chips and
  // focus button; each turns 3D on with the "Product" look when it is off.
  void set_lens(std::uint8_t index, gui::Context<ShotAnnotateView>& cx);
  void set_bokeh(screenshot::BokehShape shape, gui::Context<ShotAnnotateView>& cx);
  // The next click on the canvas sets the focus point (no undo step of its own).
  void toggle_focus_picking(gui::Context<ShotAnnotateView>& cx);

  // ---- events/text_fields.cpp: the view as its window's text-input client
  // (gui::ElementInputHandler), serving the one field being edited
  std::optional<std::string> text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted,
                                            gui::Window& w, gui::Context<ShotAnnotateView>& cx);
  std::optional<gui::Utf16Selection> selected_text_range(gui::Window& w, gui::Context<ShotAnnotateView>& cx);
  std::optional<gui::Utf16Range> marked_text_range(gui::Window& w, gui::Context<ShotAnnotateView>& cx);
  void unmark_text(gui::Window& w, gui::Context<ShotAnnotateView>& cx);
  void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window& w,
                             gui::Context<ShotAnnotateView>& cx);
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                      std::optional<gui::Utf16Range> caret, gui::Window& w,
                                      gui::Context<ShotAnnotateView>& cx);
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range range, gui::Bounds element, gui::Window& w,
                                              gui::Context<ShotAnnotateView>& cx);
  std::optional<std::size_t> character_index_for_point(gui::Point p, gui::Window& w, gui::Context<ShotAnnotateView>& cx);
  void ime_replace_layer_text(std::optional<std::pair<std::size_t, std::size_t>> range, const std::string& text,
                              bool mark, gui::Context<ShotAnnotateView>& cx);
  void ime_replace_crop_field(std::optional<std::pair<std::size_t, std::size_t>> range, const std::string& text,
                              gui::Context<ShotAnnotateView>& cx);
  void ime_replace_step_label(std::optional<std::pair<std::size_t, std::size_t>> range, const std::string& text,
                              gui::Context<ShotAnnotateView>& cx);
  void ime_replace_preset_name(std::optional<std::pair<std::size_t, std::size_t>> range, const std::string& text,
                               bool mark, gui::Context<ShotAnnotateView>& cx);
  void commit_number_field(gui::Context<ShotAnnotateView>& cx);

  // ---- export.cpp: the export dialog, packages, sharing, opening and closing
  void copy_or_open_export(bool open_dialog, gui::Context<ShotAnnotateView>& cx);
  void run_export(gui::Context<ShotAnnotateView>& cx);
  // The dialog's Export button (export_dialog.cpp).
  void on_export_confirm_click(gui::Context<ShotAnnotateView>& cx);
  static std::optional<std::filesystem::path> export_job(const ExportRequest& request);
  // Export with the save panel's answer (none: cancelled).
  void finish_export_prompt(std::optional<std::filesystem::path> chosen, gui::Context<ShotAnnotateView>& cx);
  // Share: the flattened PNG written privately, then shown in the file manager.
  void share(gui::Context<ShotAnnotateView>& cx);
  std::filesystem::path default_save_dir(const settings::Settings& settings) const;
  void save_shot_package(gui::Context<ShotAnnotateView>& cx);
  void spawn_package_save(std::filesystem::path path, gui::Context<ShotAnnotateView>& cx);
  // What a package of the window holds, gathered on the UI thread (ops/packages.cpp).
  shot_package::ShotPackageInput package_input() const;
  static std::optional<std::filesystem::path> write_package_job(const PackageSave& save);
  // The save panel's answer for a package (none: cancelled).
  void finish_package_prompt(std::optional<std::filesystem::path> chosen, gui::Context<ShotAnnotateView>& cx);
  static std::optional<std::filesystem::path> share_file_job(const FlattenInput& input);
  void prompt_open(gui::Context<ShotAnnotateView>& cx);
  void close_and_bake(gui::Window& window, gui::Context<ShotAnnotateView>& cx);
  // Close without the hiding: the copy when asked for, then the window closes (ops/packages.cpp).
  void finish_close(gui::Context<ShotAnnotateView>& cx);
  // Closes the window 32 ms later, and once more 120 ms after that.
  void schedule_window_close(gui::Context<ShotAnnotateView>& cx);

  // ---- render/: the frame, panels and menus that replace render_basic.cpp
  gui::Element render_properties_panel(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx);
  gui::Element render_watermark_tab(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx);
  gui::Element render_overlay_panel(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx);
  gui::Element render_align_bar(const ThemeColors& colors, bool grouped, gui::Context<ShotAnnotateView>& cx);
  gui::Element render_preset_menu(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx);

  // ---- events/: listeners of the canvas and the panels
  void on_root_mouse_down(const gui::MouseDownEvent& e, gui::Window& w, gui::Context<ShotAnnotateView>& cx);

  // ==== state (every field starts as the window opens a fresh capture)

  // The captured shot being edited and its placed captures.
  state::ShotRecord shot;
  AnnotateDoc doc;
  std::vector<CanvasCapture> captures;
  std::vector<CanvasCapture> loaded_captures;  // as opened, for the crop's Revert
  AnnotateDoc loaded_doc;
  struct OriginalImage {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    std::uint32_t width = 0, height = 0;
    capture::CaptureRect capture_rect;
  } original;
  std::vector<ShotImageOverlay> image_overlays;
  std::uint32_t flash_interval_ms = 500;
  screenshot::CompareMode flash_on = screenshot::CompareMode::stacked;
  bool flash_running = false;
  bool flash_overlay_shown = true;
  std::uint64_t flash_generation = 0;
  std::optional<float> overlay_opacity_drag;
  TrackCell opacity_track_bounds = std::make_shared<TrackBounds>();
  // Recognised text boxes of the canvas (for the text-band snap) and the size they were read at.
  std::vector<overlay::Rect> text_boxes;
  std::pair<std::uint32_t, std::uint32_t> text_boxes_size{0, 0};

  // The composition.
  std::optional<BackgroundStyle> background;
  std::optional<std::string> active_preset_id;
  float canvas_radius = 0;  // used while there is no background
  std::optional<OutSize> out_size;
  std::uint8_t out_size_class = 0;
  std::optional<std::string> out_size_edit;
  std::uint8_t out_size_axis = 0;
  std::optional<ShotWatermark> watermark;
  ShotTransform transform;
  std::optional<Shot3d> three_d;
  std::shared_ptr<const bgra::Image> canvas_image = std::make_shared<const bgra::Image>();
  std::uint64_t canvas_gen = 1;
  // What the stage shows until the first composition (a shot that came composed).
  std::shared_ptr<const gui::RenderImage> display_image;
  // The display copy (display.cpp): the canvas at the size shown, no wider than display_max_width
  // a point (device pixels).
  std::shared_ptr<const bgra::Image> display_pixels;
  std::weak_ptr<const bgra::Image> display_made_from, display_asked_for;
  std::pair<std::uint32_t, std::uint32_t> display_asked_size{0, 0};
  std::uint32_t display_max_width = kCanvasMaxWidth;
  std::uint64_t display_generation = 0;
  std::pair<std::uint32_t, std::uint32_t> canvas_size{1, 1};
  bool keep_as_is = false;
  std::optional<ShownFrame> compose_frame;             // the latest preview
  FrameChanges frame_changes;                          // of compose_frame's pixels
  std::optional<overlay::Rect> compose_image_rect;     // the canvas inside a composed frame (fractions)
  PreviewComposer preview_;
  std::shared_ptr<const gui::RenderImage> bg_bake;
  std::string bg_bake_key;
  std::string bg_bake_failed_key;  // the look whose bake failed: not tried again until it changes
  // The background composition at preview size, and where the shot lies on it.
  std::shared_ptr<const bgra::Image> bg_bake_image;
  overlay::Rect bg_bake_rect{0, 0, 1, 1};
  std::optional<std::array<overlay::Point, 4>> warp_quad;  // the posed card's corners in the frame
  // The compose worker: the last request, the last frame installed, one job at a time.
  std::uint64_t compose_requested = 0, compose_installed = 0;
  bool compose_running = false, compose_again = false;
  // The canvas with its image overlays at preview size, and what it was drawn from.
  std::shared_ptr<const bgra::Image> preview_base_;
  std::string preview_base_key_;
  PreviewComposer bake_composer_;
  Snapshot bake_layers_source_, bake_layers_;

  // The current tool and its style.
  std::uint8_t tool = 0;
  std::uint8_t shape_tool = 14;
  std::string color = "#EF4444";
  std::string default_color = "#EF4444";
  std::string text_bg_color = "#FFFFFF";
  std::string font;
  float stroke_px = 4, text_size = 14, text_bg_radius = 6, spotlight_opacity = 0.36f, spotlight_blur = 12;
  // Whether `text_size` was chosen (remembered, or set on a slider); until
  // then a new text takes a size readable at the present view.
  bool text_size_chosen = false;
  float step_size = 0.06f, round = 0, mosaic_cell = 0, magnify = 2;
  std::optional<float> opacity, blur_radius;
  std::optional<std::string> step_text_color;
  bool bold = false, text_bg = false, fill = false, both_ends = false, mosaic_erase = false;
  std::uint8_t shape = 2, path_kind = 0, stroke_style = 0, arrow_head = 7, mosaic_style = 0, step_style = 0;
  std::uint8_t highlight_style = 1, polygon_sides = 6, brush_code = 4;
  // A colour typed into a hex field, for one layer, until it is committed.
  // A colour shown on a layer before it is written (typed, or followed in the
  // desktop's colour chooser): the layer's index and the layer as it was, so
  // the colour never lands in another layer after the list changed.
  struct LayerTextEdit {
    std::size_t layer = 0;
    std::string text;
    ShotLayer layer_as_was;
  };
  std::optional<LayerTextEdit> custom_color_edit, text_bg_color_edit, text_color_edit;
  // A property slider dragged on a layer: its live value until the release
  // writes it, the layer's index and the layer as the drag began, so that
  // the value never lands in another layer after the list changed.
  struct LiveSlider {
    std::size_t layer = 0;
    PropSliderKind kind = PropSliderKind::None;
    float value = 0;
    ShotLayer layer_at_press;
  };
  std::optional<LiveSlider> live_slider_edit;
  // The property sliders' tracks as painted, one per PropSliderKind 0..7 (empty: at 0, width 1).
  std::array<TrackCell, 8> prop_slider_tracks{};

  // Selection.
  std::optional<std::size_t> selected_layer, selected_capture, selected_overlay;
  std::vector<std::size_t> multi_selection;
  std::size_t selected_gradient_stop = 0;

  // Text fields and editors.
  std::optional<TextEdit> text_edit;
  std::optional<std::string> crop_size_edit;
  std::uint8_t crop_size_axis = 0, crop_size_unit = 0;
  bool lock_aspect = false;
  std::optional<std::string> step_label_edit;
  std::optional<std::string> number_field;  // the output size typed (its axis: out_size_axis)
  std::optional<std::size_t> step_label_layer;
  std::string preset_name_input;
  bool preset_name_editing = false;
  std::optional<std::pair<std::size_t, std::size_t>> preset_name_marked;
  std::optional<std::string> picked_color;
  std::optional<std::chrono::steady_clock::time_point> color_copied_at;
  bool watermark_editing = false;
  std::optional<std::pair<std::size_t, std::size_t>> watermark_marked;
  FieldSelection field_selection;
  bool field_drag_selecting = false, field_press_inside = false, input_caret_placed = false;

  // Crop and slice.
  std::uint32_t crop_pending = 0;
  overlay::Rect crop_rect{0, 0, 1, 1};
  std::uint32_t slice_pending = 0;
  std::optional<std::pair<float, float>> slice_band;

  // Panels, popovers and menus.
  std::uint8_t panel_tab = 1;
  std::uint8_t open_popover = 9;
  bool preset_menu_open = false, preset_submenu_open = false, preset_default_list_open = false;
  std::uint64_t preset_menu_state = 0;
  std::optional<std::string> default_bg_preset_id;
  std::optional<LayerRowMenu> layer_menu;
  std::string font_menu_typed;
  std::optional<std::chrono::steady_clock::time_point> font_menu_typed_at;
  std::optional<std::size_t> font_menu_row;
  gui::ScrollHandle font_menu_scroll;  // keeps the highlighted font in view
  std::vector<std::string> font_list;
  bool color_panel_open = false;
  std::pair<ShotColorTarget, std::size_t> color_panel_target{ShotColorTarget::Color, 0};
  std::optional<std::string> toast_message;  // the notice at the bottom of the window
  // The notice whose reading time runs (render/frame.cpp), and its number:
  // when the time is up it goes, unless another one took its place.
  std::optional<std::string> timed_notice;
  std::uint64_t notice_serial = 0;

  // Export choices.
  std::uint8_t export_format = 0;
  bool export_scaled = false;
  std::uint8_t export_scale_pct = 50;
  std::uint8_t export_jpeg_quality = 90;
  std::uint32_t export_gif_delay_ms = 500;
  bool export_dialog_open = false;
  // The quality and frame-delay sliders' tracks as painted.
  TrackCell export_quality_track = std::make_shared<TrackBounds>();
  TrackCell export_delay_track = std::make_shared<TrackBounds>();
  bool busy = false;
  bool closing = false;
  bool save_panel_open = false;     // a save or export panel waits for its answer
  bool asking_before_close = false;  // the question whether to drop that save is up
  bool window_was_active = false;    // as the last frame found the window
  std::optional<std::filesystem::path> pending_share;
  std::optional<std::filesystem::path> package_path;
  std::int64_t package_created_unix = 0;

  // History.
  std::vector<AnnotateSnapshot> undo_stack, redo_stack;

  // Background presets.
  std::vector<ShotBgPreset> bg_presets;
  ShotBgPresetIndex bg_preset_index;
  BgSliderKind bg_slider_drag = BgSliderKind::None;
  // The window as a drag over the look (a background slider, the gradient's
  // stop bar) began: its undo step, taken at the release when it changed the look.
  std::optional<AnnotateSnapshot> look_drag_before;
  std::vector<TrackCell> bg_slider_bounds;
  TrackCell gradient_track_bounds = std::make_shared<TrackBounds>();
  // The background tab: all 20 built-in gradients shown, the custom gradient
  // editor open, a press on its stop bar held.
  bool gradients_expanded = false, gradient_advanced_open = false, gradient_bar_dragging = false;

  // Handles.
  StateHandle app_state;
  std::uint64_t serial = 0;  // the window's number among the open annotate windows
  gui::FocusHandle focus_handle;

  // View and transient pointer state.
  float zoom = 1;
  gui::Point pan;
  std::shared_ptr<const gui::RenderImage> compose_cache;
  std::optional<CanvasDrag> drag;
  std::optional<CanvasCapture> capture_drag_origin;
  std::optional<ShotImageOverlay> overlay_drag_origin;
  bool shift_held = false;
  // Lines of text found in the canvas image (its pixels): the one under the
  // pointer, and the one a highlighter or mosaic stroke holds to from its press.
  std::optional<screenshot::text_band::TextBand> hover_band, held_band;
  // Where the input method's candidate window goes: the inline editor's box in the window.
  std::optional<gui::Bounds> ime_rect;
  float watermark_slider_value = 0;
  std::vector<TrackCell> watermark_slider_tracks;
  std::vector<overlay::Point> freehand_points;
  std::optional<gui::Point> hover_point;  // normalised image point under the pointer
  std::uint8_t dragged_slider = 8, watermark_slider = 4, hover_kind = 2;
  std::shared_ptr<const gui::RenderImage> hover_preview;
  bool space_pan = false, alt_down = false, ctrl_down = false;
  // A pan of the zoomed canvas: the pointer and the pan as pressed (window points).
  struct PanDrag {
    gui::Point press, pan_at_press;
  };
  std::optional<PanDrag> pan_drag;
  // An aim of the 3D pose by dragging the canvas: the pointer as pressed, whether it
  // shifts the card (Shift or the right button) rather than turning it, and the pose then.
  struct AimDrag {
    gui::Point press;
    bool offset = false;
    Shot3d origin;
  };
  std::optional<AimDrag> aim_drag;
  bool focus_picking = false;
  std::optional<std::uint8_t> d3_drag_slider;
  float d3_drag_value = 0;
  std::vector<TrackCell> d3_slider_cells;
  std::shared_ptr<std::mutex> canvas_bounds_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<gui::Bounds>> canvas_bounds = std::make_shared<std::optional<gui::Bounds>>();
  std::shared_ptr<float> canvas_scale = std::make_shared<float>(1.0f);  // under canvas_bounds_mutex
  bool compose_dirty = false;
  std::optional<std::chrono::steady_clock::time_point> last_compose_at;
  std::vector<std::shared_ptr<const gui::RenderImage>> retired_images;
};

// ---- free helpers of the window (their files named as above)

// png.cpp: BGRA reordered to RGBA and encoded; none for a buffer shorter
// than width × height × 4 or a failed encoding.
std::optional<std::string> encode_png_bytes(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                            std::uint32_t height);

// Tools and colours (tools.cpp).
std::uint8_t tool_for_key(std::string_view key);
std::string default_color_for_mode(overlay::OverlayMode mode, const std::string& color);
std::string highlighter_color_or_default(const std::string& color);
// 0xRRGGBB of up to six hex digits after any number signs; none otherwise.
std::optional<std::uint32_t> parse_hex_rgb(std::string_view text);
// A swatch's colour: exactly six hex digits after any number signs, else grey 0x888888.
std::uint32_t parse_hex_rgb_or_grey(std::string_view text);
// A property slider's value at track position t (0..1): its range, steps and snaps.
float prop_slider_value(PropSliderKind kind, float t);
void default_background_fill(BackgroundStyle& bg, std::uint8_t pack);

// Canvas gestures and geometry (events/canvas_gestures.cpp, geometry.cpp).
bool drag_exceeds_threshold(overlay::Point press, overlay::Point current, std::pair<std::uint32_t, std::uint32_t> image_size);
// Where a frame of that size is drawn in the viewport of a window of
// `device_scale` device pixels a point: centred and fitted (never larger
// than a device pixel per pixel it holds, `detail` of them a frame pixel,
// nor than a point a frame pixel), then zoomed about the viewport's centre
// and panned.
gui::Bounds shown_frame_rect(gui::Bounds viewport, std::pair<std::uint32_t, std::uint32_t> shown, float zoom,
                             gui::Point pan, float device_scale, float detail = 1);
// The bounding box of a stroke's points, each side at least 0.01 (hit_test.cpp).
overlay::Rect stroke_points_box(std::span<const overlay::Point> points);
// 14, 24 or 40: the highlighter width nearest to a stroke width.
float snap_highlighter_width(float stroke_px);
// The caret after `caret_chars` characters of the plain text, in the soft-wrapped text (bytes).
std::size_t wrapped_caret_index(std::string_view plain, std::string_view wrapped, std::size_t caret_chars);
// A drag's x kept on a capture's span of a multi-capture canvas, with the capture's
// vertical centre, the span's start and its height (fractions of the image).
struct CaptureSpan {
  float x, center_y, span_start, height;
};
CaptureSpan clamp_to_capture_span(std::uint32_t image_w, std::uint32_t image_h, overlay::Rect capture_px, float x);
// Handlers of the export dialog's close and size mode (export_dialog.cpp),
// the mosaic tool's paint and erase buttons (events/tool_properties.cpp) and
// the default-preset list (events/popovers.cpp).
void on_export_close(ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx);
void on_mosaic_erase(ShotAnnotateView& v, bool erase, gui::Context<ShotAnnotateView>& cx);
void on_export_size_mode(ShotAnnotateView& v, std::uint8_t option, gui::Context<ShotAnnotateView>& cx);
void on_default_preset_pick(ShotAnnotateView& v, const std::string& preset_id, gui::Context<ShotAnnotateView>& cx);
gui::Point capture_handle_anchor(const CanvasCapture& capture, std::uint8_t handle);
std::vector<std::size_t> group_members(const LayerList& layers, std::size_t index);
// The layer a drag with the view's tool makes in that mode.
ShotLayer dragged_layer(const ShotAnnotateView& view, overlay::OverlayMode mode, overlay::Point start, overlay::Point end);
// Within max_w × max_h keeping the aspect (halves rounded away from zero), sides at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t max_w,
                                                   std::uint32_t max_h);
// The turn and mirrors, then the watermark; none when neither changes the pixels.
std::optional<bgra::Image> finish_composition(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                              const ShotTransform& transform,
                                              const std::optional<ShotWatermark>& watermark);
overlay::Point snap_to_text_band_at_press(std::pair<std::uint32_t, std::uint32_t> image_size,
                                          const overlay::Rect& band, overlay::Point at);
std::uint8_t remap_handle_for_transform(const ShotTransform& transform, std::uint8_t handle);
CanvasCapture resize_capture_by_handle(const CanvasCapture& capture, std::uint8_t handle, gui::Point start,
                                       gui::Point current, std::pair<float, float> to_pixels);
ShotImageOverlay resize_placed_image(const ShotImageOverlay& overlay, std::uint8_t handle, gui::Point start,
                                     gui::Point current, std::pair<float, float> to_pixels);
gui::CursorStyle handle_cursor_style(std::uint8_t handle);
std::size_t place_dragged_layer(ShotAnnotateView& view, overlay::OverlayMode mode, overlay::Point start,
                                overlay::Point end, const std::vector<overlay::Point>& points);
std::size_t place_step_marker(ShotAnnotateView& view, overlay::Point press, overlay::Point release);
std::size_t place_text_layer(ShotAnnotateView& view, overlay::Point at);
void finish_highlighter_stroke(ShotAnnotateView& view, const std::vector<overlay::Point>& points);
void finish_blur_layer(ShotAnnotateView& view, std::optional<float> strength);
void record_canvas_bounds(gui::Bounds bounds, float device_scale, gui::WeakEntity<ShotAnnotateView> view, gui::App& app);


// Listener closures of the canvas, the panels and the 3D tab (events/).
using AnnotateContext = gui::Context<ShotAnnotateView>;
void on_canvas_press(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx);
void on_canvas_move(ShotAnnotateView& v, const gui::MouseMoveEvent& e, gui::Window& w, AnnotateContext& cx);
void on_canvas_move_outside(ShotAnnotateView& v, const gui::MouseMoveEvent& e, gui::Window& w, AnnotateContext& cx);
void on_canvas_release(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window& w, AnnotateContext& cx);
void on_canvas_wheel(ShotAnnotateView& v, const gui::ScrollWheelEvent& e, gui::Window& w, AnnotateContext& cx);
void on_canvas_hover(ShotAnnotateView& v, bool over, gui::Window& w, AnnotateContext& cx);
void on_canvas_right_press(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx);
void on_canvas_right_release(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window& w, AnnotateContext& cx);
void on_canvas_release_outside(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window& w, AnnotateContext& cx);
void prop_slider_release(ShotAnnotateView& v, PropSliderKind kind, AnnotateContext& cx);
// The toolbar over two or more selected layers (ops/selection_toolbar.cpp).
gui::Element selection_toolbar(const ThemeColors& colors, bool has_group, AnnotateContext& cx);
void on_group_click(ShotAnnotateView& v, AnnotateContext& cx);
void on_ungroup_click(ShotAnnotateView& v, bool has_group, AnnotateContext& cx);
void on_dropdown_trigger(ShotAnnotateView& v, std::uint8_t dropdown, AnnotateContext& cx);
void on_step_shape_pick(ShotAnnotateView& v, std::uint8_t shape, AnnotateContext& cx);
void on_step_fill_toggle(ShotAnnotateView& v, AnnotateContext& cx);
void on_step_label_press(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx);
void on_step_number_dec(ShotAnnotateView& v, AnnotateContext& cx);
void on_step_number_inc(ShotAnnotateView& v, AnnotateContext& cx);
void on_step_size_pick(ShotAnnotateView& v, float size, AnnotateContext& cx);
void on_step_format_pick(ShotAnnotateView& v, overlay::StepNumberFormat format, AnnotateContext& cx);
void on_step_start_dec(ShotAnnotateView& v, AnnotateContext& cx);
void on_step_start_inc(ShotAnnotateView& v, AnnotateContext& cx);
void on_3d_preset_chip(ShotAnnotateView& v, std::uint8_t preset, AnnotateContext& cx);
void drag_gif_delay(ShotAnnotateView& v, float x, AnnotateContext& cx);
void drag_jpeg_quality(ShotAnnotateView& v, float x, AnnotateContext& cx);

// The tool strip of the top bar (render/tool_strip.cpp): its tools left to right and their buttons.
std::span<const std::uint8_t> strip_tools();
gui::Element render_tool_button(ShotAnnotateView& v, const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx,
                                std::uint8_t tool);
gui::Element render_tool_strip(ShotAnnotateView& v, const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx);

// The selection frames (render/selection_frames.cpp): one frame, and those of the selected layers.
gui::Element selection_frame(gui::Bounds box, float rotation, bool handles, const ThemeColors& colors);
std::vector<gui::Element> render_selection_frames(const ShotAnnotateView& v, const ThemeColors& colors);

// Panel builders (render/, panels/).
gui::Element hint_label(std::string text, const ShotPanelColors& colors);
// The one-line box of the panels' small fields (11 px), with the caret and selection while editing.
gui::Element input_text_box(std::string text, bool editing, std::size_t sel_start, std::size_t sel_end,
                            const ShotPanelColors& colors);
// The colour picker of a target (background/colour_row.cpp); a gradient stop's is the selected stop's.
gui::Element choice_row(ShotAnnotateView& v, const std::string& current, bool transparent,
                        ShotColorTarget target, const ThemeColors& colors, AnnotateContext& cx);
// The transparent swatch and the custom colour swatch of a colour row; the
// second opens the desktop's colour chooser for the target and follows it.
gui::Element transparent_swatch(ShotColorTarget target, std::size_t stop, bool on, float size,
                                const ThemeColors& colors, AnnotateContext& cx);
gui::Element custom_colour_swatch(ShotAnnotateView& v, const std::string& current, bool custom,
                                  ShotColorTarget target, std::size_t stop, float size, const ThemeColors& colors,
                                  AnnotateContext& cx);
void open_colour_chooser(ShotAnnotateView& v, ShotColorTarget target, std::size_t stop, AnnotateContext& cx);
// The release of a watermark slider: its pending value written as one undo step (panels/watermark.cpp).
void commit_watermark_slider(ShotAnnotateView& v, std::uint8_t kind, AnnotateContext& cx);
// The property dropdowns (panels/): the shared shell, the line style and the font.
gui::Element dropdown_field(std::string id, bool open, std::uint8_t dropdown, gui::Element trigger,
                            std::vector<gui::Element> items, const ShotPanelColors& colors, AnnotateContext& cx,
                            const gui::ScrollHandle* scroll = nullptr);
gui::Element stroke_style_dropdown(std::uint8_t current, bool open, const ShotPanelColors& colors,
                                   AnnotateContext& cx);
gui::Element font_dropdown(std::string id, const std::string& current, const std::vector<std::string>& families,
                           bool open, std::optional<std::size_t> highlighted, const gui::ScrollHandle& scroll,
                           const ShotPanelColors& colors, AnnotateContext& cx);
// The output width (axis 0) or height chip of the background tab.
gui::Element out_size_field(ShotAnnotateView& v, std::uint8_t axis, const ShotPanelColors& colors, AnnotateContext& cx);
gui::Element layer_thumbnail(std::shared_ptr<const gui::RenderImage> image, const ThemeColors& colors);
// The id of a colour swatch of a kind (ShotColorTarget order), index and gradient stop.
std::string element_id(std::uint8_t kind, std::size_t index, std::size_t stop);

namespace layers {
// The layers panel and the image-overlay panel (panels/layers.cpp).
gui::Element render_layer_row(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx,
                              std::uint8_t kind, std::size_t index);
gui::Element overlay_panel(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx);
}  // namespace layers

}  // namespace pivra::shot_annotate
