#pragma once
// The timeline panel at the bottom of the editor: its lanes against one
// time axis (the kept timeline: the clips end to end in list order), the
// ruler and the playhead, the clip track with its waveform, the resize
// handle and the scrollbars, and the pointer handlers the panel and its
// chips attach. The arithmetic is here as plain functions; the elements are
// built by panel.cpp, ruler.cpp, clip_track.cpp and scrollbars.cpp, the
// handlers live in pointer.cpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/panels.h"
#include "ui/editor/timeline_math.h"
#include "ui/toolkit/icons.h"

class QPainter;

namespace pivra::editor {

// ---------------------------------------------------------------- the time axis

// A clip's place on the kept timeline, in ms.
struct ClipSpan {
  std::size_t index = 0;
  std::uint64_t before = 0;  // the kept lengths of the clips before it
  std::uint64_t after = 0;   // that plus its own
  bool operator==(const ClipSpan&) const = default;
};
std::vector<ClipSpan> clip_spans(const Clips& clips);
// The kept total, at least 1 (1 without clips).
std::uint64_t timeline_total(const Clips& clips);
// Where the playhead stands, 0..1 of the total (0 without clips).
float playhead_fraction(const Clips& clips, std::uint64_t playhead_ms);
// The source time under a fraction of the axis: through the kept clips in
// list order, linearly over `duration_ms` without clips.
std::uint64_t source_time_at_fraction(const Clips& clips, float fraction, std::uint64_t duration_ms);

// While playing, the lanes scroll a page on when the playhead reaches the
// right edge of the view, unless the user scrolled them since the playback
// started: then they stay where the user put them until the next start.
void follow_playhead(EditorView& v);

// ---------------------------------------------------------------- the lanes

enum class LaneKind : std::uint8_t { Video, Camera, SystemAudio, Microphone, Zoom, Transform3d, Overlay, Broll, Captions };
struct Lane {
  LaneKind kind;
  float height = 0;
};
inline constexpr float kRulerHeight = 22;
inline constexpr float kLaneGap = 6;
// Wide enough for the longest label ("Transform 3D", "System Audio") in
// the desktop's fonts at 10 px beside its icon.
inline constexpr float kHeaderWidth = 100;
inline constexpr float kScrollbarSize = 12;
inline constexpr float kResizeHandleHeight = 10;
inline constexpr float kToolbarHeight = 44;
// Below this window width the toolbar takes its narrow form: two rows (the
// transport with the tools, then the editing buttons, their labels left to
// the tips, with the zoom), so that a tiled window of 640 keeps every control.
inline constexpr float kNarrowToolbarWidth = 1200;
inline constexpr float kProgressHeight = 3;
// The lanes span this many times the scroller's width at a timeline zoom
// of 0..1 (1 to 6), inside the scroller's padding at their end.
float lanes_zoom_factor(float zoom);
inline constexpr float kLanesEndPadding = 12;
// The overlay lane grows by 14 px for each level of overlap, up to 90 px.
float overlay_lane_height(const overlay::OverlayList& overlays);
// The lanes shown, in order, each with its height (headers and lanes alike).
std::vector<Lane> shown_lanes(const EditorView& v, TrackPresence tracks);
// The height of the lanes area for a window `viewport_height` tall.
float lanes_height(float viewport_height, float well_height);
// The larger of the two level lists per bucket (a bucket one lacks counts as 0).
std::vector<float> merged_levels(const std::vector<float>& a, const std::vector<float>& b);

// ---------------------------------------------------------------- the ruler

struct Tick {
  std::uint64_t ms = 0;
  bool labelled = false;
  bool operator==(const Tick&) const = default;
};
std::vector<Tick> ruler_ticks(std::uint64_t total_ms);
// "1:05", "1:02:05".
std::string tick_label(std::uint64_t ms);

// ---------------------------------------------------------------- the clip chips

// "12s" from 10 s on, else "4.5s".
std::string clip_length_label(std::uint64_t ms);
// "1x", "1.5x", "0.75x".
std::string clip_speed_label(float speed);
// "50%"; none from 99 % on.
std::optional<std::string> clip_volume_label(float volume);
// The chip's left edge and width as fractions of the row (at least 1.2 %).
std::pair<float, float> chip_extent(const ClipSpan& span, std::uint64_t total);

// What a waveform strip paints: levels shown from..to of their list, and
// the strip's place on the timeline for the fades and the gain.
struct WaveformLevels {
  std::shared_ptr<const std::vector<float>> levels;
  float from = 0, to = 1;
};
struct WaveformEnvelope {
  float from = 0, to = 1, fade_in = 0, fade_out = 0, gain = 1;
};
// The bars of a strip of `bounds`: rectangles 1.5 px wide, 2.5 px apart.
std::vector<gui::Bounds> waveform_bars(gui::Bounds bounds, const std::optional<WaveformLevels>& levels,
                                       const std::optional<WaveformEnvelope>& envelope);
gui::Element waveform_strip(gui::Rgba color, std::optional<WaveformLevels> levels,
                            std::optional<WaveformEnvelope> envelope);
// Fills the bars (moved by `offset`), anti-aliased.
void fill_waveform_bars(QPainter& p, const std::vector<gui::Bounds>& bars, gui::Rgba color, gui::Point offset);

// ---------------------------------------------------------------- the audio rows

enum class AudioTrack : std::uint8_t { SystemAudio, Microphone };
// A track at this volume or below counts as muted.
inline constexpr float kMutedVolume = 0.001f;
bool track_muted(float volume);
// How far a track's first sample comes after the screen's first frame, in
// ms (0 when either has none or the track comes first).
std::uint64_t track_offset_ms(std::optional<std::uint64_t> first_ns, const std::vector<std::uint64_t>& screen_ns);
// Where a track starting at `offset_ms` (source time) begins on the lane,
// at most 0.98 so that its bar stays visible.
float track_start_fraction(const Clips& clips, std::uint64_t total, std::uint64_t offset_ms);
// A track's levels as its row draws them, on the kept timeline: `source`
// spans source time offset_ms..span_ms; the result, as long, spans the
// timeline from where the track starts to its end, each level the one of
// the source time the clip there plays (times its volume; nothing in gap
// clips). Without clips, the source levels.
std::vector<float> kept_track_levels(const Clips& clips, const std::vector<float>& source, std::uint64_t offset_ms,
                                     std::uint64_t span_ms);
gui::Element render_audio_row(EditorView& v, AudioTrack track, const EditorTheme& theme, Cx& cx);
// The track menu's top left for a right press at `anchor`: 168 × 80 kept
// 8 px inside the window, above the pointer when it does not fit below.
gui::Point track_menu_position(gui::Point anchor, gui::Size window);
gui::Element render_track_menu(EditorView& v, AudioTrack track, gui::Point anchor, gui::Size window,
                               const EditorTheme& theme, Cx& cx);
// The menu's entries: the playhead to 0 (playing on from there), and the
// track muted (volume 0) or unmuted (full volume), one undo step.
void track_jump_to_start(EditorView& v, Cx& cx);
void toggle_track_mute(EditorView& v, AudioTrack track, Cx& cx);

// ---------------------------------------------------------------- the elements

// The ruler's tick elements, in the list's order.
std::vector<gui::Element> render_ruler_ticks(const std::vector<Tick>& ticks, std::uint64_t total, gui::Rgba label,
                                             gui::Rgba muted);
gui::Element grid_line(float left_fraction, gui::Rgba color);
// The ruler with its ticks and the playhead dot; its press and drag move the playhead.
gui::Element render_ruler(EditorView& v, const std::vector<Tick>& ticks, std::uint64_t total, float playhead,
                          const EditorTheme& theme, Cx& cx);
// The grid lines under the ruler, through the lanes, and the playhead line over them.
gui::Element render_grid(const std::vector<Tick>& ticks, std::uint64_t total, const EditorTheme& theme);
gui::Element render_playhead_line(const EditorView& v, float playhead, const EditorTheme& theme);
gui::Element render_track_header(toolkit::Icon icon, gui::Rgba color, const std::string& label,
                                 const EditorTheme& theme, float height);
struct ClipTrackInputs {
  const Clips* clips = nullptr;
  std::uint64_t total = 1;
  std::uint64_t media_span_ms = 0;
  std::shared_ptr<const std::vector<float>> levels;
  std::uint64_t fade_in_ms = 0, fade_out_ms = 0;
  // The level lists `levels` merges (what a painted waveform is drawn from).
  const void* source_levels[2] = {nullptr, nullptr};
  // The take holds sound (a microphone, system audio or the screen movie's
  // own track): a silent one draws no waveform at all.
  bool sound = true;
};
gui::Element render_clip_chip(const ClipSpan& span, const ClipTrackInputs& in, const EditorView& v,
                              const EditorTheme& theme, Cx& cx);
// The video lane's clip chips in view: an element each where there is room
// for its texts, the others painted together (chip_strip.h).
void add_clip_chips(gui::Element& lane, const std::vector<ClipSpan>& spans, const ClipTrackInputs& in,
                    const EditorView& v, const EditorTheme& theme, Cx& cx);
// The view and room of the two scrollers (room: how far the content can
// move), as the scrollbars were drawn for them. The scrollers learn their
// sizes only in layout, after the render: a frame whose sizes changed
// draws the bars again.
struct ScrollExtents {
  float v_view = 0, v_room = 0, h_view = 0, h_room = 0;
  // Apart by more than half a pixel anywhere.
  bool differs(const ScrollExtents& o) const;
};
ScrollExtents scroll_extents(const gui::ScrollHandle& tracks, const gui::ScrollHandle& lanes);
// The resize handle above the toolbar and the two scrollbars of the lanes.
gui::Element render_resize_handle(EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element render_v_scrollbar(EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element render_h_scrollbar(EditorView& v, const EditorTheme& theme, Cx& cx);

// ---------------------------------------------------------------- the handlers

// The drags the timeline starts, told apart by the framework through their type.
struct RulerScrubDrag {};
struct ClipSlideDrag {};
struct TransitionEdgeDrag {};
struct TimelineResizeDrag {};

// The source time under a window x.
std::uint64_t source_time_at(const EditorView& v, float window_x);
// Moves the playhead to the time under the pointer: a scrub with the scrub
// tool, else a (throttled) playhead move.
void scrub_at_pointer(EditorView& v, float window_x, Cx& cx);
void on_ruler_press(EditorView& v, float window_x, Cx& cx);
// The playhead at t, playback (when running) going on from there.
void seek_playing(EditorView& v, std::uint64_t t, Cx& cx);
void on_clip_press(EditorView& v, std::size_t index, float window_x, gui::Window& window, Cx& cx);
void on_clip_slide_move(EditorView& v, float window_x, Cx& cx);
void on_clip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx);
// A left release anywhere ends a slide: saved once, one undo step.
void on_clip_release(EditorView& v, Cx& cx);
void on_transition_press(EditorView& v, std::size_t boundary, Cx& cx);
void on_transition_right_press(EditorView& v, std::size_t boundary, gui::Point at, Cx& cx);
void on_transition_click(EditorView& v, std::size_t boundary, Cx& cx);
void on_transition_edge_press(EditorView& v, std::size_t boundary, bool right_edge, float window_x, Cx& cx);
void on_transition_edge_move(EditorView& v, float window_x, Cx& cx);
void on_transition_edge_release(EditorView& v, Cx& cx);
// Presses on the empty space of the segment lanes.
void on_zoom_lane_press(EditorView& v, float window_x, Cx& cx);
void on_overlay_lane_press(EditorView& v, float window_x, Cx& cx);
void on_transform3d_lane_press(EditorView& v, float window_x, Cx& cx);
void on_camera_lane_press(EditorView& v, float window_x, Cx& cx);
void on_camera_lane_right_press(EditorView& v, Cx& cx);
// The b-roll lane's empty space: the B-roll tab with the library.
void on_broll_lane_press(EditorView& v, float window_x, Cx& cx);
// The lane's "+": the library's chosen media put at the playhead, or a
// toast asking to choose one first.
void add_library_pick_at_playhead(EditorView& v, Cx& cx);
gui::Element render_add_broll_button(const EditorTheme& theme, Cx& cx);
// Presses on the segment chips of the overlay, camera-layout and 3D lanes:
// the segment's drag begun and the playhead moved into it. An overlay
// press pauses (its still frame shows at the overlay's start); the other
// two keep playing from there. The chip stops the press itself.
void on_overlay_segment_press(EditorView& v, std::size_t index, float window_x, Cx& cx);
void on_camera_layout_segment_press(EditorView& v, std::size_t index, float window_x, Cx& cx);
void on_transform3d_segment_press(EditorView& v, std::size_t index, float window_x, Cx& cx);
// Where a camera-layout press seeks: the middle of the segment's steady part.
std::uint64_t camera_layout_steady_middle(const camera_layout::CameraLayoutSegment& s);
// The toolbar's skip buttons: three seconds back or on.
void skip_back(EditorView& v, Cx& cx);
void skip_forward(EditorView& v, Cx& cx);
// The clip menu's speed and volume entries.
void choose_clip_speed(EditorView& v, std::size_t index, float speed, Cx& cx);
void choose_clip_volume(EditorView& v, std::size_t index, float volume, Cx& cx);
// The end of a segment lane's drag (a release over the lane or anywhere else).
void end_segment_drag(EditorView& v, std::optional<SegmentDrag>& drag, Cx& cx);
// The resize handle: press, move of its drag, release.
void on_resize_press(EditorView& v, float window_y, float viewport_height, Cx& cx);
void on_resize_move(EditorView& v, float window_y, float viewport_height, Cx& cx);
void on_resize_release(EditorView& v, Cx& cx);
// A left press anywhere in the panel: the pending field and colour texts
// committed, the transient state reset, the keyboard back to the editor.
void on_timeline_panel_press(EditorView& v, gui::Window& window, Cx& cx);
// Files dropped on the lanes.
void on_files_dropped(EditorView& v, const std::vector<std::filesystem::path>& paths, Cx& cx);

// The lane's width as the last layout placed it (1 before the first).
float lane_px(const EditorView& v);
// Whether a chip `fraction` of a `lane` px wide has room inside its padding
// for its texts and its two resize handles: on an hour-long timeline most
// chips are a few pixels wide and show only their colour (zooming in
// brings the rest back). A lane not laid out yet counts as roomy.
bool chip_has_room(float fraction, float lane, float pad);

}  // namespace pivra::editor
