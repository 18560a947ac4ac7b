#pragma once
// The editable annotation of one screenshot: its layers (index 0 drawn first),
// an undo history of shared snapshots, the numbering of step badges, and the
// edits that move, crop or cut the whole canvas. Positions are canvas
// fractions; no pixels and no window state live here. Used on one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/annotation/shot_layer.h"

namespace pivra::shot_annotate {

using overlay::StepNumberFormat;

// A state of the layer list; never changed once taken.
using Snapshot = std::shared_ptr<const LayerList>;

inline constexpr std::size_t kMaxUndo = 40;

struct StepLabel {
  std::string text;
  bool manual = false;
  bool operator==(const StepLabel&) const = default;
};

// How a linked step is drawn: the arrow's look and where the new badge goes.
struct StepLinkRequest {
  std::optional<std::string> color;  // of the arrow; unparsable is black
  bool width_given = false;
  std::uint8_t arrow_head = 1;  // 1..6, anything else is 1
  Point pointer{0.5f, 0.5f};    // the new badge's centre
  float canvas_w = 0;
  float canvas_h = 0;
  float stroke_width = 0;  // used when width_given
};

// The canvas in pixels before and after a crop (which may also scale what it
// keeps to a new canvas size).
struct CropCanvas {
  float from_w, from_h;
  float to_w, to_h;
};

// The arrow layer, then the new step layer.
using StepLink = std::pair<ShotLayer, ShotLayer>;

class AnnotateDoc {
 public:
  AnnotateDoc();

  std::uint32_t step_start = 1;
  StepNumberFormat step_format = StepNumberFormat::decimal;

  const LayerList& layers() const { return *layers_; }
  Snapshot snapshot() const { return layers_; }
  const std::vector<Snapshot>& undo_stack() const { return undo_; }
  const std::vector<Snapshot>& redo_stack() const { return redo_; }

  void checkpoint();
  // The current list for changing: copied first while a snapshot shares it.
  LayerList& layers_mut();
  void undo();
  void redo();
  // The list becomes current, unshared; the history stays.
  void replace_layers(LayerList layers);

  void remove_layer(std::size_t index);
  void remove_layers(std::vector<std::size_t> indices);
  void renumber_steps();

  StepLabel next_step_label() const;
  void write_next_step_label(OverlayLayer& layer) const;
  bool set_step_label(std::size_t index, std::string_view text);
  bool bump_step_label(std::size_t index, int step);

  std::optional<StepLink> preview_step_link(std::size_t index, const StepLinkRequest& request) const;
  static std::optional<StepLink> preview_step_link_from_layer(const OverlayLayer& source,
                                                              const StepLinkRequest& request,
                                                              const StepLabel& label);
  std::optional<std::size_t> push_step_link(std::size_t index, const StepLinkRequest& request);

  void retarget_curve_trail(std::size_t index, const std::vector<Point>& trail);
  std::optional<std::size_t> push_pen_stroke(std::vector<Point> points,
                                             std::optional<std::string_view> color,
                                             bool width_given, float width);
  void patch_translate(std::size_t index, float dx, float dy);
  // Maps the layers into the rectangle (canvas units) and drops those left
  // outside; the layers kept keep their size on the picture: boxes, stroke
  // widths, text, bubble corners, blur and mosaic.
  void crop(float x, float y, float w, float h, const CropCanvas& canvas);
  // Cuts the band between y0 and y1 (fractions of the height) out and joins
  // the rest; the layers kept keep their place and their size on the
  // picture on the shorter canvas, as a crop's do.
  void slice_vertical_band(float y0, float y1, const CropCanvas& canvas);

 private:
  // Makes the last snapshot of `from` current, keeping the current one in `keep`.
  void restore_from(std::vector<Snapshot>& from, std::vector<Snapshot>& keep);

  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  std::shared_ptr<LayerList> layers_;
};

// Where an arrow from one step badge to another starts and ends: 12 px off
// both rims; none when the badges (nearly) touch.
std::optional<std::pair<Point, Point>> step_link_arrow_ends(Point a, float size_a, Point b,
                                                            float size_b, float canvas_w,
                                                            float canvas_h);

}  // namespace pivra::shot_annotate
