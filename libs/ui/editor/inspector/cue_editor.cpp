// The selected cue's editor in the Captions tab: its number and times, the
// typed and stepped start and end, the split at the playhead and the cue's
// own look (bold, size, text colour, highlight) over the project's. Also
// the typing of a cue's text, started from the cue list or the timeline.

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/captions.h"
#include "ui/editor/inspector/controls.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor {

namespace cp = captions_panel;

void EditorView::set_cue_time(bool end, std::uint64_t ms) {
  if (!selected_cue) return;
  const std::size_t i = *selected_cue;
  const auto value = cp::clamp_cue_time(caption_cues, i, end, ms);
  if (!value) return;
  const captions::CaptionCue& cue = caption_cues[i];
  // One undo step when the time moves; the files are written either way.
  if ((end ? cue.end_ms : cue.start_ms) != *value) {
    // Changed after the undo step shares the cues: the step keeps them as they were.
    snapshot_captions_for_undo();
    captions::CaptionCue& changed = caption_cues.edit(i);
    (end ? changed.end_ms : changed.start_ms) = *value;
  }
  save_captions_srt();
}

void EditorView::split_selected_cue() {
  if (!selected_cue || *selected_cue >= caption_cues.size()) return;
  const std::size_t i = *selected_cue;
  const std::uint64_t at = cp::split_time(caption_cues[i], playhead_ms);
  std::vector<captions::CaptionCue> split = caption_cues;
  if (!captions::split_cue(split, i, at)) {
    show_toast_text(manager::t("editor-captions-split-failed"), false);
    return;
  }
  snapshot_captions_for_undo();
  caption_cues = std::move(split);
  // The first half keeps the cue's look; the second starts with the project's.
  cp::insert_split_style(cue_styles, i, caption_cues.size());
  selected_cue = i + 1;
  save_captions_srt();
  show_toast_text(manager::t("editor-captions-split-done"), false);
}

void EditorView::begin_cue_edit(std::size_t index) {
  if (cue_text_input && cue_text_input->cue == index) {
    keep_text_selection = false;
    return;
  }
  if (index >= caption_cues.size()) return;
  // Another field's typed text is settled first, as every new edit does.
  commit_inline_edit();
  if (hex_color_input) apply_typed_color();
  cue_text_input = CueTextInput{index, caption_cues[index].text};
  place_caret_in_new_edit(base::utf8_char_count(cue_text_input->text));
}

namespace {

using F = InspectorFocus;

// A cue style chip: the write goes to the selected cue's style, then the
// cue styles and the edit are saved.
gui::Element style_chip(const EditorView& v, std::string id, std::string label, bool current, const EditorTheme& theme,
                        Cx& cx, void (*write)(captions::CueStyle&, std::string_view id)) {
  const bool focused = controls::has_focus(v, F{F::Chip{id}});
  auto click = cx.listener<gui::ClickEvent>([id, write](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
    if (view.selected_cue && *view.selected_cue < view.cue_styles.size()) {
      write(view.cue_styles[*view.selected_cue], id);
      view.save_cue_styles();
    }
    view.set_inspector_focus(F{F::Chip{id}});
    view.save_edit();
    c.notify();
  });
  return controls::chip(std::move(id), std::move(label), current, focused, theme, std::move(click));
}

gui::Element labelled(const char* label, gui::Element body, const EditorTheme& theme) {
  return gui::div().flex_col().gap(6).child(controls::section_title(manager::t(label), theme)).child(std::move(body));
}

}  // namespace

gui::Element render_cue_editor(EditorView& v, std::size_t index, const EditorTheme& theme, Cx& cx) {
  const captions::CaptionCue cue = v.caption_cues[index];
  const captions::CueStyle style = index < v.cue_styles.size() ? v.cue_styles[index] : captions::CueStyle{};

  gui::Element header = gui::div()
                            .flex_row()
                            .items_center()
                            .gap(6)
                            .child(toolkit::icon(toolkit::Icon::ClosedCaptioning, theme.text_secondary, 12))
                            .child(gui::text(fmt::format("#{} \u00B7 {}", index + 1, cp::range_text(v.on_timeline(cue.start_ms), v.on_timeline(cue.end_ms))))
                                       .id("cue-header")
                                       .font_family("SF Mono")
                                       .text_size(10)
                                       .text_color(theme.text_secondary));

  gui::Element split = cp::button("cap-split", manager::t("editor-captions-split"), {.icon = toolkit::Icon::Scissors}, theme,
                                  cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                                    view.split_selected_cue();
                                    c.notify();
                                  }));

  gui::Element sizes = gui::div().flex_row().flex_wrap().gap(6);
  for (const cp::CueSizeChip& chip : cp::cue_size_chips()) {
    const std::string label = chip.size ? fmt::format("{}", int(*chip.size)) : manager::t("editor-caption-size-auto");
    sizes.child(style_chip(v, std::string(chip.id), label, style.size == chip.size, theme, cx,
                           [](captions::CueStyle& s, std::string_view id) {
                             s.size.reset();
                             for (const cp::CueSizeChip& c : cp::cue_size_chips())
                               if (c.id == id) s.size = c.size;
                           }));
  }

  gui::Element highlight = gui::div().flex_col().gap(6).child(controls::section_title(manager::t("editor-caption-highlight"), theme));
  if (style.highlight) {
    highlight.child(gui::div()
                        .id("cap-hl-clear")
                        .flex_none()
                        .px(8)
                        .py(3)
                        .rounded(6)
                        .bg(theme.control_bg)
                        .cursor(gui::CursorStyle::PointingHand)
                        .child(gui::text(manager::t("editor-caption-no-highlight")).text_size(11).text_color(theme.text))
                        .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                          // Only the cue styles change: edit.json stays as it is.
                          if (view.selected_cue && *view.selected_cue < view.cue_styles.size()) {
                            view.cue_styles[*view.selected_cue].highlight.reset();
                            view.save_cue_styles();
                          }
                          c.notify();
                        })));
  }
  highlight.child(controls::render_color_swatches(v, ColorTarget::CueHighlight, theme, cx));

  return gui::div()
      .id("cue-editor")
      .flex_col()
      .w_full()
      .gap(10)
      .p(10)
      .rounded(10)
      .bg(theme.panel_bg)
      .child(std::move(header))
      .child(controls::render_stepper_row(v, manager::t("editor-caption-start"), cue.start_ms, FieldId::CueStart, theme, cx))
      .child(controls::render_stepper_row(v, manager::t("editor-caption-end"), cue.end_ms, FieldId::CueEnd, theme, cx))
      .child(std::move(split))
      .child(controls::section_title(manager::t("editor-caption-style"), theme))
      .child(gui::div().flex_row().child(style_chip(v, "cap-bold", manager::t("editor-caption-bold"), style.bold, theme, cx,
                                                    [](captions::CueStyle& s, std::string_view) { s.bold = !s.bold; })))
      .child(labelled("common-font-size", std::move(sizes), theme))
      .child(labelled("editor-caption-text-color", controls::render_color_swatches(v, ColorTarget::CueColor, theme, cx), theme))
      .child(std::move(highlight));
}

}  // namespace pivra::editor
