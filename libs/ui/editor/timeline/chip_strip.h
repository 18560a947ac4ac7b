#pragma once
// The chips of a lane that show no more than their colour, painted
// together. An hour on the timeline puts hundreds of clips, zooms and
// caption cues within a few pixels of each other: an element apiece (with
// its label, details and handles) cost the frame more than everything
// else. Here a lane's chips go in list order through `LaneChips`: a chip
// with room for its texts, where no later chip of its row covers them,
// stays an element of its own; the others are painted, each run of chips
// that touch one element (a strip). A strip answers a press, a drag, a
// right press and a tooltip for the chip under the pointer as that chip's
// own element did, its ends included where the chip has resize handles;
// elements and strips keep the list's order, so what was on top stays on
// top for painting and pressing alike. Chips outside the scrolled view are
// not built at all.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor {

// ---------------------------------------------------------------- what shows of a chip

// A chip as its row stacks it: its extent (fractions of the lane), its row
// (chips of different rows never cover each other), whether its fill hides
// what is under it, and its corner radius as a fraction of the lane.
struct ChipCover {
  float left = 0, right = 0;
  int row = 0;
  bool opaque = true;
  float radius = 0;
};
// Of a chip, how far from its left edge no later chip of its row covers it
// (where its label sits), whether later chips hide it whole, and whether
// they cover all of it past that prefix (then only the prefix shows).
struct Uncovered {
  float prefix = 0;
  bool hidden = false;
  bool rest_covered = false;
  bool operator==(const Uncovered&) const = default;
};
std::vector<Uncovered> uncovered(std::span<const ChipCover> chips);


// ---------------------------------------------------------------- painted chips

struct PaintedChip {
  std::size_t index = 0;  // the clip's or the segment's
  ChipPlace place;
  std::optional<ChipRow> row;  // none: the lane's height
  gui::Rgba fill, border;
  // Set where the chip has resize handles: their grips are drawn in this
  // ink, and a press within a handle's width of an end takes that end.
  std::optional<gui::Rgba> grips;
  // The clips' waveform, in the chip's coordinates (from its top left).
  std::vector<gui::Bounds> bars;
};

// How a lane's painted chips look (all of a row alike).
struct StripLook {
  float radius = 8;
  float grip_inset = 10;
  gui::CursorStyle cursor = gui::CursorStyle::Arrow;
  gui::Rgba bars = gui::rgba(0x00000000);
  float opacity = 1;
};

// The width of a resize handle at either end of a chip.
inline constexpr float kHandleWidth = 8;

// What a press on a painted chip does: what one on its own element did.
struct StripActions {
  // A left press on a chip (`edge`: the end whose handle it fell on, else Move).
  std::function<void(EditorView&, const PaintedChip&, DragEdge, const gui::MouseDownEvent&, gui::Window&, Cx&)> left;
  // A right press on a chip; none: the press goes on to the lane.
  std::function<void(EditorView&, const PaintedChip&, const gui::MouseDownEvent&, gui::Window&, Cx&)> right;
  // The chip's tooltip as the view stands when it opens; none: no tooltip.
  std::function<std::optional<std::string>(const EditorView&, std::size_t index)> tip;
  // Gives the strip the row's drag (what a press on a chip starts).
  std::function<void(gui::Element&)> drag;
};

// Where the chip under `x` (window coordinates) is in a strip drawn at
// `strip`, and which of its ends it is on: the topmost (last) chip there.
struct StripHit {
  const PaintedChip* chip = nullptr;
  DragEdge edge = DragEdge::Move;
};
StripHit strip_hit(std::span<const PaintedChip> chips, ChipPlace run, gui::Bounds strip, float x);

// What of a chip is painted: all of it, or only its uncovered prefix where
// that is under a pixel and later chips cover the rest (it then merges with
// its neighbours in the pixel).
ChipPlace painted_place(ChipPlace place, const Uncovered& shown, float lane_px);

// A lane's chips in list order: `element` for a chip of its own, `paint`
// for one that shows only its colour (it joins the run before it when they
// touch on the same row, else starts a strip). Chips that show less than a
// pixel and start in the same pixel column, alike in their looks, are
// painted as one that answers as the topmost of them: a lane of a hundred
// thousand chips paints and hit-tests a few per pixel, not all of them.
// The last run is added when the builder goes.
class LaneChips {
 public:
  // `id`: the strips' ids ("zchip-strip-4", the first chip's index);
  // `salt`: what else the painted picture depends on (the waveform's source);
  // `lane_px`: the lane's width (1 or less: not laid out, nothing merged).
  LaneChips(gui::Element& lane, std::string id, StripLook look, std::shared_ptr<const StripActions> actions,
            const EditorTheme& theme, Cx& cx, std::uint64_t salt = 0, float lane_px = 0);
  ~LaneChips();
  LaneChips(const LaneChips&) = delete;
  LaneChips& operator=(const LaneChips&) = delete;
  void element(gui::Element e);
  void paint(PaintedChip chip);

 private:
  void flush();
  gui::Element& lane_;
  std::string id_;
  StripLook look_;
  std::shared_ptr<const StripActions> actions_;
  const EditorTheme& theme_;
  Cx& cx_;
  std::uint64_t salt_;
  float lane_px_;
  std::vector<PaintedChip> run_;
  ChipPlace extent_;
};

}  // namespace pivra::editor
