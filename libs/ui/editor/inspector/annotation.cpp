// The annotation inspector: the one selected overlay's sections in a fixed
// order, each shown by its mode (and, for the corner radius, its shape):
// cover style, the header with the previous and next buttons, start and
// end, shape, colour, step number, text, line style, arrow head with its
// flip, the value rows and the delete button. Every control writes the
// overlay's edited layer (the spotlight's highlight layer, else its mask
// layer) and saves.

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/inspector/controls.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

using overlay::OverlayMode;

bool is_mask_kind(OverlayMode m) { return m == OverlayMode::mask || m == OverlayMode::mosaic || m == OverlayMode::blur; }

constexpr std::array<std::string_view, 13> kModeNames{
    "overlay-mode-mask",   "overlay-mode-highlight", "overlay-mode-arrow", "overlay-mode-box",
    "overlay-mode-outline", "overlay-mode-circle",   "overlay-mode-text",  "overlay-mode-mosaic",
    "overlay-mode-highlighter", "overlay-mode-step", "overlay-mode-blur",  "overlay-mode-pen",
    "overlay-mode-magnifier"};

std::string mode_name(OverlayMode m) {
  const auto i = static_cast<std::size_t>(m);
  return manager::t(i < kModeNames.size() ? kModeNames[i] : kModeNames[0]);
}

std::string color_caption(OverlayMode m) {
  if (m == OverlayMode::highlight) return manager::t("editor-dim-color");
  if (m == OverlayMode::mask) return manager::t("editor-mask-color");
  return manager::t("editor-annotate-color");
}

// The step label as a number: 1 when it does not read as one.
int step_number(const overlay::OverlayLayer& layer) {
  const std::string_view t = base::trim_space(layer.view().text);
  int n = 1;
  const char* first = t.data() + (!t.empty() && t.front() == '+' ? 1 : 0);
  const auto r = std::from_chars(first, t.data() + t.size(), n);
  return t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() ? 1 : n;
}

gui::Element square_button(std::string id, gui::Element content, const EditorTheme& theme,
                           gui::Listener<gui::ClickEvent> click) {
  return controls::square_hover_button(std::move(id), 28, theme.control_bg)
      .flex_none()
      .child(std::move(content))
      .on_click(std::move(click));
}

gui::Element header(std::size_t index, const overlay::OverlaySegment& seg, std::size_t count, const EditorTheme& theme,
                    Cx& cx) {
  const auto go = [&](std::size_t to) {
    return cx.listener<gui::ClickEvent>([to](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
      v.select_overlay(to, false);
      c.notify();
    });
  };
  const auto tips = theme.tip_colors();
  return gui::div()
      .flex_row()
      .items_center()
      .gap(4)
      .child(gui::text(manager::translate("editor-overlay-item",
                                          {{"index", fmt::format("{}", index + 1)}, {"mode", mode_name(seg.mode)}}))
                 .id("ov-title")
                 .flex_1()
                 .text_size(12)
                 .text_color(theme.text))
      .child(square_button("ov-prev", toolkit::icon(toolkit::Icon::CaretLeft, theme.text, 16), theme,
                           go(previous_overlay(index)))
                 .tooltip(toolkit::widgets::message_tip("editor-prev-segment", tips)))
      .child(square_button("ov-next", toolkit::icon(toolkit::Icon::CaretRight, theme.text, 16), theme,
                           go(next_overlay(index, count)))
                 .tooltip(toolkit::widgets::message_tip("editor-next-segment", tips)));
}

gui::Element cover_style(std::size_t index, const overlay::OverlaySegment& seg, const EditorTheme& theme, Cx& cx) {
  gui::Element row = gui::div().flex_row().gap(6);
  for (OverlayMode m : {OverlayMode::mask, OverlayMode::mosaic, OverlayMode::blur}) {
    row.child(controls::chip(fmt::format("ov-cover-{}", static_cast<int>(m)), mode_name(m), seg.mode == m, false, theme,
                             controls::change(cx, [index, m](EditorView& v, Cx&) {
                               if (index >= v.project->edit.overlays.size()) return;
                               v.snapshot_for_undo();
                               v.project->edit.overlays.edit(index).set_mode(m);
                             })));
  }
  return gui::div().flex_col().gap(8).child(controls::section_title(manager::t("editor-mask-tools"), theme)).child(std::move(row));
}

gui::Element step_section(std::size_t index, const overlay::OverlayLayer& layer, const EditorTheme& theme, Cx& cx) {
  const auto step = [&](int by) {
    return cx.listener<gui::ClickEvent>([index, by](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
      v.step_label_number(index, by);
      c.notify();
    });
  };
  return gui::div()
      .flex_col()
      .gap(8)
      .child(controls::section_title(manager::t("editor-step-number"), theme))
      .child(gui::div()
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .child(square_button("ov-step-minus", gui::text("\u2212").text_size(16).text_color(theme.text), theme,
                                      step(-1))
                            .bg(theme.control_bg))
                 .child(gui::text(fmt::format("{}", step_number(layer)))
                            .id("ov-step-value")
                            .min_w(36)
                            .text_size(16)
                            .font_weight(600)
                            .text_color(theme.text))
                 .child(square_button("ov-step-plus", gui::text("+").text_size(16).text_color(theme.text), theme, step(+1))
                            .bg(theme.control_bg)));
}

gui::Element text_section(EditorView& v, std::size_t index, const overlay::OverlayLayer& layer,
                          const EditorTheme& theme, Cx& cx) {
  const bool editing = v.overlay_text_input && v.overlay_text_for == index;
  const std::string shown = editing ? *v.overlay_text_input : layer.view().text;
  const bool placeholder = shown.empty() && !editing;
  return gui::div()
      .flex_col()
      .gap(8)
      .child(controls::section_title(manager::t("overlay-mode-text"), theme))
      .child(gui::div()
                 .id("ov-text")
                 .h(28)
                 .px(8)
                 .rounded(6)
                 .flex()
                 .items_center()
                 .border(1)
                 .border_color(editing ? theme.accent : theme.border)
                 .bg(theme.control_bg)
                 .cursor(gui::CursorStyle::IBeam)
                 .child(gui::text(placeholder ? manager::t("editor-annotate-text-placeholder") : shown + (editing ? "|" : ""))
                            .id("ov-text-value")
                            .text_size(12)
                            .text_color(placeholder ? theme.text_tertiary : theme.text))
                 .on_click(cx.listener<gui::ClickEvent>([index](EditorView& view, const gui::ClickEvent& e, gui::Window& w,
                                                                Cx& c) {
                   open_overlay_text(view, index);
                   if (e.down.click_count >= 2) view.select_all_text();
                   w.focus(view.focus_handle);
                   c.notify();
                 })));
}

gui::Element arrow_flip(std::size_t index, const EditorTheme& theme, Cx& cx) {
  return controls::action_button("ov-arrow-flip", manager::t("editor-arrow-flip"), false, theme,
                                 controls::change(cx, [index](EditorView& v, Cx&) {
                                   if (index < v.project->edit.overlays.size())
                                     v.project->edit.overlays.edit(index).active().flip_arrow();
                                 }));
}

}  // namespace

std::size_t previous_overlay(std::size_t index) { return index == 0 ? 0 : index - 1; }
std::size_t next_overlay(std::size_t index, std::size_t count) {
  return count == 0 ? 0 : std::min(index + 1, count - 1);
}

std::vector<std::string_view> overlay_sections(const overlay::OverlaySegment& seg) {
  const OverlayMode m = seg.mode;
  std::vector<std::string_view> out;
  if (is_mask_kind(m)) out.push_back("ov-cover");
  if (m != OverlayMode::arrow && m != OverlayMode::text && m != OverlayMode::step) out.push_back("ov-shape-dd");
  if (m != OverlayMode::mosaic && m != OverlayMode::blur) out.push_back("cc-overlay");
  if (m == OverlayMode::step) out.push_back("ov-step");
  if (m == OverlayMode::text) out.push_back("ov-text");
  if (m == OverlayMode::arrow || m == OverlayMode::outline) out.push_back("ov-stroke-dd");
  if (m == OverlayMode::arrow) out.push_back("ov-arrow-dd");
  for (const OverlaySlider& row : kOverlaySliders)
    if (overlay_has_slider(row, seg)) out.push_back(row.id);
  return out;
}

void open_overlay_text(EditorView& v, std::size_t index) {
  if (v.overlay_text_input && v.overlay_text_for == index) return;
  v.end_pending_text_edits();
  const bool valid = v.project && index < v.project->edit.overlays.size();
  v.overlay_text_input = valid ? v.project->edit.overlays[index].active().view().text : std::string();
  v.overlay_text_for = index;
  v.place_caret_in_new_edit(base::utf8_char_count(*v.overlay_text_input));
}

gui::Element render_overlay_inspector(EditorView& v, std::size_t index, const EditorTheme& theme, Cx& cx) {
  gui::Element column = gui::div().id("overlay-inspector").flex_col().gap(8).w_full();
  if (!v.project || index >= v.project->edit.overlays.size()) return column;
  const overlay::OverlaySegment seg = v.project->edit.overlays[index];
  const overlay::OverlayLayer& layer = seg.active();
  const std::vector<std::string_view> sections = overlay_sections(seg);
  const auto has = [&](std::string_view id) { return std::find(sections.begin(), sections.end(), id) != sections.end(); };

  // Each section keeps its height: the inspector scrolls instead of squeezing them.
  const auto put = [&](gui::Element e) { column.child(std::move(e).flex_none()); };
  if (has("ov-cover")) put(cover_style(index, seg, theme, cx));
  put(header(index, seg, v.project->edit.overlays.size(), theme, cx));
  put(controls::render_stepper_row(v, manager::t("common-start"), seg.start_ms, FieldId::OverlayStart, theme, cx));
  put(controls::render_stepper_row(v, manager::t("common-end"), seg.end_ms, FieldId::OverlayEnd, theme, cx));
  if (has("ov-shape-dd"))
    put(gui::div().flex_col().gap(8).child(controls::section_title(manager::t("common-shape"), theme)).child(
        overlay_shape_dropdown(v, index, layer, theme, cx)));
  if (has("cc-overlay"))
    put(gui::div().id("cc-overlay").flex_col().gap(8).child(controls::section_title(color_caption(seg.mode), theme)).child(
        controls::render_color_swatches(v, ColorTarget::SelectedOverlay, theme, cx)));
  if (has("ov-step")) put(step_section(index, layer, theme, cx));
  if (has("ov-text")) put(text_section(v, index, layer, theme, cx));
  if (has("ov-stroke-dd"))
    put(gui::div().flex_col().gap(8).child(controls::section_title(manager::t("editor-line-style"), theme)).child(
        overlay_line_style_dropdown(v, index, layer, theme, cx)));
  if (has("ov-arrow-dd"))
    put(gui::div()
                     .flex_col()
                     .gap(8)
                     .child(controls::section_title(manager::t("editor-arrow-head"), theme))
                     .child(overlay_arrow_head_dropdown(v, index, layer, theme, cx))
                     .child(arrow_flip(index, theme, cx)));
  for (gui::Element& row : overlay_slider_rows(v, index, seg, theme, cx)) put(std::move(row));
  put(controls::action_button(
      "ov-delete", manager::t("editor-delete-segment"), false, theme,
      cx.listener<gui::ClickEvent>([index](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        view.begin_delete_confirm(index, true);
        c.notify();
      })));
  return column;
}

}  // namespace pivra::editor
