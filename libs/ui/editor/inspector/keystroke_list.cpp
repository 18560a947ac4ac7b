// The keystroke labels of the Keyboard tab: generated from the recording's
// key presses, each one shortcut with its own text, time and corner. A row
// selects its label and shows its start; its text is typed in place; its
// bin deletes it. A click on the text or the bin is theirs alone: it does
// not also select and seek as a click on the row does.

#include <algorithm>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/keystrokes.h"
#include "ui/services/value_texts.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"

namespace pivra::editor::keystrokes {

namespace {

bool valid(const EditorView& v, std::size_t index) { return v.project && index < v.project->edit.keystrokes.size(); }

gui::Element action_button(std::string id, std::string label, bool primary, const EditorTheme& theme,
                           gui::Listener<gui::ClickEvent> click) {
  gui::Element b = gui::div()
                       .id(std::move(id))
                       .flex_1()
                       .min_w(0)
                       .min_h(36)
                       .px(10)
                       .py(4)
                       .rounded(8)
                       .flex()
                       .items_center()
                       .justify_center()
                       .cursor(gui::CursorStyle::PointingHand)
                       .bg(primary ? theme.accent : theme.control_bg)
                       .hover([c = primary ? theme.accent_hover : theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                       .child(gui::text(std::move(label))
                                  .text_center()
                                  .text_size(13)
                                  .font_weight(primary ? 500 : 400)
                                  .text_color(primary ? theme.on_accent : theme.text))
                       .on_click(std::move(click));
  return b;
}

template <class F>
gui::Listener<gui::ClickEvent> on_click(Cx& cx, F act) {
  return cx.listener<gui::ClickEvent>([act](EditorView& v, const gui::ClickEvent& e, gui::Window& w, Cx& c) {
    act(v, e, w, c);
    c.notify();
  });
}

gui::Element row(EditorView& v, std::size_t i, const store::KeystrokeOverlay& o, const EditorTheme& theme, Cx& cx) {
  const bool selected = v.selected_keystroke == i;
  const bool typing = v.keystroke_text_input && v.keystroke_text_input->index == i;
  const std::string& text = typing ? v.keystroke_text_input->text : o.text;
  const std::size_t chars = base::utf8_char_count(text);
  gui::Element label =
      gui::div()
          .id(fmt::format("ks-ov-text-{}", i))
          .flex_1()
          .min_w(0)
          .cursor(gui::CursorStyle::IBeam)
          .child(toolkit::textinput::input_line(text, typing, std::min<std::size_t>(v.text_selection.end, chars),
                                                std::min<std::size_t>(v.text_selection.start, chars), theme.tip_colors())
                     .text_size(12)
                     .text_color(typing ? theme.accent : theme.text))
          .on_click(on_click(cx, [i](EditorView& view, const gui::ClickEvent& e, gui::Window& w, Cx&) {
            w.stop_propagation();
            begin_text_edit(view, i, e.down.click_count);
          }));
  gui::Element bin = controls::square_hover_button(fmt::format("ks-ov-del-{}", i), 20, theme.hover_bg)
                         .flex_none()
                         .rounded(4)
                         .child(toolkit::icon(toolkit::Icon::Trash, theme.text_tertiary, 12))
                         .on_click(on_click(cx, [i](EditorView& view, const gui::ClickEvent&, gui::Window& w, Cx&) {
                           w.stop_propagation();
                           remove(view, i);
                         }));
  gui::Element r = gui::div()
                       .id(fmt::format("ks-ov-{}", i))
                       .flex_row()
                       .flex_none()
                       .w_full()
                       .h(30)
                       .px(6)
                       .gap(8)
                       .items_center()
                       .rounded(6)
                       .cursor(gui::CursorStyle::PointingHand)
                       .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                       .child(gui::text(range_text(v.on_timeline(o.start_ms), v.on_timeline(o.end_ms)))
                                  .flex_none()
                                  .w(88)
                                  .whitespace_nowrap()
                                  .font_family("SF Mono")
                                  .text_size(10)
                                  .text_color(selected ? theme.text : theme.text_secondary))
                       .child(std::move(label))
                       .child(std::move(bin))
                       .on_click(on_click(cx, [i](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                         select_row(view, i, c);
                       }));
  if (selected) r.bg(theme.accent_active_bg);
  return r;
}

}  // namespace

std::string range_text(std::uint64_t start_ms, std::uint64_t end_ms) {
  return value_text::clock(start_ms) + "\u2013" + value_text::clock(end_ms);
}

void generate(EditorView& v) {
  if (!v.project) return;
  const store::KeystrokeStyle style = v.project->edit.keystroke;
  std::vector<store::KeystrokeOverlay> made = keystroke::collect_keystroke_overlays(*v.interactions, style);
  // The keys count on the session's clock, the labels on the edit's (from
  // its first frame): a key pressed before that frame has no label.
  const std::uint64_t epoch = v.project->edit.view.media_epoch_ms;
  for (store::KeystrokeOverlay& o : made) {
    o.start_ms = base::sub_sat(o.start_ms, epoch);
    o.end_ms = base::sub_sat(o.end_ms, epoch);
  }
  std::erase_if(made, [](const store::KeystrokeOverlay& o) { return o.start_ms >= o.end_ms; });
  for (std::size_t i = 0; i < made.size(); ++i) made[i].id = i + 1;
  if (made.empty()) {
    // A take that logged no key at all (a Wayland desktop shares none, and
    // keys are not logged with capturing keystrokes off) says so, apart from
    // one whose keys make no shortcut.
    const bool logged_keys = std::ranges::any_of(*v.interactions, &store::CaptureEvent::is_key_press);
    v.show_toast_text(manager::t(logged_keys ? "editor-keystroke-none" : "editor-keystroke-no-keys"), false);
    return;
  }
  diag::log(fmt::format("op: keystrokes generated {}", made.size()));
  const std::size_t count = made.size();
  v.snapshot_for_undo();
  v.project->edit.keystrokes = std::move(made);
  v.project->edit.keystroke.visible = true;
  v.selected_keystroke = 0;
  v.keystroke_text_input.reset();
  v.save_edit();
  v.show_toast_text(manager::t_with_u64("editor-keystroke-generated", "count", count), false);
}

store::KeystrokePosition shown_corner(const EditorView& v) {
  if (!v.project) return store::KeystrokePosition::bottom_center;
  const auto& e = v.project->edit;
  if (v.selected_keystroke && *v.selected_keystroke < e.keystrokes.size()) return e.keystrokes[*v.selected_keystroke].position;
  return e.keystroke.position;
}

void set_corner(EditorView& v, store::KeystrokePosition corner) {
  if (!v.project) return;
  auto& e = v.project->edit;
  e.keystroke.position = corner;
  if (v.selected_keystroke && *v.selected_keystroke < e.keystrokes.size()) e.keystrokes.edit(*v.selected_keystroke).position = corner;
  v.save_edit();
}

void apply_corner_to_all(EditorView& v) {
  if (!v.project || v.project->edit.keystrokes.empty()) return;
  const store::KeystrokePosition corner = shown_corner(v);
  v.snapshot_for_undo();
  auto& e = v.project->edit;
  for (auto& o : e.keystrokes.edit()) o.position = corner;
  e.keystroke.position = corner;
  v.save_edit();
  v.show_toast_text(manager::t("editor-keystroke-applied-all"), false);
}

void select_row(EditorView& v, std::size_t index, Cx& cx) {
  if (!valid(v, index)) return;
  v.selected_keystroke = index;
  v.selected_zoom.reset();
  v.selected_overlay.reset();
  v.selected_overlays.clear();
  v.selected_marker.reset();
  v.selected_cue.reset();
  v.inspector_tab = InspectorTab::Shortcut;
  v.playing = false;
  v.play_started_at.reset();
  v.playhead_ms = std::min(v.duration_ms, v.project->edit.keystrokes[index].start_ms);
  v.start_preview(false, cx);
}

void begin_text_edit(EditorView& v, std::size_t index, std::uint32_t click_count) {
  v.selected_keystroke = index;
  const bool open_here = v.keystroke_text_input && v.keystroke_text_input->index == index;
  if (open_here) {
    v.keep_text_selection = false;
  } else if (valid(v, index)) {
    v.end_pending_text_edits();
    std::string text = v.project->edit.keystrokes[index].text;
    const auto chars = std::uint64_t(base::utf8_char_count(text));
    v.keystroke_text_input = KeystrokeTextInput{index, std::move(text)};
    v.place_caret_in_new_edit(chars);
  }
  if (click_count >= 2 && v.keystroke_text_input) v.select_all_text();
}

void set_time(EditorView& v, FieldId field, std::uint64_t ms) {
  if (!v.selected_keystroke || !valid(v, *v.selected_keystroke)) return;
  constexpr std::uint64_t kShortest = 80;
  store::KeystrokeOverlay& o = v.project->edit.keystrokes.edit(*v.selected_keystroke);
  if (field == FieldId::KeystrokeStart) o.start_ms = std::min(ms, base::sub_sat(o.end_ms, kShortest));
  else if (field == FieldId::KeystrokeEnd) o.end_ms = std::max(ms, base::add_sat(o.start_ms, kShortest));
}

void remove(EditorView& v, std::size_t index) {
  if (!valid(v, index)) return;
  v.snapshot_for_undo();
  auto& list = v.project->edit.keystrokes;
  list.erase(list.begin() + std::ptrdiff_t(index));
  const auto follow = [index](std::optional<std::size_t>& at) {
    if (!at) return;
    if (*at == index) at.reset();
    else if (*at > index) --*at;
  };
  follow(v.selected_keystroke);
  if (v.keystroke_text_input) {
    std::optional<std::size_t> at = v.keystroke_text_input->index;
    follow(at);
    if (at) v.keystroke_text_input->index = *at;
    else v.keystroke_text_input.reset();
  }
  v.save_edit();
}

gui::Element render_list(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const std::vector<store::KeystrokeOverlay>& list = v.project->edit.keystrokes;
  // Side by side the inspector's width is short of a whole label: a label
  // goes on to a second line rather than being cut.
  gui::Element actions = gui::div().flex_row().w_full().gap(8).child(action_button(
      "ks-gen", manager::t(list.empty() ? "editor-keystroke-generate" : "editor-keystroke-regenerate"), true, theme,
      on_click(cx, [](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx&) { generate(view); })));
  if (!list.empty())
    actions.child(action_button("ks-apply-all", manager::t("editor-keystroke-apply-all"), false, theme,
                                on_click(cx, [](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx&) {
                                  apply_corner_to_all(view);
                                })));
  gui::Element column =
      gui::div()
          .id("ks-list-section")
          .flex_col()
          .w_full()
          .gap(8)
          .child(std::move(actions))
          .child(controls::hint(manager::t(list.empty() ? "editor-keystroke-hud-hint" : "editor-keystroke-list-hint"), theme));
  if (!list.empty()) {
    // Only the rows the inspector shows are built.
    column.child(gui::view_list(cx, "ks-list", list.size(), [theme](EditorView& view, std::size_t i, Cx& c) {
                   if (!view.project || i >= view.project->edit.keystrokes.size()) return gui::div();
                   return gui::div().pb(2).child(row(view, i, view.project->edit.keystrokes[i], theme, c));
                 }).w_full());
  }
  if (v.selected_keystroke && *v.selected_keystroke < list.size()) {
    const auto& o = list[*v.selected_keystroke];
    column.child(controls::render_stepper_row(v, manager::t("editor-keystroke-start"), o.start_ms, FieldId::KeystrokeStart, theme, cx))
        .child(controls::render_stepper_row(v, manager::t("editor-keystroke-end"), o.end_ms, FieldId::KeystrokeEnd, theme, cx));
  }
  return column;
}

}  // namespace pivra::editor::keystrokes
