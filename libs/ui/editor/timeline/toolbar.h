#pragma once
// The toolbar above the timeline's lanes and what hangs from it: the
// editing, transport and tool buttons (toolbar.cpp), the playback rate and
// preview quality menus (rate_quality_menus.cpp) and the tracks popover
// that shows and hides rows of the timeline (tracks_popover.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/panels.h"

namespace pivra::editor {

// ---------------------------------------------------------------- the bar

// The toolbar's time readouts: "0:00.00", "1:15.43", from an hour on
// "1:02:03.00".
std::string toolbar_time_text(std::uint64_t ms);

// The tool switches: at most one of blade, scrub and crop is on; all off is
// select. Each click closes the open menus first.
enum class TimelineTool : std::uint8_t { Select, Blade, Scrub, Crop };
void click_tool(EditorView& v, TimelineTool tool);

// After a cut: playback stopped, the playhead within the recording, the
// still frame there shown.
void stop_at_playhead(EditorView& v, Cx& cx);

// The split buttons: the cut at the playhead, then playback stopped there
// (also when there was nothing to cut).
enum class SplitButton : std::uint8_t { DropBefore, Keep, DropAfter };
void click_split(EditorView& v, SplitButton which, Cx& cx);

// The smart clipping panel: closed when open; else opened (the typing
// speed panel closed) with the recording's pauses analysed.
void toggle_smart_clip(EditorView& v, Cx& cx);

// The zoom slider's value under a pointer x.
float timeline_zoom_at(float window_x, gui::Bounds slider);

// ---------------------------------------------------------------- rate and quality

inline constexpr float kPlaybackRates[] = {0.5f, 1.0f, 1.5f, 2.0f};
// "0.5×", "1×", "2×"; a rate that is none of the choices reads as its
// shortest decimal.
std::string rate_text(float rate);
// "rate-0.5", "rate-1".
std::string rate_row_id(float rate);
// "quality-High".
std::string quality_row_id(project::PreviewQuality quality);
std::string quality_label(project::PreviewQuality quality);

// A row's choice: the rate saved (and playback going on at it), or the
// quality saved and the preview restarted at its size; the menu closed.
void choose_rate(EditorView& v, float rate, Cx& cx);
void choose_quality(EditorView& v, project::PreviewQuality quality, Cx& cx);
// A button's click: its menu toggled, every other menu closed.
void toggle_rate_menu(EditorView& v);
void toggle_quality_menu(EditorView& v);

// The two controls (a button, and its menu while open) at the end of the
// transport group.
gui::Element render_rate_control(EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element render_quality_control(EditorView& v, const EditorTheme& theme, Cx& cx);

// ---------------------------------------------------------------- the tracks popover

// Its rows, top to bottom: five switches and Recompute Zoom.
enum class TracksRow : std::uint8_t { ZoomTrack, Transform3dTrack, OverlayTrack, Loop, Qorm, RecomputeZoom };
struct TracksRowState {
  TracksRow row;
  const char* label;          // the message id
  std::optional<bool> on;     // a switch's state; none for the action
  bool separator_before = false;
};
std::vector<TracksRowState> tracks_rows(const EditorView& v);
// A row's click: the switch flipped (the kept ones saved) or the zooms
// derived again; the popover closes.
void click_tracks_row(EditorView& v, TracksRow row);

// The popover over the timeline card's top left corner, while it is open.
gui::Element render_tracks_popover(EditorView& v, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor
