// The transcript's word editor: the words still on the timeline as chips
// (outlined in their speaker's colour), clicked into a selection that moves
// the playhead to each word, and Delete, which cuts the selected words'
// spans from the timeline in one undo step. The transcript itself and the
// captions stay as they are.

#include <fmt/format.h>

#include <algorithm>

#include "base/saturating.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/transcript.h"

namespace pivra::editor {

using toolkit::Icon;

std::vector<ClipRange> word_cut_ranges(std::span<const transcribe::TranscriptWord> words,
                                       const std::set<std::size_t>& selection) {
  std::vector<ClipRange> ranges;
  for (const std::size_t i : selection) {
    if (i >= words.size()) continue;
    const transcribe::TranscriptWord& w = words[i];
    const std::uint64_t end = std::max(w.end_ms, base::add_sat(w.start_ms, std::uint64_t{1}));
    if (!ranges.empty() && w.start_ms <= base::add_sat(ranges.back().second, kWordJoinMs)) {
      ranges.back().second = std::max(ranges.back().second, end);
    } else {
      ranges.emplace_back(w.start_ms, end);
    }
  }
  std::ranges::sort(ranges);
  return ranges;
}

// ---------------------------------------------------------------- handlers

void close_transcript_editor(EditorView& v) {
  v.transcript_editor_open = false;
  // The Transcription tab has no rail button of its own: back to the captions panel it was opened from.
  if (v.inspector_tab == InspectorTab::Transcription) v.inspector_tab = InspectorTab::Captions;
}

void select_all_words(EditorView& v) {
  if (!v.transcript) return;
  static const project::EditItems<project::TimelineClip> none;
  const Clips& clips = v.project ? v.project->edit.clips : none;
  std::set<std::size_t> all;
  for (std::size_t i = 0; i < v.transcript->words.size(); ++i) {
    const auto& w = v.transcript->words[i];
    if (on_timeline(clips, w.start_ms, w.end_ms)) all.insert(i);
  }
  v.transcript_selection = std::move(all);
}

void click_word(EditorView& v, std::size_t index, std::uint64_t start_ms, Cx& cx) {
  if (!v.transcript_selection.erase(index)) v.transcript_selection.insert(index);
  v.playing = false;
  v.play_started_at.reset();
  v.playhead_ms = std::min(start_ms, v.duration_ms);
  v.start_preview(false, cx);
}

void delete_selected_words(EditorView& v) {
  if (!v.transcript) return;
  const std::size_t count = v.transcript_selection.size();
  const std::vector<ClipRange> ranges = word_cut_ranges(v.transcript->words, v.transcript_selection);
  if (ranges.empty()) return;
  cut_source_ranges(v, ranges, [](EditorView& view) { view.transcript_selection.clear(); },
                    manager::t_with_size("tx-words-cut", "count", count));
}

// ---------------------------------------------------------------- the editor

namespace {

// Speakers 0 to 3 (by their label modulo 4): blue, pink, green, amber.
gui::Rgba speaker_color(std::uint32_t speaker) {
  static constexpr gui::Rgba kColors[] = {{0x60 / 255.0f, 0xA5 / 255.0f, 0xFA / 255.0f, 1},
                                          {0xF4 / 255.0f, 0x72 / 255.0f, 0xB6 / 255.0f, 1},
                                          {0x34 / 255.0f, 0xD3 / 255.0f, 0x99 / 255.0f, 1},
                                          {0xFB / 255.0f, 0xBF / 255.0f, 0x24 / 255.0f, 1}};
  return kColors[speaker % 4];
}


gui::Element word_chip(std::size_t index, const transcribe::TranscriptWord& w, bool selected, const EditorTheme& theme,
                       Cx& cx) {
  const gui::Rgba border = selected ? theme.danger : w.speaker ? speaker_color(*w.speaker) : theme.border;
  const std::uint64_t start = w.start_ms;
  return gui::div()
      .id(fmt::format("tx-w-{}", index))
      .flex_none()
      .py(4)
      .px(8)
      .rounded(8)
      .border(1)
      .border_color(border)
      .bg(selected ? theme.danger : theme.surface_1)
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::text(w.text).text_size(12).text_color(selected ? theme.on_accent : theme.text))
      .on_click(redrawing_click(cx, [index, start](EditorView& view, Cx& c) { click_word(view, index, start, c); }));
}

}  // namespace

gui::Element transcript_editor(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  static const project::EditItems<project::TimelineClip> none;
  const Clips& clips = v.project ? v.project->edit.clips : none;

  gui::Element back = gui::div()
                          .id("tx-back")
                          .flex_none()
                          .flex_row()
                          .items_center()
                          .gap(6)
                          .h(28)
                          .px(10)
                          .rounded(8)
                          .bg(theme.control_bg)
                          .cursor(gui::CursorStyle::PointingHand)
                          .child(toolkit::icon(Icon::CaretLeft, theme.text_secondary, 14))
                          .child(gui::text(manager::t("common-back")).text_size(12).text_color(theme.text_secondary))
                          .on_click(redrawing_click(cx, [](EditorView& view, Cx&) { close_transcript_editor(view); }));

  gui::Element box =
      gui::div().id("tx-words").w_full().min_h(96).max_h(360).overflow_y_scroll().p(10).rounded(10).bg(theme.control_bg).flex_row().flex_wrap().gap(6);
  std::size_t shown = 0;
  if (v.transcript) {
    for (std::size_t i = 0; i < v.transcript->words.size(); ++i) {
      const transcribe::TranscriptWord& w = v.transcript->words[i];
      if (!on_timeline(clips, w.start_ms, w.end_ms)) continue;
      box.child(word_chip(i, w, v.transcript_selection.contains(i), theme, cx));
      ++shown;
    }
  }
  if (shown == 0) box.child(gui::text(manager::t("tx-editor-empty")).text_size(12).text_color(theme.text_tertiary));

  const std::size_t n = v.transcript_selection.size();
  // Without a selection it is muted and inert; muted by its colours, not faded, so its label stays readable.
  ToolLook del = n > 0 ? ToolLook{theme.danger, theme.danger, theme.on_accent, 600}
                       : ToolLook{theme.control_bg, theme.border, theme.text_tertiary, 600};
  std::optional<gui::Listener<gui::ClickEvent>> delete_click;
  if (n > 0) delete_click = redrawing_click(cx, [](EditorView& view, Cx&) { delete_selected_words(view); });

  return gui::div()
      .id("tx-editor")
      .flex_col()
      .gap(10)
      .child(gui::div().flex_row().child(std::move(back)))
      .child(std::move(box))
      .child(gui::div()
                 .flex_row()
                 .flex_wrap()
                 .gap(6)
                 .child(tool_button("tx-all", Icon::Check, manager::t("tx-select-all"), ToolLook::plain(theme),
                                    redrawing_click(cx, [](EditorView& view, Cx&) { select_all_words(view); })))
                 .child(tool_button("tx-clr", Icon::X, manager::t("tx-clear"), ToolLook::plain(theme),
                                    redrawing_click(cx, [](EditorView& view, Cx&) { view.transcript_selection.clear(); })))
                 .child(tool_button("tx-del", Icon::Scissors,
                                    n > 0 ? manager::t_with_size("tx-delete-selected", "count", n) : manager::t("tx-delete-none"),
                                    del, std::move(delete_click))))
      .child(gui::text(manager::t("tx-editor-hint")).text_size(11).text_color(theme.text_tertiary));
}

}  // namespace pivra::editor
