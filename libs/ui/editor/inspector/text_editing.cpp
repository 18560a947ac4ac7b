// Text-based editing, at the foot of the Captions tab: the transcript's
// sentences, each a jump of the playhead, a move one sentence earlier or
// later (inspector/transcript.cpp) and a cut out of the timeline. Only the
// clip list changes (one undo step each); the transcript and the captions
// stay as they are.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/dialogs/cutting.h"
#include "ui/editor/inspector/captions.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/transcript.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor {

namespace cp = captions_panel;

namespace {

const transcribe::TranscriptSegment* segment_at(const EditorView& v, std::size_t index) {
  if (!v.transcript || index >= v.transcript->segments.size()) return nullptr;
  return &v.transcript->segments[index];
}

}  // namespace

void EditorView::seek_to_transcript_segment(std::size_t index, Cx& cx) {
  const auto* seg = segment_at(*this, index);
  if (!seg) return;
  // Playback goes on from the sentence; no selection changes.
  seek_to(seg->start_ms, cx);
}

void EditorView::cut_transcript_segment(std::size_t index) {
  const auto* seg = segment_at(*this, index);
  if (!seg) return;
  // One undo step; "Keep at least one clip" when it would empty the
  // timeline or no clip plays the sentence any more.
  const ClipRange range{seg->start_ms, seg->end_ms};
  if (const auto cut = cut_from_timeline(*this, {}, std::span(&range, 1)); cut && *cut > 0)
    show_toast_text(manager::t("editor-transcript-cut"), false);
}

namespace {

gui::Element segment_icon_button(std::size_t row, const char* name, toolkit::Icon icon, const EditorTheme& theme,
                                 gui::Listener<gui::ClickEvent> click) {
  return controls::square_hover_button(fmt::format("{}{}", name, row), 20, theme.hover_bg)
      .child(toolkit::icon(icon, theme.text_secondary, 12))
      .on_click(std::move(click));
}

gui::Listener<gui::ClickEvent> segment_action(Cx& cx, std::size_t row, void (*act)(EditorView&, std::size_t)) {
  return cx.listener<gui::ClickEvent>([row, act](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
    act(view, row);
    c.notify();
  });
}

}  // namespace

gui::Element render_text_editing(EditorView& v, const EditorTheme& theme, Cx& cx) {
  using toolkit::Icon;
  gui::Element rows = gui::div().id("seg-list").flex_col().w_full().gap(2);
  const auto& segments = v.transcript->segments;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const transcribe::TranscriptSegment& seg = segments[i];
    rows.child(gui::div()
                   .id(fmt::format("seg{}", i))
                   .flex_row()
                   .w_full()
                   .items_center()
                   .gap(6)
                   .px(6)
                   .py(4)
                   .rounded(6)
                   .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                   .cursor(gui::CursorStyle::PointingHand)
                   .child(gui::text(cp::range_text(v.on_timeline(seg.start_ms), v.on_timeline(seg.end_ms)))
                              .flex_none()
                              .w(76)
                              .font_family("SF Mono")
                              .text_size(10)
                              .text_color(theme.text_secondary))
                   .child(gui::div().flex_1().min_w(0).child(gui::text(seg.text).text_size(12).text_color(theme.text)))
                   .child(segment_icon_button(i, "seg-up", Icon::CaretUp, theme,
                                              segment_action(cx, i, [](EditorView& view, std::size_t r) {
                                                view.move_transcript_range(r, true);
                                              })))
                   .child(segment_icon_button(i, "seg-down", Icon::CaretDown, theme,
                                              segment_action(cx, i, [](EditorView& view, std::size_t r) {
                                                view.move_transcript_range(r, false);
                                              })))
                   .child(segment_icon_button(i, "seg-del", Icon::Trash, theme,
                                              segment_action(cx, i, [](EditorView& view, std::size_t r) {
                                                view.cut_transcript_segment(r);
                                              })))
                   .on_click(cx.listener<gui::ClickEvent>([i](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                     view.seek_to_transcript_segment(i, c);
                     c.notify();
                   })));
  }
  // The word-by-word editor is the Transcription tab's; this only leads there.
  gui::Element open_editor = cp::button("tx-open-editor", manager::t("tx-open-editor"), {}, theme,
                                        cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                                          open_transcript_editor(view);
                                          c.notify();
                                        }));
  return gui::div()
      .id("cap-text-editing")
      .flex_col()
      .w_full()
      .gap(8)
      .child(controls::section_title(manager::t("editor-transcript-section"), theme))
      .child(std::move(rows))
      .child(std::move(open_editor))
      .child(controls::hint(manager::t("editor-transcript-hint"), theme));
}

}  // namespace pivra::editor
