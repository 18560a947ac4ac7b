// The inspector's row kinds (see controls.h).

#include "ui/editor/inspector/controls.h"

#include <algorithm>
#include <cmath>

#include "gui/window.h"
#include "ui/editor/scroll_reveal.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor::controls {

namespace {

constexpr gui::Rgba kTransparent{0, 0, 0, 0};
constexpr gui::Rgba kWhite{1, 1, 1, 1};
constexpr float kTrackHeight = 18, kFillTop = 6, kFillHeight = 6, kKnob = 14, kKnobTop = 2;

}  // namespace

gui::Element value_box(const EditorView& v, const ValueBox& box, const EditorTheme& theme, Cx& cx) {
  const bool typing = v.inline_edit && v.inline_edit->field == box.field;
  gui::Element text = toolkit::textinput::input_line(typing ? v.inline_edit->text : box.shown, typing,
                                                     std::size_t(v.text_selection.end),
                                                     std::size_t(v.text_selection.start), theme.tip_colors())
                          .id(box.text_id)
                          .text_size(box.text_size)
                          .text_color(theme.text);
  if (box.mono) text.font_family("SF Mono");
  return gui::div()
      .id(box.id)
      .flex_none()
      .w(box.width)
      .h(26)
      .rounded(6)
      .border(1)
      .border_color(typing ? theme.accent : theme.border)
      .bg(theme.control_bg)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::IBeam)
      .child(std::move(text))
      .on_click(field_click(cx, box.field));
}

gui::Element icon_cell(std::string id, toolkit::Icon icon, std::string tip, const EditorTheme& theme) {
  return gui::div()
      .id(std::move(id))
      .flex_none()
      .size(22)
      .flex()
      .items_center()
      .justify_center()
      .tooltip(toolkit::widgets::text_tip(std::move(tip), theme.tip_colors()))
      .child(toolkit::icon(icon, theme.text_tertiary, 14));
}

gui::Element step_button(std::string id, const char* glyph, const EditorTheme& theme,
                         gui::Listener<gui::ClickEvent> click) {
  return square_hover_button(std::move(id), 20, theme.hover_bg)
      .flex_none()
      .bg(theme.control_bg)
      .child(gui::text(glyph).text_size(12).text_color(theme.text))
      .on_click(std::move(click));
}

gui::Element square_hover_button(std::string id, float size, gui::Rgba hover) {
  return gui::div()
      .id(std::move(id))
      .size(size)
      .rounded(6)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .hover([hover](gui::StyleRefinement& s) { s.bg(hover); });
}

gui::Listener<gui::ClickEvent> change(Cx& cx, Write write, std::optional<InspectorFocus> focus) {
  return cx.listener<gui::ClickEvent>(
      [write = std::move(write), focus = std::move(focus)](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
        if (v.project && write) write(v, c);
        if (focus) v.set_inspector_focus(*focus);
        v.save_edit();
        c.notify();
      });
}

gui::Rgba focus_color(const EditorTheme& theme, bool shows_accent) { return shows_accent ? theme.text : theme.accent; }

gui::Rgba choice_border(const EditorTheme& theme, bool chosen, bool focused) {
  return focused ? focus_color(theme, chosen) : chosen ? theme.accent : theme.border;
}

std::vector<gui::Element> focus_mark(bool focused) {
  std::vector<gui::Element> out;
  if (focused) out.push_back(gui::div().id(std::string(kFocusedId)).absolute().inset(0));
  return out;
}

namespace {
// Marks the focused control for reveal_focused; a text has no children, and its row shows it.
gui::Element&& mark_focused(gui::Element&& e, bool focused) {
  if (e.node().kind == gui::NodeKind::Div) e.children(focus_mark(focused));
  return std::move(e);
}
}  // namespace

gui::Element&& focus_border(gui::Element&& e, bool focused, const EditorTheme& theme, bool shows_accent) {
  return mark_focused(std::move(e).border(2).border_color(focused ? focus_color(theme, shows_accent) : kTransparent),
                      focused);
}

gui::Element reveal_in_inspector(gui::ScrollHandle scroll, RevealSpan span) {
  return gui::canvas([](gui::Bounds, gui::CanvasPainter&) {},
                     [scroll, span = std::move(span)](gui::Bounds, gui::Window& w, gui::App&) mutable {
                       const gui::Node* body = w.tree().find("inspector-body");
                       const auto shown = body ? span(w) : std::nullopt;
                       if (!shown) return;
                       const float by = reveal_shift(shown->first, shown->second, body->bounds.top(),
                                                     body->bounds.bottom(), 8);
                       if (by == 0) return;
                       scroll.set_offset({scroll.offset().x, std::max(scroll.offset().y + by, 0.0f)});
                       w.refresh();
                     })
      .absolute()
      .w(0)
      .h(0);
}

gui::Element reveal_focused(gui::ScrollHandle scroll) {
  return reveal_in_inspector(std::move(scroll), [](const gui::Window& w) -> std::optional<std::pair<float, float>> {
    const gui::Node* mark = w.tree().find(kFocusedId);
    if (!mark) return std::nullopt;
    return std::pair{mark->bounds.top(), mark->bounds.bottom()};
  });
}

gui::Element&& focus_ring(gui::Element&& e, bool focused, const EditorTheme& theme) {
  if (focused) std::move(e).shadow({theme.accent, {}, 0, 4}).shadow({theme.panel_bg, {}, 0, 2});
  return mark_focused(std::move(e), focused);
}

gui::Element focusable_row(gui::Element row, const InspectorFocus& focus, bool focused, const EditorTheme& theme, Cx& cx) {
  row.on_mouse_down(gui::MouseButton::Left,
                    cx.listener<gui::MouseDownEvent>(
                        [focus](EditorView& view, const gui::MouseDownEvent&, gui::Window&, Cx& c) {
                          view.set_inspector_focus(focus);
                          c.notify();
                        }));
  return focus_border(std::move(row), focused, theme);
}

bool has_focus(const EditorView& v, const InspectorFocus& target) {
  return v.inspector_focus() && *v.inspector_focus() == target;
}

gui::Element section_title(std::string text, const EditorTheme& theme) {
  return gui::text(std::move(text)).text_size(11).text_color(theme.text_tertiary);
}

gui::Element hint(std::string text, const EditorTheme& theme) {
  return gui::text(std::move(text)).whitespace_normal().text_size(11).text_color(theme.text_tertiary);
}

gui::Element section_divider(std::string caption, const EditorTheme& theme) {
  return gui::div()
      .flex_col()
      .w_full()
      .gap(10)
      .child(gui::div().w_full().h(1).flex_none().bg(theme.border))
      .child(gui::text(std::move(caption)).text_size(11).font_weight(500).text_color(theme.text_tertiary));
}

gui::Element notice_block(std::string text, std::vector<gui::Element> lines, const EditorTheme& theme) {
  gui::Element block = gui::div().flex_col().gap(8).child(
      gui::text(std::move(text)).whitespace_normal().text_size(12).text_color(theme.text_tertiary));
  for (auto& line : lines) block.child(std::move(line));
  return block;
}

float track_fraction(float pointer_x, gui::Bounds track) {
  const float t = (pointer_x - track.left()) / std::max(track.size.width, 1.0f);
  return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
}

float fill_width(float fraction, float width) {
  return (std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f) * width;
}

gui::Element slider_row(const EditorView& v, const Slider& s, const EditorTheme& theme, Cx& cx) {
  using Part = InspectorFocus::Part;
  // Outside the part's box, so that the row keeps its place as the focus moves.
  const auto ringed = [&](gui::Element e, Part part) {
    return focus_ring(std::move(e), has_focus(v, InspectorFocus{InspectorFocus::SliderPart{part, s.slider}}), theme);
  };
  // The steps start from the fraction shown, so two clicks before a redraw
  // land on the same value.
  const float shown = std::isfinite(s.fraction) ? std::clamp(s.fraction, 0.0f, 1.0f) : 0.0f;
  const auto step = [&](int direction) {
    return change(cx, [set = s.set_fraction, t = std::clamp(shown + direction * s.step, 0.0f, 1.0f)](
                          EditorView& v, Cx&) { set(v, t); });
  };
  const auto steps = [&](float gap) {
    return gui::div()
        .flex_none()
        .flex_row()
        .items_center()
        .gap(gap)
        .child(ringed(step_button(s.id + "-minus", "\u2212", theme, step(-1)), Part::Minus))
        .child(ringed(gui::div().flex_none().rounded(4).child(gui::text(s.value_text)
                                                                 .id(s.id + "-value")
                                                                 .flex_none()
                                                                 .min_w(36)
                                                                 .text_size(11)
                                                                 .font_family("SF Mono")
                                                                 .text_color(theme.text)),
                      Part::Value))
        .child(ringed(step_button(s.id + "-plus", "+", theme, step(+1)), Part::Plus));
  };
  if (s.icon) {
    return gui::div()
        .id(s.id + "-row")
        .flex_none()
        .flex_row()
        .w_full()
        .items_center()
        .gap(8)
        .child(icon_cell(s.id + "-ico", *s.icon, s.label, theme))
        .child(gui::div().flex_1().min_w(0).child(slider_track(s.id, s.fraction, s.set_fraction, theme, cx)))
        .child(steps(4));
  }
  gui::Element header =
      gui::div()
          .flex_row()
          .w_full()
          .items_center()
          .justify_between()
          .child(gui::text(s.label).id(s.id + "-label").whitespace_nowrap().text_size(11).text_color(theme.text_tertiary))
          .child(steps(6));

  return gui::div()
      .id(s.id + "-row")
      .flex_none()
      .flex_col()
      .w_full()
      .gap(8)
      .child(std::move(header))
      .child(slider_track(s.id, s.fraction, s.set_fraction, theme, cx));
}

gui::Element slider_track(const std::string& id, float fraction, std::function<void(EditorView&, float t)> set_fraction,
                          const EditorTheme& theme, Cx& cx, std::optional<FieldId> typed, bool save) {
  // Fill and knob are placed in fractions of the track: the knob's left
  // edge at the value with a -7 px margin, so its centre sits on the value.
  const float pct = (std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f) * 100;
  gui::Element track = gui::div()
                           .id(id)
                           .relative()
                           .flex_none()
                           .w_full()
                           .h(kTrackHeight)
                           .rounded_full()
                           .bg(theme.control_bg)
                           .cursor(gui::CursorStyle::PointingHand)
                           .child(gui::div()
                                      .id(id + "-fill")
                                      .absolute()
                                      .top(kFillTop)
                                      .left(0)
                                      .h(kFillHeight)
                                      .w(gui::Length::percent(pct))
                                      .rounded_full()
                                      .bg(theme.accent))
                           .child(gui::div()
                                      .id(id + "-knob")
                                      .absolute()
                                      .top(kKnobTop)
                                      .left(gui::Length::percent(pct))
                                      .ml(-kKnob / 2)
                                      .size(kKnob)
                                      .rounded_full()
                                      .bg(kWhite)
                                      // A soft edge keeps the knob visible on a light rail.
                                      .shadow(gui::BoxShadow{{0, 0, 0, 0.35f}, {0, 1}, 3, 0}));
  track.on_drag<SliderDrag>(SliderDrag{id}, {});
  track.on_drag_move<SliderDrag>(
      [self = cx.weak_entity(), id, set = std::move(set_fraction), typed, save](const gui::DragMoveEvent<SliderDrag>& e,
                                                                              gui::Window&, gui::App& app) {
        if (e.payload.id != id) return;
        (void)self.update(app, [&](EditorView& v, Cx& c) {
          if (v.project) set(v, track_fraction(e.position.x, e.bounds));
          // Typing into the row's value is abandoned: the drag's value shows.
          if (typed && v.inline_edit && v.inline_edit->field == *typed) v.inline_edit.reset();
          if (save) v.save_edit();
          c.notify();
        });
      });
  return track;
}

gui::Element toggle_switch(std::string id, bool on, bool focused, const EditorTheme& theme,
                           gui::Listener<gui::ClickEvent> click) {
  gui::Element sw = gui::div()
                        .id(std::move(id))
                        .flex_none()
                        .flex_row()
                        .w(42)
                        .h(26)
                        .rounded_full()
                        .px(3)
                        .items_center()
                        .bg(on ? theme.accent : theme.divider)
                        .cursor(gui::CursorStyle::PointingHand)
                        .hover([](gui::StyleRefinement& s) { s.opacity(0.92f); })
                        .child(gui::div().size(20).rounded_full().bg(kWhite))
                        .on_click(std::move(click));
  if (on) sw.justify_end();
  else sw.justify_start();
  // The ring stands clear of the switch, on the panel: a border on the
  // switch itself hugs the white knob and cannot be told from a switch that is on.
  return focus_ring(std::move(sw), focused, theme);
}

gui::Element action_button(std::string id, std::string label, bool focused, const EditorTheme& theme,
                           gui::Listener<gui::ClickEvent> click) {
  return focus_border(gui::div()
                          .id(std::move(id))
                          .flex_none()
                          .flex_row()
                          .h(28)
                          .px(10)
                          .rounded(6)
                          .items_center()
                          .justify_center()
                          .bg(theme.control_bg)
                          .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                          .cursor(gui::CursorStyle::PointingHand)
                          .child(gui::text(std::move(label)).text_size(12).text_color(theme.text))
                          .on_click(std::move(click)),
                      focused, theme);
}

gui::Element chip(std::string id, std::string label, bool selected, bool focused, const EditorTheme& theme,
                  gui::Listener<gui::ClickEvent> click, ChipLook look) {
  return mark_focused(gui::div()
      .id(std::move(id))
      .flex_none()
      .flex_row()
      .h(look.height)
      .px(look.padding_x)
      .rounded(6)
      .items_center()
      .justify_center()
      .border(2)
      .border_color(choice_border(theme, selected, focused))
      .bg(selected ? theme.accent_tint : theme.control_bg)
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::text(std::move(label)).text_size(12).text_color(selected ? theme.text : theme.text_secondary))
      .on_click(std::move(click)), focused);
}

gui::Element emoji_palette(const EditorTheme& theme, Cx& cx,
                           std::function<void(EditorView&, const std::string&, Cx&)> pick) {
  gui::Element panel =
      gui::div().id("emoji-palette").flex_row().flex_wrap().rounded(10).p(6).gap(4).bg(theme.panel_bg);
  for (std::string_view e : kEmoji) {
    const std::string emoji(e);
    panel.child(square_hover_button("emoji-" + emoji, 28, theme.hover_bg)
                    .child(gui::text(emoji).text_size(16))
                    .on_click(cx.listener<gui::ClickEvent>(
                        [pick, emoji](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
                          if (pick) pick(v, emoji, c);
                          c.notify();
                        })));
  }
  return panel;
}

}  // namespace pivra::editor::controls
