#pragma once
// The edit decision: everything the user decided about one recording. Stored
// pretty as edit.json and compact in the undo history.

#include <cstdint>
#include <expected>
#include <string_view>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/project/broll.h"
#include "model/project/camera_layout.h"
#include "model/project/finite.h"
#include "model/project/marker.h"
#include "model/project/overlay_segment.h"
#include "model/project/style_records.h"
#include "model/project/style_values.h"
#include "model/project/timeline.h"
#include "model/project/transform3d.h"
#include "base/shared_list.h"
#include "json/record.h"
#include "json/value.h"

namespace pivra::project {

struct TimelineClip {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  float speed = 1.0f;
  float volume = 1.0f;
  std::optional<PipCorner> camera_corner{};
  std::optional<PipPlacement> camera_placement{};
  bool gap = false;
  bool operator==(const TimelineClip&) const = default;
};
PIVRA_RECORD(TimelineClip, "TimelineClip", field("id", &TimelineClip::id, required),
             field("start_ms", &TimelineClip::start_ms, required),
             field("end_ms", &TimelineClip::end_ms, required),
             field("speed", &TimelineClip::speed, defaulted),
             field("volume", &TimelineClip::volume, defaulted),
             field("camera_corner", &TimelineClip::camera_corner, defaulted),
             field("camera_placement", &TimelineClip::camera_placement, defaulted),
             field("gap", &TimelineClip::gap, defaulted));

using store::KeystrokeOverlay;
}  // namespace pivra::project

namespace pivra::store {
PIVRA_RECORD(KeystrokeOverlay, "KeystrokeOverlay", field("id", &KeystrokeOverlay::id, required),
             field("start_ms", &KeystrokeOverlay::start_ms, required),
             field("end_ms", &KeystrokeOverlay::end_ms, required),
             field("text", &KeystrokeOverlay::text, required),
             field("position", &KeystrokeOverlay::position, defaulted));
}  // namespace pivra::store

namespace pivra::project {

// "source": time in the recorded media; "edit": time on the edited timeline.
enum class TimeClock : std::uint8_t { source, edit };
PIVRA_ENUM(TimeClock, "TimeClock", variant(TimeClock::source, "source"),
           variant(TimeClock::edit, "edit"));

struct TimeMs {
  std::uint64_t ms = 0;
  TimeClock clock = TimeClock::source;
  // The argument form of the editing commands: {"ms": n, "clock": "..."}.
  json::Value to_raw_value() const;
  bool operator==(const TimeMs&) const = default;
};
PIVRA_RECORD(TimeMs, "TimeMs", field("ms", &TimeMs::ms, required),
             field("clock", &TimeMs::clock, required));

struct NormalizedRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const NormalizedRect&) const = default;
};
PIVRA_RECORD(NormalizedRect, "NormalizedRect", field("x", &NormalizedRect::x, required),
             field("y", &NormalizedRect::y, required), field("w", &NormalizedRect::w, required),
             field("h", &NormalizedRect::h, required));

struct SemanticRegion {
  TimeMs t_start;
  TimeMs t_end;
  NormalizedRect rect;
  std::string kind;
  std::string source;
  bool operator==(const SemanticRegion&) const = default;
};
PIVRA_RECORD(SemanticRegion, "SemanticRegion",
             field("t_start", &SemanticRegion::t_start, required),
             field("t_end", &SemanticRegion::t_end, required),
             field("rect", &SemanticRegion::rect, required),
             field("kind", &SemanticRegion::kind, required),
             field("source", &SemanticRegion::source, required));

// The editor's view, saved with the project. A present `view` must carry its
// first six keys; its absent `show_brolls` reads as false, while an edit
// without any `view` shows b-roll.
struct ViewState {
  std::uint64_t playhead_ms = 0;
  double timeline_zoom = 0.05;
  bool event_track_hidden = false;
  EventFilter event_filter = EventFilter::all;
  bool qorm_enabled = true;
  bool loop_enabled = false;
  float playback_rate = 1.0f;
  bool show_overlays = false;
  bool show_brolls = true;
  bool show_markers = true;
  PreviewQuality preview_quality = PreviewQuality::high;
  float timeline_well_h = 0;
  // The media epoch the times were rebased to; 0 before any rebase.
  std::uint64_t media_epoch_ms = 0;
  bool operator==(const ViewState&) const = default;
};
PIVRA_RECORD(ViewState, "ViewState", field("playhead_ms", &ViewState::playhead_ms, required),
             field("timeline_zoom", &ViewState::timeline_zoom, required),
             field("event_track_hidden", &ViewState::event_track_hidden, required),
             field("event_filter", &ViewState::event_filter, required),
             field("qorm_enabled", &ViewState::qorm_enabled, required),
             field("loop_enabled", &ViewState::loop_enabled, required),
             field("playback_rate", &ViewState::playback_rate, defaulted),
             field("show_overlays", &ViewState::show_overlays, defaulted),
             field("show_brolls", &ViewState::show_brolls, defaulted)
                 .default_to([](bool& b) { b = false; }),
             field("show_markers", &ViewState::show_markers, defaulted),
             field("preview_quality", &ViewState::preview_quality, defaulted),
             field("timeline_well_h", &ViewState::timeline_well_h, defaulted),
             field("media_epoch_ms", &ViewState::media_epoch_ms, defaulted));

inline constexpr std::uint32_t kEditSchemaVersion = 1;

// No recording is longer than 30 days: a time past it (near 2^64 in a
// damaged file) is taken as that.
inline constexpr std::uint64_t kMaxEditTimeMs = std::uint64_t{30} * 24 * 3600 * 1000;
// The slowest a clip plays (the renderer's own floor); the fastest is the
// edit's range table's.
inline constexpr float kMinClipSpeed = 0.25f;

// The most items one list of an edit holds (clips, zooms, markers, ...): a
// file with more is refused on reading with its length, and an edit with
// more does not save. At this length every list still reads back from a file
// within the reader's size limit.
inline constexpr std::size_t kEditListCap = 100000;
using EditList = json::ListAtMost<kEditListCap>;
// The long lists of an edit: a copy (an undo step, the copy a save writes)
// shares them, and a change copies only the list it changes.
template <class T>
using EditItems = base::SharedList<T>;

struct EditDecision {
  // A new edit is of the current form; a file without the key reads as 0.
  std::uint32_t edit_schema_version = kEditSchemaVersion;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> trim;
  EditItems<TimelineClip> clips;
  EditItems<ZoomSegment> zooms;
  overlay::OverlayList overlays;  // in chunks: one overlay changed copies its chunk
  EditItems<broll::BrollSegment> brolls;
  EditItems<camera_layout::CameraLayoutSegment> camera_layouts;
  camera_layout::CameraStage camera_stage = camera_layout::CameraStage::pip;
  camera_layout::SplitSide camera_split = camera_layout::SplitSide::left;
  EditItems<transform3d::Transform3dSegment> transform3d;
  EditItems<marker::Marker> markers;
  EditItems<ClipTransition> transitions;
  bool ripple = true;
  bool camera_enabled = true;
  std::optional<std::string> background;
  bool auto_zoom = true;
  AutoZoomStyle auto_zoom_style;
  BackgroundStyle bg;
  SourceCrop source_crop;
  CursorStyle cursor;
  CameraPipStyle camera_pip;
  CaptionsStyle captions;
  KeystrokeStyle keystroke;
  EditItems<KeystrokeOverlay> keystrokes;
  AudioMix audio;
  ViewState view;
  std::uint32_t plugin_api_version = 1;
  std::vector<SemanticRegion> semantics;
  std::map<std::string, json::Value> plugin_metadata;

  // Equal in everything the user edited: the version and the view are not
  // compared.
  bool content_eq(const EditDecision& other) const;
  // Moves every media time by `epoch_ms` once; false when nothing was done.
  bool rebase_to_media_epoch(std::uint64_t epoch_ms);
  // About the memory a copy of the decision holds, itself and what its lists
  // and texts allocate (without the allocator's own overhead): what an undo
  // step of it costs. At the caps some tens of megabytes.
  std::size_t memory_bytes() const;
  // The same in parts: each non-empty shared list's storage (the same in
  // every copy that did not change it) with the memory it holds, and what
  // the decision holds of its own.
  struct ListMemory {
    const void* storage = nullptr;
    std::size_t bytes = 0;
  };
  std::vector<ListMemory> list_memory() const;
  std::size_t own_memory_bytes() const;
  // Both compare the fields of the table below (json::fields_equal).
  bool operator==(const EditDecision& other) const;
};
PIVRA_RECORD(EditDecision, "EditDecision",
             field("edit_schema_version", &EditDecision::edit_schema_version, defaulted)
                 .default_to([](std::uint32_t& v) { v = 0; }),
             field("trim", &EditDecision::trim, optional),
             field("clips", &EditDecision::clips, defaulted).via<EditList>(),
             field("zooms", &EditDecision::zooms, defaulted).via<EditList>(),
             field("overlays", &EditDecision::overlays, defaulted).via<EditList>(),
             field("brolls", &EditDecision::brolls, defaulted).via<EditList>(),
             field("camera_layouts", &EditDecision::camera_layouts, defaulted).via<EditList>(),
             field("camera_stage", &EditDecision::camera_stage, defaulted),
             field("camera_split", &EditDecision::camera_split, defaulted),
             field("transform3d", &EditDecision::transform3d, defaulted).via<EditList>(),
             field("markers", &EditDecision::markers, defaulted).via<EditList>(),
             field("transitions", &EditDecision::transitions, defaulted).via<EditList>(),
             field("ripple", &EditDecision::ripple, defaulted),
             field("camera_enabled", &EditDecision::camera_enabled, defaulted),
             field("background", &EditDecision::background, defaulted),
             field("auto_zoom", &EditDecision::auto_zoom, defaulted),
             field("auto_zoom_style", &EditDecision::auto_zoom_style, defaulted),
             field("bg", &EditDecision::bg, defaulted),
             field("source_crop", &EditDecision::source_crop, defaulted)
                 .skip_if([](const SourceCrop& c) { return !c.is_present(); }),
             field("cursor", &EditDecision::cursor, defaulted),
             field("camera_pip", &EditDecision::camera_pip, defaulted),
             field("captions", &EditDecision::captions, defaulted),
             field("keystroke", &EditDecision::keystroke, defaulted),
             field("keystrokes", &EditDecision::keystrokes, defaulted).via<EditList>().skip_if_empty(),
             field("audio", &EditDecision::audio, defaulted),
             field("view", &EditDecision::view, defaulted),
             field("plugin_api_version", &EditDecision::plugin_api_version, defaulted)
                 .skip_if([](const std::uint32_t& v) { return v == 1; }),
             field("semantics", &EditDecision::semantics, defaulted).via<EditList>().skip_if_empty(),
             field("plugin_metadata", &EditDecision::plugin_metadata, defaulted).skip_if_empty());

// history.json: the editor's undo and redo stacks, oldest first.
struct History {
  std::vector<EditDecision> undo;
  std::vector<EditDecision> redo;
  bool operator==(const History&) const = default;
};
PIVRA_RECORD(History, "History", field("undo", &History::undo, defaulted),
             field("redo", &History::redo, defaulted));

// The documents, read and written in one place: the tables of an edit are
// large, and instantiating them once keeps builds quick.
std::expected<EditDecision, json::Error> read_edit_decision(std::string_view text);
std::expected<std::string, json::Error> write_edit_decision(const EditDecision& edit,
                                                            json::Layout layout);
std::expected<History, json::Error> read_history(std::string_view text);
std::expected<std::string, json::Error> write_history(const History& history);

}  // namespace pivra::project
