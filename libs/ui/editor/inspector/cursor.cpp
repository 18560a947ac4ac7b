// The Cursor tab: whether the recorded pointer is drawn, its shape (six
// tiles), its size, its colour (seven swatches and the desktop's colour
// chooser), its smoothing and the zoom of a click. The size and the click
// zoom are one-line sliders whose value boxes take typed numbers; the
// keyboard's nudges of the same two fields live in nudges.cpp.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/commands/command.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/inspector/values.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace cursor_values {

namespace {
float clampf(float x, float lo, float hi) { return std::isfinite(x) ? std::clamp(x, lo, hi) : lo; }

bool same_text(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}
}  // namespace

float size_fraction(float scale) { return float(project::edit_range::kCursorSliderScale.fraction(scale)); }
float scale_at(float f) { return float(factor_at(project::edit_range::kCursorSliderScale, f)); }
float typed_scale(double typed, float held) {
  return float(project::edit_range::kCursorSliderScale.fit(typed, held));
}
std::string size_text(float scale) {
  constexpr project::NumberRange range = project::edit_range::kCursorScale;
  return factor_text(range.fit(scale, range.min));
}
float click_zoom_at(float f) {
  constexpr project::NumberRange range = project::edit_range::kCursorClickZoom;
  return float(range.at_fraction(std::round(100.0f * clampf(f, 0, 1)) / 100.0f));
}
std::string click_zoom_text(float click_zoom) {
  return fmt::format("{}%", static_cast<int>(std::nearbyint(clampf(click_zoom, 0, 1) * 100.0f)));
}

Mark swatch_mark(std::string_view colour, std::size_t swatch, bool focused) {
  if (focused) return Mark::Focus;
  if (swatch >= kPalette.size() || !same_text(colour, kPalette[swatch])) return Mark::Plain;
  // A contrast ring: dark on the light swatches, white on the others.
  std::string_view hex = kPalette[swatch];
  while (hex.starts_with('#')) hex.remove_prefix(1);
  unsigned v = 0;
  if (hex.size() != 6 || std::sscanf(std::string(hex).c_str(), "%6x", &v) != 1) return Mark::White;
  const float l = 0.299f * float((v >> 16) & 0xFF) + 0.587f * float((v >> 8) & 0xFF) + 0.114f * float(v & 0xFF);
  return l > 186.0f ? Mark::Dark : Mark::White;
}

Mark custom_mark(std::string_view colour, bool focused) {
  if (focused) return Mark::Focus;
  const bool listed = colour.size() == 7 && colour.front() == '#' &&
                      std::any_of(kPalette.begin(), kPalette.end(), [&](const char* c) { return same_text(colour, c); });
  return listed ? Mark::Plain : Mark::White;
}

}  // namespace cursor_values

namespace {

using cursor_values::Mark;
using CK = project::CursorKind;
using toolkit::Icon;

constexpr gui::Rgba kWhite{1, 1, 1, 1};
constexpr gui::Rgba kDarkMark{28 / 255.0f, 28 / 255.0f, 30 / 255.0f, 1};
constexpr gui::Rgba kTransparent{0, 0, 0, 0};
constexpr std::array<const char*, 6> kStripes = {"#FF3B30", "#FFCC00", "#34C759", "#00C7BE", "#007AFF", "#AF52DE"};

gui::Rgba mark_colour(Mark m, const EditorTheme& theme) {
  switch (m) {
    case Mark::Focus: return theme.accent;
    case Mark::Dark: return kDarkMark;
    case Mark::White: return kWhite;
    case Mark::Plain: break;
  }
  return theme.border;
}

// A switch of the tab: the "cursor_set" command with the flipped value.
gui::Element switch_row(EditorView& v, const char* label, const char* id, const char* key, bool on, std::uint8_t toggle,
                        const EditorTheme& theme, Cx& cx) {
  return controls::switch_row(v, manager::t(label), id, on, toggle,
                              [key = std::string(key), on](EditorView& view, Cx&) {
                                command::Command command = command::Command::cursor_set();
                                command.set(key, json::Value(!on));
                                view.run_command(command);
                              },
                              theme, cx);
}

// A one-line slider: a focusable frame holding the label, the track and a
// value box that takes typed text.
struct LineSlider {
  const char* label;
  const char* track;
  FieldId field;
  float fraction;
  std::string value_text;
  std::function<void(EditorView&, float)> set;
};
gui::Element line_slider(EditorView& v, const LineSlider& s, const EditorTheme& theme, Cx& cx) {
  const bool typing = v.inline_edit && v.inline_edit->field == s.field;
  const bool focused = !typing && controls::has_focus(v, InspectorFocus{InspectorFocus::Field{s.field}});
  const std::string track(s.track);
  gui::Element box = controls::value_box(v, {track + "-in", track + "-in-text", s.field, s.value_text}, theme, cx);
  return gui::div()
      .id(track + "-row")
      .children(controls::focus_mark(focused))
      .flex_row()
      .w_full()
      .items_center()
      .gap(10)
      .rounded(8)
      .py(2)
      .px(4)
      .border(2)
      .border_color(focused ? theme.accent : kTransparent)
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([field = s.field](EditorView& view, const gui::MouseDownEvent&,
                                                                         gui::Window&, Cx& c) {
                       view.set_inspector_focus(InspectorFocus{InspectorFocus::Field{field}});
                       c.notify();
                     }))
      .child(gui::text(manager::t(s.label)).flex_none().w(92).text_size(12).text_color(theme.text))
      .child(gui::div().flex_1().min_w(0).child(controls::slider_track(track, s.fraction, s.set, theme, cx, s.field)))
      .child(std::move(box));
}

gui::Element colour_block(EditorView& v, const std::string& colour, const EditorTheme& theme, Cx& cx) {
  using F = InspectorFocus;
  constexpr ColorTarget target = ColorTarget::CursorColor;
  gui::Element row = gui::div().flex_row().items_center().gap(8);
  for (std::size_t i = 0; i < cursor_values::kPalette.size(); ++i) {
    const std::string swatch = cursor_values::kPalette[i];
    const Mark mark = cursor_values::swatch_mark(colour, i, controls::has_focus(v, F{F::Swatch{i, target}}));
    row.child(gui::div()
                  .id(fmt::format("cc-cursor-{}", i))
                  .children(controls::focus_mark(controls::has_focus(v, F{F::Swatch{i, target}})))
                  .flex_none()
                  .size(22)
                  .rounded_full()
                  .bg(parse_hex_rgba(swatch))
                  .border(2)
                  .border_color(mark_colour(mark, theme))
                  .cursor(gui::CursorStyle::PointingHand)
                  .on_click(cx.listener<gui::ClickEvent>([i, swatch](EditorView& view, const gui::ClickEvent&,
                                                                      gui::Window&, Cx& c) {
                    view.set_inspector_focus(F{F::Swatch{i, target}});
                    view.hex_color_input.reset();
                    view.set_color_panel_target(std::nullopt);  // an open chooser no longer writes anywhere
                    view.set_target_color(target, swatch);
                    c.notify();
                  })));
  }
  gui::Element stripes = gui::div().flex_row().size_full();
  for (const char* s : kStripes) stripes.child(gui::div().flex_1().h_full().bg(parse_hex_rgba(s)));
  const Mark wheel = cursor_values::custom_mark(colour, controls::has_focus(v, F{F::PanelButton{target}}));
  row.child(gui::div()
                .id("cc-cursor-wheel")
                .children(controls::focus_mark(controls::has_focus(v, F{F::PanelButton{target}})))
                .flex_none()
                .size(26)
                .rounded_full()
                .border(2)
                .border_color(mark_colour(wheel, theme))
                .overflow_hidden()
                .cursor(gui::CursorStyle::PointingHand)
                .tooltip(toolkit::widgets::message_tip("editor-custom-color", theme.tip_colors()))
                .child(std::move(stripes))
                .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window& w, Cx& c) {
                  view.set_inspector_focus(F{F::PanelButton{target}});
                  w.focus(view.focus_handle);
                  view.open_color_panel(target, c);
                  c.notify();
                })));
  return gui::div()
      .flex_col()
      .gap(10)
      .child(gui::text(manager::t("common-color")).text_size(12).text_color(theme.text))
      .child(std::move(row));
}

// The section headings of the tab: the caption, then a rule to the row's end.
gui::Element heading(const char* id, const EditorTheme& theme) {
  return gui::div()
      .flex_row()
      .w_full()
      .items_center()
      .gap(10)
      .child(gui::text(manager::t(id)).flex_none().text_size(11).font_weight(500).text_color(theme.text_tertiary))
      .child(gui::div().flex_1().h(1).bg(theme.border));
}

}  // namespace

const std::array<CursorOption, 6> kCursorOptions = {{
    {CK::arrow, "ck-Arrow", "arrow", Icon::CursorFill, "editor-cursor-arrow"},
    {CK::i_beam, "ck-IBeam", "ibeam", Icon::CursorText, "editor-cursor-text"},
    {CK::hand, "ck-Hand", "hand", Icon::HandPointing, "editor-cursor-hand"},
    {CK::open_hand, "ck-OpenHand", "open_hand", Icon::Hand, "editor-cursor-open-hand"},
    {CK::closed_hand, "ck-ClosedHand", "closed_hand", Icon::HandGrabbing, "editor-cursor-closed-hand"},
    {CK::crosshair, "ck-Crosshair", "crosshair", Icon::Crosshair, "editor-cursor-cross"},
}};

project::CursorKind tile_kind(project::CursorKind stored) { return stored == CK::system ? CK::arrow : stored; }

gui::Element render_cursor_tiles(const EditorView& v, std::span<const CursorOption> options, project::CursorKind current,
                                 const EditorTheme& theme, Cx& cx) {
  gui::Element row = gui::div().flex_row().w_full().gap(8);
  for (const CursorOption& o : options) {
    const std::string id(o.id);
    const bool selected = o.kind == current;
    const bool focused = controls::has_focus(v, InspectorFocus{InspectorFocus::Chip{id}});
    row.child(gui::div()
                  .id(id)
                  .flex_1()
                  .min_w(0)
                  .h(64)
                  .rounded(8)
                  .border(2)
                  .border_color(controls::choice_border(theme, selected, focused))
                  .bg(selected ? theme.accent_tint : theme.control_bg)
                  .flex_col()
                  .items_center()
                  .justify_center()
                  .gap(6)
                  .cursor(gui::CursorStyle::PointingHand)
                  .child(toolkit::icon(o.icon, theme.text, 22))
                  .child(gui::text(manager::t(o.label))
                             .whitespace_nowrap()
                             .text_size(10)
                             .text_color(selected ? theme.text : theme.text_secondary))
                  .on_click(cx.listener<gui::ClickEvent>([id, kind = std::string(o.command)](
                                                             EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                    view.set_inspector_focus(InspectorFocus{InspectorFocus::Chip{id}});
                    command::Command command = command::Command::cursor_set();
                    command.set("kind", json::Value(kind));
                    view.run_command(command);
                    c.notify();
                  })));
  }
  return row;
}

gui::Element render_cursor_inspector(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  // Values outside the controls' ranges (the default scale 4 among them)
  // show clamped; the stored value stays until the control is used.
  const project::CursorStyle c = v.project ? v.project->edit.cursor : project::CursorStyle{};
  const project::CursorKind shown = tile_kind(c.kind);
  const std::span<const CursorOption> options(kCursorOptions);

  const LineSlider size{"common-size", "cur-scale", FieldId::CursorSize, cursor_values::size_fraction(c.scale),
                        cursor_values::size_text(c.scale),
                        [](EditorView& view, float f) { view.project->edit.cursor.scale = cursor_values::scale_at(f); }};
  const LineSlider zoom{"editor-cursor-click-zoom", "cur-click-zoom", FieldId::ClickZoom,
                        float(project::edit_range::kCursorClickZoom.fraction(c.click_zoom)),
                        cursor_values::click_zoom_text(c.click_zoom), [](EditorView& view, float f) {
                          auto& cur = view.project->edit.cursor;
                          cur.click_zoom = cursor_values::click_zoom_at(f);
                          cur.click_ripple = cur.click_zoom > 0.005f;
                        }};

  return gui::div()
      .id("cursor-inspector")
      .flex_col()
      .w_full()
      .gap(14)
      .child(switch_row(v, "common-show-cursor", "cur-vis", "visible", c.visible, 1, theme, cx))
      .child(gui::div()
                 .flex_col()
                 .w_full()
                 .gap(8)
                 .child(render_cursor_tiles(v, options.subspan(0, 3), shown, theme, cx))
                 .child(render_cursor_tiles(v, options.subspan(3, 3), shown, theme, cx)))
      .child(line_slider(v, size, theme, cx))
      .child(colour_block(v, c.color, theme, cx))
      .child(heading("editor-cursor-motion", theme))
      .child(switch_row(v, "editor-cursor-smoothing", "cur-sm", "smooth", c.smooth, 2, theme, cx))
      .child(heading("editor-cursor-clicks", theme))
      .child(line_slider(v, zoom, theme, cx));
}

}  // namespace pivra::editor
