// The Keyboard tab: whether the keystroke overlay shows, its list of timed
// labels (keystroke_list.cpp), the corner it sits in, which keys it shows,
// its font, size and hold time, and its text and background colours. Each
// control writes the project's keystroke style and saves; none takes an
// undo step of its own.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "model/project/font_stand_ins.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/keystrokes.h"
#include "ui/editor/pickers.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

using F = InspectorFocus;
using store::KeystrokePosition;

// The six corner tiles, two rows of three: a miniature of the frame with a
// block where the overlay sits.
struct CornerTile {
  KeystrokePosition corner;
  const char* id;
  const char* tip;
  float block_left;
  bool top;
};
constexpr CornerTile kCorners[] = {
    {KeystrokePosition::top_left, "ks-tl", "pip-top-left", 4, true},
    {KeystrokePosition::top_center, "ks-tc", "pip-top-center", 17.5f, true},
    {KeystrokePosition::top_right, "ks-tr", "pip-top-right", 31, true},
    {KeystrokePosition::bottom_left, "ks-bl", "pip-bottom-left", 4, false},
    {KeystrokePosition::bottom_center, "ks-bc", "pip-bottom-center", 17.5f, false},
    {KeystrokePosition::bottom_right, "ks-br", "pip-bottom-right", 31, false},
};

gui::Element corner_tile(const CornerTile& t, KeystrokePosition shown, const EditorTheme& theme, Cx& cx) {
  const bool selected = t.corner == shown;
  return gui::div()
      .id(t.id)
      .relative()
      .flex_none()
      .w(48)
      .h(32)
      .rounded(8)
      .border(1)
      .border_color(selected ? theme.accent : theme.border)
      .bg(selected ? theme.accent_tint : theme.control_bg)
      .hover([c = theme.text_tertiary](gui::StyleRefinement& s) { s.border_color(c); })
      .cursor(gui::CursorStyle::PointingHand)
      .tooltip(toolkit::widgets::text_tip(manager::t(t.tip), theme.tip_colors()))
      .child(gui::div()
                 .absolute()
                 .left(t.block_left)
                 .top(t.top ? 4 : 20)
                 .w(13)
                 .h(8)
                 .rounded(3)
                 .bg(selected ? theme.accent : theme.text_disabled))
      .on_click(cx.listener<gui::ClickEvent>([corner = t.corner](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
        keystrokes::set_corner(v, corner);
        c.notify();
      }));
}

gui::Element corner_grid(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const KeystrokePosition shown = keystrokes::shown_corner(v);
  gui::Element grid = gui::div().id("ks-corners").flex_col().gap(6);
  for (int r = 0; r < 2; ++r) {
    gui::Element line = gui::div().flex_row().gap(6);
    for (int c = 0; c < 3; ++c) line.child(corner_tile(kCorners[r * 3 + c], shown, theme, cx));
    grid.child(std::move(line));
  }
  // The grid is one stop of the keyboard: the arrows walk its corners.
  return controls::focus_border(std::move(grid).p(2).rounded(10), controls::has_focus(v, F{F::Placement{true}}), theme);
}

// A chip of the tab: the focus, then what Enter on it does (the view's chip dispatch).
gui::Element option_chip(EditorView& v, const char* id, std::string label, bool chosen, const EditorTheme& theme, Cx& cx) {
  return controls::chip(id, std::move(label), chosen, controls::has_focus(v, F{F::Chip{id}}), theme,
                        cx.listener<gui::ClickEvent>([id = std::string(id)](EditorView& view, const gui::ClickEvent&,
                                                                            gui::Window&, Cx& c) {
                          view.set_inspector_focus(InspectorFocus{F::Chip{id}});
                          view.activate_chip(id, c);
                          c.notify();
                        }));
}

// The family the overlay is drawn in: a name this desktop lacks shows its
// stand-in, which the list then marks.
std::string shown_font(const store::KeystrokeStyle& s) {
  return std::string(project::drawn_font(s.font.empty() ? store::KeystrokeStyle{}.font : s.font));
}

gui::Element font_menu(EditorView& v, const std::string& current, const EditorTheme& theme, Cx& cx) {
  const bool open = v.inspector_state->font_list_open;
  const bool focused = controls::has_focus(v, F{F::FontMenu{}});
  gui::Element trigger =
      gui::div()
          .id("ks-font")
          .children(controls::focus_mark(focused))
          .w_full()
          .h(32)
          .px(10)
          .rounded(8)
          .border(2)
          .border_color(open || focused ? theme.accent : theme.border)
          .bg(open || focused ? theme.accent_tint : theme.control_bg)
          .flex_row()
          .items_center()
          .justify_between()
          .cursor(gui::CursorStyle::PointingHand)
          .child(gui::text(current).font_family(current).whitespace_nowrap().text_size(12).text_color(theme.text))
          .child(toolkit::icon(toolkit::Icon::CaretDown, theme.text_tertiary, 12))
          .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            const bool was_open = view.inspector_state->font_list_open;
            view.clear_interaction();
            view.set_inspector_focus(InspectorFocus{F::FontMenu{}});
            view.inspector_state->font_list_open = !was_open;
            c.notify();
          }));
  gui::Element wrapper = gui::div().id("ks-font-box").relative().w_full().child(std::move(trigger));
  if (!open) return wrapper;

  const std::vector<std::string> names = system_font_names();
  v.inspector_state->system_font_count = std::uint32_t(names.size());
  gui::Element list = gui::div().id("ks-font-list").flex_col().w_full().max_h(228).overflow_y_scroll().gap(1);
  const std::string want = base::ascii_lower(current);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool chosen = base::ascii_lower(names[i]) == want;
    const bool row_focus = controls::has_focus(v, F{F::FontItem{i}});
    list.child(gui::div()
                   .id("ks-font-" + names[i])
                   .flex_none()
                   .h(28)
                   .px(8)
                   .rounded(8)
                   .border(2)
                   .border_color(row_focus ? theme.accent : gui::Rgba{0, 0, 0, 0})
                   .bg(chosen ? theme.accent_active_bg : theme.panel_bg)
                   .hover([c = theme.accent_tint](gui::StyleRefinement& s) { s.bg(c); })
                   .flex_row()
                   .items_center()
                   .cursor(gui::CursorStyle::PointingHand)
                   .child(gui::text(names[i]).whitespace_nowrap().text_size(12).text_color(theme.text))
                   .on_click(cx.listener<gui::ClickEvent>([i, name = names[i]](EditorView& view, const gui::ClickEvent&,
                                                                               gui::Window&, Cx& c) {
                     view.set_inspector_focus(InspectorFocus{F::FontItem{i}});
                     view.inspector_state->font_list_open = false;
                     if (view.project) view.project->edit.keystroke.font = name;
                     view.save_edit();
                     c.notify();
                   })));
  }
  gui::Element popup = gui::div()
                           .id("ks-font-menu")
                           .absolute()
                           .top(36)
                           .left(0)
                           .right(0)
                           .max_h(240)
                           .p(6)
                           .rounded(10)
                           .border(1)
                           .border_color(theme.border)
                           .bg(theme.panel_bg)
                           .shadow(gui::BoxShadow{{0, 0, 0, 0.28f}, {0, 6}, 16, 0})
                           .occlude()
                           .child(std::move(list));
  return std::move(wrapper).child(toolkit::widgets::fade_in_maybe_slide(std::move(popup), "ks-font-in", true).priority(40));
}

gui::Element section(std::string caption, gui::Element body, const EditorTheme& theme) {
  return gui::div().flex_col().w_full().gap(8).child(controls::section_title(std::move(caption), theme)).child(std::move(body));
}

}  // namespace

gui::Element render_keystroke_inspector(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  static const project::EditDecision kNoEdit;
  const store::KeystrokeStyle& k = (v.project ? v.project->edit : kNoEdit).keystroke;

  gui::Element show = controls::switch_row(
      v, manager::t("editor-keystroke-show"), "ks-vis", k.visible, 10,
      [](EditorView& view, Cx&) { view.project->edit.keystroke.visible = !view.project->edit.keystroke.visible; }, theme,
      cx);

  const auto near = [&](float size) { return std::isfinite(k.size) && std::abs(k.size - size) <= 0.02f; };
  gui::Element sizes = gui::div().flex_row().flex_wrap().gap(6);
  sizes.child(option_chip(v, "ks-s", "S", near(1.0f), theme, cx))
      .child(option_chip(v, "ks-m", "M", near(1.35f), theme, cx))
      .child(option_chip(v, "ks-l", "L", near(1.75f), theme, cx));
  gui::Element modes = gui::div().flex_row().flex_wrap().gap(6);
  modes.child(option_chip(v, "ks-show-shortcuts", manager::t("editor-keystroke-show-shortcuts"),
                          k.show == store::KeystrokeShow::shortcuts, theme, cx))
      .child(option_chip(v, "ks-show-all", manager::t("editor-keystroke-show-all"), k.show == store::KeystrokeShow::all,
                         theme, cx));

  const float hold = float(std::clamp<std::uint32_t>(k.hold_ms, 200, 2000));
  const controls::FieldSlider hold_row{"ks-hold", FieldId::KeystrokeHold, manager::t("editor-keystroke-hold"),
                                       fmt::format("{:.1f}s", hold / 1000), (hold - 200) / 1800,
                                       [](EditorView& view, float t) {
                                         view.project->edit.keystroke.hold_ms = std::uint32_t(std::round(t * 1800 + 200));
                                       }};

  gui::Element column = gui::div().id("ks-inspector").flex_col().w_full().gap(14).child(std::move(show));
  if (v.project) column.child(keystrokes::render_list(v, theme, cx));
  column.child(section(manager::t("editor-keystroke-position"), corner_grid(v, theme, cx), theme))
      .child(section(manager::t("editor-keystroke-show-mode"), std::move(modes), theme))
      .child(section(manager::t("editor-keystroke-font"), font_menu(v, shown_font(k), theme, cx), theme))
      .child(section(manager::t("common-font-size"), std::move(sizes), theme))
      .child(controls::field_slider_row(v, hold_row, theme, cx))
      .child(section(manager::t("editor-keystroke-text"),
                     controls::render_color_swatches(v, ColorTarget::KeystrokeColor, theme, cx), theme))
      .child(section(manager::t("editor-keystroke-bg"),
                     controls::render_color_swatches(v, ColorTarget::KeystrokeBg, theme, cx), theme));
  return column;
}

}  // namespace pivra::editor
