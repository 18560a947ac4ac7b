#pragma once
// The transcript's tools in the inspector: the transcript panel (captions
// from a transcription, speakers guessed from the pauses, filler words
// picked for review, the long pauses between words cut out) and the word
// editor, where words clicked as chips are cut from the timeline. Both
// only change the clip list (one undo step per cut), never the transcript
// or the captions.
//
// They show while `EditorView::transcript_editor_open` is set (the
// captions panel's text-based editing opens them): the word editor on top,
// the panel's sections under it; Back returns to the captions panel.

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "analysis/smart_clip.h"
#include "model/transcript/transcript.h"
#include "ui/editor/dialogs/cutting.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/timeline_math.h"
#include "ui/editor/panels.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor {

// ---------------------------------------------------------------- rules (inspector/transcript.cpp)

// Whether the span s..e lies on the timeline: its midpoint inside a clip.
// With no clips (no project) every span does.
bool on_timeline(const Clips& clips, std::uint64_t s, std::uint64_t e);

// The pauses of 800 ms and more between neighbouring words that lie on the
// timeline, from the earlier word's end to the later word's start.
inline constexpr std::uint64_t kDeadAirMs = 800;
std::vector<ClipRange> dead_air_sections(std::span<const transcribe::TranscriptWord> words, const Clips& clips);

// The source ranges of the selected words (indices past the end skipped),
// in ascending order; a word never gives less than 1 ms, and words at most
// 40 ms after the range before them join it, the pause between them too.
inline constexpr std::uint64_t kWordJoinMs = 40;
std::vector<ClipRange> word_cut_ranges(std::span<const transcribe::TranscriptWord> words,
                                       const std::set<std::size_t>& selection);

// `ranges` (sorted by start) cut from the timeline as one undo step, the
// last first. When any was cut: `on_cut`, then the toast `done`; otherwise
// "Keep at least one clip" and no undo step. Nothing without a project.
void cut_source_ranges(EditorView& v, std::span<const ClipRange> ranges, const std::function<void(EditorView&)>& on_cut,
                       const std::string& done);

// ---------------------------------------------------------------- the panel's handlers (inspector/transcript.cpp)

inline constexpr std::uint64_t kSpeakerPauseMs = 1500;
void identify_speakers(EditorView& v);
void select_filler_words(EditorView& v);
void remove_dead_air(EditorView& v);
void load_transcript_for_editing(EditorView& v, Cx& cx);
void open_transcript_editor(EditorView& v);
void cancel_transcription(EditorView& v);

// ---------------------------------------------------------------- the word editor's handlers (inspector/transcript_words.cpp)

void close_transcript_editor(EditorView& v);
void select_all_words(EditorView& v);
// A chip's click: its word in or out of the selection, the playback
// stopped and the playhead on the word's start (never past the end).
void click_word(EditorView& v, std::size_t index, std::uint64_t start_ms, Cx& cx);
void delete_selected_words(EditorView& v);

// ---------------------------------------------------------------- builders

// The panel's buttons: a 16-px icon and a 13-px label on an accent or a
// plain fill; without a click handler the button is inert.
struct ToolLook {
  gui::Rgba fill, border, text;
  int weight = 500;
  static ToolLook accent(const EditorTheme& theme);
  static ToolLook plain(const EditorTheme& theme, bool muted = false);
};
gui::Element tool_button(std::string id, toolkit::Icon icon, std::string label, const ToolLook& look,
                         std::optional<gui::Listener<gui::ClickEvent>> click);

gui::Element transcript_panel(EditorView& v, const FrameInputs& in, Cx& cx);   // inspector/transcript.cpp
gui::Element transcript_editor(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/transcript_words.cpp
// The two together, as the inspector shows them while the editor is open.
gui::Element render_transcription_tab(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/transcript.cpp

}  // namespace pivra::editor
