#pragma once
// The small records the editor's view holds: the inspector's tabs, focus
// targets, fields and colour targets, the pending open, the press, drag and
// menu records of the pointer handlers, and the text inputs. Every editor
// file reaches them through editor_view.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/geometry.h"
#include "gui/paint.h"
#include "model/project/edit_decision.h"
#include "ui/editor/timeline_math.h"

namespace pivra::editor {

// A record of the view that editor_view.h only names: the sources that read
// it include its own header, so that a change to it rebuilds those alone.
// Made and let go of where the view is (editor_view.cpp, which includes every
// part's header); a const view gives a const part, as for a member.
template <class T>
class Part {
 public:
  Part() : held_(std::make_unique<T>()) {}
  T* operator->() { return held_.get(); }
  const T* operator->() const { return held_.get(); }
  T& operator*() { return *held_; }
  const T& operator*() const { return *held_; }

 private:
  std::unique_ptr<T> held_;
};

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
// A decoded picture shared with the renderer.
using Image = std::shared_ptr<const gui::RenderImage>;

// ---------------------------------------------------------------- the inspector

// The inspector's tabs, stored as one byte; Camera is shown as
// CameraLayout (panels.h, shown_tab).
enum class InspectorTab : std::uint8_t {
  Background, AutoZoom, Transform3d, Overlay, Mask, Marker, Broll, Transition, Cursor, Camera,
  CameraLayout, Audio, Transcription, Captions, Shortcut
};
inline constexpr std::size_t kInspectorTabCount = 15;

// The editable colours of a recording, one byte each.
enum class ColorTarget : std::uint8_t {
  CursorColor, CameraBorder, SelectedOverlay, CueColor, CueHighlight, CaptionsColor, CaptionsBg,
  KeystrokeColor, KeystrokeBg, BackgroundColor, BackgroundColor2
};

// The numbers and times the inspector edits as text.
enum class FieldId : std::uint8_t {
  CursorSize, ClickZoom, ZoomScale, ZoomHold, ZoomStart, ZoomEnd, OverlayStart, OverlayEnd, CueStart,
  CueEnd, KeystrokeStart, KeystrokeEnd, AutoZoomLevel, AutoZoomIdle, AutoZoomMoveThreshold,
  AutoZoomOutDelay, BackgroundInset, BackgroundRadius, BackgroundShadow, BackgroundPadding,
  BackgroundBlur, TransitionDuration, KeystrokeHold
};
// The fields that hold a time (typed as m:ss.t, stepped by 100 ms).
inline bool is_time_field(FieldId f) { return f >= FieldId::ZoomStart && f <= FieldId::KeystrokeEnd; }


// The control of the inspector that holds keyboard focus (absent: none).
struct InspectorFocus {
  struct Swatch {
    std::size_t index = 0;
    ColorTarget target{};
    bool operator==(const Swatch&) const = default;
  };
  struct PanelButton {
    ColorTarget target{};
    bool operator==(const PanelButton&) const = default;
  };
  struct HexField {
    ColorTarget target{};
    bool operator==(const HexField&) const = default;
  };
  struct Field {
    FieldId field{};
    bool operator==(const Field&) const = default;
  };
  struct FontMenu {
    bool operator==(const FontMenu&) const = default;
  };
  struct FontItem {
    std::size_t index = 0;
    bool operator==(const FontItem&) const = default;
  };
  struct Toggle {
    std::uint8_t id = 0;
    bool operator==(const Toggle&) const = default;
  };
  struct Action {
    std::uint8_t id = 0;
    bool operator==(const Action&) const = default;
  };
  struct Cycle {
    std::uint8_t id = 0;
    bool operator==(const Cycle&) const = default;
  };
  struct Chip {
    std::string id;  // the chip's element id
    bool operator==(const Chip&) const = default;
  };
  struct Placement {
    bool keystroke = false;  // false: the camera picture's pad
    bool operator==(const Placement&) const = default;
  };
  enum class Part : std::uint8_t { Minus, Value, Plus };
  struct SliderPart {
    Part part = Part::Value;
    std::uint8_t slider = 0;
    bool operator==(const SliderPart&) const = default;
  };
  struct ExportName {
    bool operator==(const ExportName&) const = default;
  };
  using Kind = std::variant<Swatch, PanelButton, HexField, Field, FontMenu, FontItem, Toggle, Action, Cycle,
                            Chip, Placement, SliderPart, ExportName>;
  Kind kind;
  bool operator==(const InspectorFocus&) const = default;
};

// ---------------------------------------------------------------- opening

// A bundle to open once the window has been shown, with the length the
// caller may know before the media are probed.
struct PendingOpen {
  std::filesystem::path bundle;
  std::optional<std::uint64_t> duration_hint;
  bool operator==(const PendingOpen&) const = default;
};

// ---------------------------------------------------------------- pointer records

// A press on a timeline chip: which item, and where, so that a later move
// tells whether a drag began.
struct Press {
  std::size_t index = 0;
  gui::Point at;
};

// Which part of a timed segment a drag holds.
enum class DragEdge : std::uint8_t { Move, Start, End, None };

// A drag of a timed segment (zoom, overlay, 3D move, camera layout): the
// segment by id, its range at the press and the source time under the
// pointer then.
// The library's orders: newest first, by name, by kind (movies, pictures,
// sounds) and name.
enum class LibrarySort : std::uint8_t { Newest, Name, Kind };
// A library tile dragged onto the b-roll lane.
struct LibraryAssetDrag {
  std::uint64_t asset_id = 0;
};

struct SegmentDrag {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint64_t grab_ms = 0;
  DragEdge edge = DragEdge::None;
  // A b-roll movie's in-point at the press (where in its media it starts).
  std::uint64_t asset_in_ms = 0;
};

// A slide of a clip along the timeline, with its own copies of what it
// moves: every step starts again from these, so the result depends only on
// the pointer's travel since the press.
struct ClipDrag {
  std::vector<project::TimelineClip> clips;  // the list at the press
  std::vector<project::ClipTransition> transitions;
  std::uint64_t clip_id = 0;   // the pressed clip
  std::uint64_t grab_ms = 0;   // the pressed place on the kept timeline
  std::uint64_t total_ms = 1;  // the kept total at the press
};

// A stretch of a transition's length from one of its edges.
struct TransitionDrag {
  std::size_t boundary = 0;
  std::uint64_t duration_at_press = 0;
  std::uint64_t grab_ms = 0;  // the output timeline's ms under the pointer at the press
  bool right_edge = false;
};

// A move or resize of an overlay layer on the stage.
struct LayerDrag {
  std::size_t index = 0;
  std::uint8_t handle = 0;  // 0 moves the layer (and its group); others name a handle
  gui::Point start;
  gui::Size stage{1, 1};
  std::vector<std::pair<std::size_t, overlay::OverlayLayer>> layers;  // at the press, the dragged one first
  overlay::Point anchor{};  // a drawing gesture's press as canvas fractions
};

// A drag with a pointer anchor and the value it started from (scroll thumbs,
// the resize handle, dialogs, the camera picture, panning).
struct AnchoredDrag {
  gui::Point pointer;
  float start = 0;
  gui::Point offset;
};

// A drag of one of the editor's floating dialogs by its header.
struct DialogDrag {
  std::uint8_t slot = 0;  // index into dialog_offsets
  gui::Point pointer;
  gui::Point offset;
};

// The stage's rubber band, in fractions of the canvas.
struct Marquee {
  gui::Point from;
  gui::Point to;
  bool additive = false;
};

// A context menu opened at a pointer position (window coordinates).
struct MenuAt {
  std::size_t index = 0;
  gui::Point at;
};

// ---------------------------------------------------------------- text inputs

// A selection or caret in the active text input, in characters.
struct TextSelection {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const TextSelection&) const = default;
};

// An inspector field being typed into.
struct InlineEdit {
  FieldId field{};
  std::string text;
  // The selected item (zoom, overlay, cue, keystroke label, cut) the field
  // was opened for: the commit goes to it even when the selection moved.
  std::optional<std::size_t> item{};
};

// The typed-word delete confirmation: the text typed so far and its target.
struct DeleteConfirm {
  std::string typed;
  std::size_t index = 0;
  bool overlay = false;  // false: a zoom segment
};

// A marker's label (0) or note (1) being typed.
struct MarkerTextInput {
  std::size_t marker = 0;
  std::uint8_t which = 0;
  std::string text;
};

// A keystroke overlay's text being typed.
struct KeystrokeTextInput {
  std::size_t index = 0;
  std::string text;
};

// The caption cue text being edited.
struct CueTextInput {
  std::size_t cue = 0;
  std::string text;
};

// ---------------------------------------------------------------- recording data

// A click (1) or key press (0) on the timeline's event track, in ms from
// the media epoch.
struct EventMarker {
  std::uint64_t t_ms = 0;
  std::uint8_t kind = 0;
  bool operator==(const EventMarker&) const = default;
};
inline constexpr std::uint8_t kClickMarker = 1;
inline constexpr std::uint8_t kKeyMarker = 0;

// The frames just before and after a cut, for the transition panel.
struct TransitionFrames {
  std::optional<Image> before;
  std::optional<Image> after;
};

// ---------------------------------------------------------------- stage and timeline geometry

// What the stage's paint measured of the stage area (zero until it painted).
struct StageGeometry {
  float width = 0;
  float height = 0;
  bool operator==(const StageGeometry&) const = default;
};

// The timeline's time area as the last layout placed it, in window x.
struct TimelineBounds {
  float start = 0;
  float width = 1;
};

}  // namespace pivra::editor
