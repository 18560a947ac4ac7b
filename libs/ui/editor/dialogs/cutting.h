#pragma once
// The editor's cutting tools: smart clip (the pauses of the sound shortened
// to a short gap), the typing speed-up (the stretches the user typed played
// faster) and the transcript's cuts, with the one undoable rewrite of the
// clip list they share. The two dialogs float beside the editor; the
// transcript's tools live in the inspector (inspector/transcript.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/smart_clip.h"
#include "analysis/typing_speed.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/timeline_math.h"

namespace pivra::editor {

// Their slots in `EditorView::dialog_offsets`.
inline constexpr std::uint8_t kSmartClipDialogSlot = 6;
inline constexpr std::uint8_t kTypingDialogSlot = 7;

// ---------------------------------------------------------------- the shared rewrite (dialogs/clip_rewrite.cpp)

// One undoable rewrite of the clip list: the pending undo entry committed
// and a snapshot pushed; an empty list first given the whole recording
// (0..`whole_ms`) when asked; `rewrite` run, returning how many of its steps
// changed something. When one did: each transition kept on its cut, the
// clip selection cleared, the playhead kept on a playable clip when asked,
// the edit saved (one undo step).
// Otherwise the unchanged snapshot is dropped. None without a project.
struct ClipRewrite {
  std::optional<std::uint64_t> whole_ms;
  bool keep_playhead_playable = false;
};
std::optional<std::size_t> rewrite_clips(EditorView& v, const ClipRewrite& how,
                                         const std::function<std::size_t(Clips&)>& rewrite);
// Source ranges (sorted by start) cut from the timeline in one such
// rewrite, the last first so the earlier ones stay where they are; the
// number cut. None cut: "Keep at least one clip" (every cut would have left
// the timeline empty). None without a project.
std::optional<std::size_t> cut_from_timeline(EditorView& v, const ClipRewrite& how, std::span<const ClipRange> ranges);

// A click that acts on the view and redraws it.
template <class F>
gui::Listener<gui::ClickEvent> redrawing_click(Cx& cx, F act) {
  return cx.listener<gui::ClickEvent>([act](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    act(v, c);
    c.notify();
  });
}
// A dialog's 32-px button with a 12-px label.
gui::Element dialog_button(const char* id, std::string label, float padding_x, gui::Rgba fill, gui::Rgba text,
                           gui::Listener<gui::ClickEvent> click);

// A cutting dialog's floating card: left at its slot's offset + 24 px (never
// under 8 px), 72 px under the editor's top, `width` wide, its title row
// (the drag handle) first.
struct CuttingDialog {
  const char* id;
  float radius, width;
  std::uint8_t slot;
  const char* title_row_id;
  const char* title_id;
  const char* close_id;
  void (*close)(EditorView&);
};
// The panel: its title row, `body` (scrolling when the window is too short
// for it) and `actions` (the buttons, always in view at its bottom), kept
// within a window `window_height` tall.
gui::Element cutting_dialog_panel(const EditorView& v, const CuttingDialog& d, float window_height, gui::Element body,
                                  gui::Element actions, const EditorTheme& theme, Cx& cx);

// The playhead off a gap clip (to its end) or, in no clip, onto the next
// clip start after it; it stays when none comes after.
std::uint64_t playable_playhead(const Clips& clips, std::uint64_t playhead_ms);

// A length for the dialogs' results: 3.2s below ten seconds, 1:05 from there.
std::string length_text(std::uint64_t ms);

// ---------------------------------------------------------------- smart clip (dialogs/smart_clip.cpp)

inline constexpr std::uint32_t kLevelWindowMs = 20;

// The parameters every reader uses: the threshold held to −60..−10 dB, the
// minimum to 100..3000 ms, the kept gap at most 1000 ms and 20 ms under
// the stored (unclamped) minimum.
SmartClipSettings smart_clip_settings(float threshold_db, std::uint64_t min_ms, std::uint64_t keep_ms);
SmartClipSettings smart_clip_settings(const EditorView& v);

// Two loudness curves window by window: the louder of each pair, a window
// one of them lacks counting as silence.
std::vector<float> merge_levels(std::vector<float> a, const std::vector<float>& b);
// How far after the media's start a track's first sample lies, in ms (an
// unknown time counting as 0; 0 when the track starts first).
std::uint64_t track_offset_ms(std::optional<std::uint64_t> first_sample_ns, std::optional<std::uint64_t> first_frame_ns);

// What the dialog shows of the pauses found: the time they take off and the
// share of the timeline that is (capped at 99.9 %).
struct SmartClipSummary {
  std::size_t count = 0;
  std::uint64_t saved_ms = 0;
  double percent = 0;
};
SmartClipSummary smart_clip_summary(std::span<const SilenceSpan> cuts, std::uint64_t total_ms);

// The presets (Speech, Music: "sc-music" gives Music, any other id Speech)
// and the sliders (threshold, minimum, keep) at track fraction t, each
// followed by a new analysis of the levels held.
enum class SmartClipSlider : std::uint8_t { Threshold, Minimum, Keep };
void apply_smart_clip_preset(EditorView& v, std::string_view chip);
void set_smart_clip_slider(EditorView& v, SmartClipSlider slider, float t);

// Apply: every pause's middle cut from the timeline as one undo step, the
// playback stopped; the toast says how many were shortened.
void apply_smart_clip(EditorView& v, Cx& cx);

// ---------------------------------------------------------------- typing speed-up (dialogs/typing_speed.cpp)

// What the detection is given (the rate is the snapped `typing_speedup`).
TypingSettings typing_settings(float rate);
// The time the snapped rate takes off the runs, each rounded to the millisecond.
std::uint64_t typing_saving_ms(std::span<const TypingRange> runs, float rate);
// A snapped rate as the dialog writes it: 2, 3, 4 or 6.
std::string typing_rate_text(float rate);

// Apply: the clips inside each run played at the rate, one undo step; the
// playback keeps going from the playhead when it ran.
void apply_typing_speed_up(EditorView& v, Cx& cx);

}  // namespace pivra::editor
