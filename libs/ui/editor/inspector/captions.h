#pragma once
// The Captions tab: the transcription's progress, the project's caption
// look, where the cues come from (language, audio track, transcribe or
// import), the selected cue's editor, the cue list, the caption files and
// the text-based editing of the timeline by transcript sentences.
//
// The rules the panel is drawn by live here as plain functions so that the
// tests read them without a window: which regions a state shows, which
// chip is current, the clamps of a cue's times and the cue style list's
// upkeep around a split.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "model/project/edit_decision.h"
#include "model/settings/settings.h"
#include "model/transcript/captions.h"
#include "ui/editor/panels.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor::captions_panel {

// The regions of the panel, top to bottom.
enum class Region : std::uint8_t {
  Progress, EmptyState, GlobalStyle, Source, CueEditor, CueList, ExportButtons, TextEditing, Hint
};
struct PanelState {
  bool transcribing = false;
  bool has_cues = false;
  bool cue_selected = false;  // a selected index inside the cue list
  bool has_segments = false;  // a transcript with at least one sentence
};
std::vector<Region> regions(const PanelState& s);

// "01:05–01:09": minutes (not wrapped at 60, two digits at least) and seconds.
std::string minutes_seconds(std::uint64_t ms);
std::string range_text(std::uint64_t start_ms, std::uint64_t end_ms);

// The tab's buttons: a bordered box with a centred label (and icon), the
// primary one in the accent colour.
struct ButtonLook {
  enum class Width : std::uint8_t { Full, Share, Fit };
  float height = 30;
  Width width = Width::Full;
  bool primary = false;
  std::optional<toolkit::Icon> icon{};
  bool enabled = true;  // false: greyed, and a click does nothing
};
gui::Element button(std::string id, std::string label, const ButtonLook& look, const EditorTheme& theme,
                    gui::Listener<gui::ClickEvent> click);

// ---- the project's caption look

// A chip of the caption look: its element id, its label (a message id, or
// the text itself when `literal`), what it writes and when it is current.
struct StyleChip {
  std::string_view id;
  std::string_view label;
  bool literal;
  void (*apply)(project::CaptionsStyle&);
  bool (*current)(const project::CaptionsStyle&);
};
// The rows of chips under their section labels: position, size, font, background.
struct StyleChipRow {
  std::string_view label;
  std::span<const StyleChip> chips;
};
std::span<const StyleChipRow> style_chip_rows();
// The chip's write; false for an id that is no caption-look chip.
bool apply_style_chip(project::CaptionsStyle& style, std::string_view id);

// ---- the cue editor

// The typed or nudged start (`end` false) or end of cue `index`, clamped so
// the cue keeps 120 ms and stays clear of its neighbours; none when the
// index is outside the list or its neighbours leave no room (the cue then
// stays as it is).
std::optional<std::uint64_t> clamp_cue_time(std::span<const captions::CaptionCue> cues, std::size_t index, bool end,
                                            std::uint64_t ms);
// Where a split puts the cut: the playhead when it lies inside the cue,
// else the cue's midpoint.
std::uint64_t split_time(const captions::CaptionCue& cue, std::uint64_t playhead_ms);
// After a split of cue `index`: the new second half's default style goes in
// at index + 1 (appended when the list is shorter), and the list is padded
// to `cue_count` so it stays one style per cue.
void insert_split_style(std::vector<captions::CueStyle>& styles, std::size_t index, std::size_t cue_count);
// The cue's style chips: "csz0" (none: the project's size) and the four sizes.
struct CueSizeChip {
  std::string_view id;
  std::optional<float> size;
};
std::span<const CueSizeChip> cue_size_chips();

// ---- the transcript source

// Whether the recording lacks the track chosen for transcription.
bool track_missing(settings::TranscriptAudioTrack track, bool has_mic, bool has_system);
// The language chips' stored values, by position: none (detected), "zh", "en".
std::optional<std::string> language_of_chip(std::size_t position);
std::optional<std::size_t> chip_of_language(const std::optional<std::string>& language);
// Where the chosen audio starts after the first screen frame, in ms; the
// first sample times in ns, each none when the recording has none.
std::uint64_t audio_offset_ms(settings::TranscriptAudioTrack track, std::optional<std::uint64_t> screen_ns,
                              std::optional<std::uint64_t> mic_ns, std::optional<std::uint64_t> sys_ns);

// ---- the cue under the playhead

// The first cue with start <= playhead < end whose midpoint some clip plays
// (any cue when there are no clips).
std::optional<std::size_t> active_cue(std::span<const captions::CaptionCue> cues,
                                      std::span<const project::TimelineClip> clips, std::uint64_t playhead_ms);

}  // namespace pivra::editor::captions_panel

namespace pivra::editor {

// The tab's body (inspector/captions.cpp) and its blocks, one file each.
gui::Element render_captions_panel(EditorView& v, const FrameInputs& in, Cx& cx);
gui::Element render_cue_editor(EditorView& v, std::size_t index, const EditorTheme& theme, Cx& cx);  // cue_editor.cpp
gui::Element render_transcript_source(EditorView& v, bool empty_state, const EditorTheme& theme,
                                      Cx& cx);                                                      // transcript_source.cpp
gui::Element render_text_editing(EditorView& v, const EditorTheme& theme, Cx& cx);                  // text_editing.cpp

}  // namespace pivra::editor
