// The step-marker sections of the tool properties: the marker style (shape
// menu and fill), the selected marker's number, the size of every marker,
// the numbering format and the start number, with their handlers.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/step_label.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

using overlay::StepNumberFormat;
using overlay::StepStyle;

constexpr std::array<std::pair<float, const char*>, 3> kSizes{{{0.044f, "shot-size-s"}, {0.06f, "shot-size-m"}, {0.084f, "shot-size-l"}}};
struct Format {
  StepNumberFormat format;
  const char* text;
  const char* name;
  const char* tip;
};
constexpr std::array<Format, 5> kFormats{{
    {StepNumberFormat::decimal, "1", "step-fmt-dec", "shot-step-format-decimal"},
    {StepNumberFormat::upper_alpha, "A", "step-fmt-ua", "shot-step-format-upper-alpha"},
    {StepNumberFormat::lower_alpha, "a", "step-fmt-la", "shot-step-format-lower-alpha"},
    {StepNumberFormat::upper_roman, "I", "step-fmt-ur", "shot-step-format-upper-roman"},
    {StepNumberFormat::lower_roman, "i", "step-fmt-lr", "shot-step-format-lower-roman"},
}};

bool square(StepStyle s) { return std::uint8_t(s) >= 2; }
bool outlined(StepStyle s) { return std::uint8_t(s) % 2 == 1; }

ShotLayer* selected(ShotAnnotateView& v) {
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size()) return nullptr;
  return &v.doc.layers_mut()[*v.selected_layer];
}

// A new style stored: remembered for new markers and, with a layer selected, that layer's (one undo step).
void store_step_style(ShotAnnotateView& v, StepStyle style, AnnotateContext& cx) {
  v.step_style = std::uint8_t(style);
  if (selected(v)) {
    v.push_undo();
    v.doc.checkpoint();
    selected(v)->layer.content_mut().step_style = style;
    v.compose_dirty = true;
  }
  cx.notify();
  v.remember_tool_prefs(cx);
}

void paint_step_glyph(gui::Bounds b, gui::Rgba colour, bool is_square, bool filled, gui::CanvasPainter& p) {
  const gui::Point c = b.center();
  gui::Path path;
  if (is_square) {
    path.move_to({c.x - 7, c.y - 7}).line_to({c.x + 7, c.y - 7}).line_to({c.x + 7, c.y + 7}).line_to({c.x - 7, c.y + 7}).close();
  } else {
    for (int i = 0; i < 32; ++i) {
      const float a = float(i) * 2 * 3.14159265f / 32;
      path.points.push_back({c.x + 8 * std::cos(a), c.y + 8 * std::sin(a)});
    }
    path.close();
  }
  if (filled) p.fill_path(path, colour);
  else p.stroke_path(path, gui::Stroke{1.8f, colour});
}

gui::Element step_glyph(bool is_square, bool filled, gui::Rgba colour, float w, float h) {
  return gui::canvas([=](gui::Bounds b, gui::CanvasPainter& p) { paint_step_glyph(b, colour, is_square, filled, p); })
      .paint_key(gui::paint_key_of(colour, is_square, filled), 4)
      .w(w)
      .h(h);
}

template <class Handler>
gui::Element clickable(gui::Element e, AnnotateContext& cx, Handler handler) {
  return toolkit::widgets::on_click_update(std::move(e), cx.weak_entity(), std::move(handler));
}

gui::Element small_button(std::string id, std::string text, bool selected, const ShotPanelColors& colors) {
  return text_chip(std::move(id), std::move(text), selected, colors, 24);
}

}  // namespace

StepStyle current_step_style(const ShotAnnotateView& v) {
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size())
    return v.doc.layers()[*v.selected_layer].layer.view().step_style;
  return StepStyle(std::min<std::uint8_t>(v.step_style, 3));
}

std::optional<std::size_t> step_size_chip(float size) {
  for (std::size_t i = 0; i < kSizes.size(); ++i)
    if (std::fabs(size - kSizes[i].first) < 0.006f) return i;
  return std::nullopt;
}

StepPanelContext step_panel_context(const ShotAnnotateView& v) {
  StepPanelContext c;
  c.format = v.doc.step_format;
  c.start_text = overlay::format_step_number(c.format, v.doc.step_start);
  c.style = current_step_style(v);
  c.layer_selected = v.selected_layer.has_value();
  if (c.layer_selected && *v.selected_layer < v.doc.layers().size()) {
    c.selected_kind = v.doc.layers()[*v.selected_layer].mode;
    c.size = v.doc.layers()[*v.selected_layer].layer.size;
  } else {
    c.size = v.step_size;
  }
  c.step_tool = v.tool == std::uint8_t(AnnotateTool::Step);
  return c;
}

void on_step_shape_pick(ShotAnnotateView& v, std::uint8_t shape, AnnotateContext& cx) {
  const StepStyle style = StepStyle(2 * std::min<std::uint8_t>(shape, 1) + (std::uint8_t(current_step_style(v)) & 1));
  store_step_style(v, style, cx);
  v.open_popover = std::uint8_t(OpenMenu::None);
}

void on_step_fill_toggle(ShotAnnotateView& v, AnnotateContext& cx) {
  store_step_style(v, StepStyle(std::uint8_t(current_step_style(v)) ^ 1), cx);
}

void on_step_number_dec(ShotAnnotateView& v, AnnotateContext& cx) { v.bump_step_label(-1, cx); }
void on_step_number_inc(ShotAnnotateView& v, AnnotateContext& cx) { v.bump_step_label(1, cx); }

void on_step_size_pick(ShotAnnotateView& v, float size, AnnotateContext& cx) {
  size = std::clamp(size, 0.02f, 0.2f);
  v.step_size = size;
  const bool any = std::ranges::any_of(v.doc.layers(), [](const ShotLayer& l) { return l.mode == OverlayMode::step; });
  if (any) {
    v.push_undo();
    v.doc.checkpoint();
    for (ShotLayer& l : v.doc.layers_mut())
      if (l.mode == OverlayMode::step) l.layer.size = size;
    v.compose_dirty = true;
  }
  cx.notify();
  v.remember_tool_prefs(cx);
}

void on_step_format_pick(ShotAnnotateView& v, StepNumberFormat format, AnnotateContext& cx) {
  if (format == v.doc.step_format) return;
  v.commit_step_label(cx);
  v.push_undo();
  v.doc.step_format = format;
  v.doc.renumber_steps();
  v.compose_dirty = true;
  cx.notify();
  v.remember_tool_prefs(cx);
}

namespace {

void step_start_by(ShotAnnotateView& v, int delta, AnnotateContext& cx) {
  const auto next = std::uint32_t(std::min(std::max(int(v.doc.step_start) + delta, 1), 99));
  if (next == v.doc.step_start) return;
  v.commit_step_label(cx);
  v.push_undo();
  v.doc.step_start = next;
  v.doc.renumber_steps();
  v.compose_dirty = true;
  cx.notify();
}

}  // namespace

void on_step_start_dec(ShotAnnotateView& v, AnnotateContext& cx) { step_start_by(v, -1, cx); }
void on_step_start_inc(ShotAnnotateView& v, AnnotateContext& cx) { step_start_by(v, 1, cx); }

void on_step_label_press(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  w.focus(v.focus_handle);
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size() ||
      v.doc.layers()[*v.selected_layer].mode != OverlayMode::step)
    return;
  const std::size_t marker = *v.selected_layer;
  if (v.step_label_edit && v.step_label_layer == marker) {
    v.input_caret_placed = false;
  } else {
    if (v.text_edit) v.commit_text_edit(cx);
    if (v.crop_size_edit) v.commit_crop_size_field(cx);
    v.commit_step_label(cx);
    if (v.number_field) v.commit_number_field(cx);
    v.preset_name_editing = false;
    v.preset_menu_open = false;
    const std::string label = v.selected_step_label();
    const std::size_t count = std::size_t(std::ranges::count_if(label, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    v.step_label_edit = label;
    v.step_label_layer = marker;
    if (v.input_caret_placed)
      v.field_selection = {std::min(v.field_selection.anchor, count), std::min(v.field_selection.caret, count)};
    else
      v.field_selection = {count, count};
    v.input_caret_placed = false;
  }
  if (e.click_count >= 2) {
    const std::string& label = *v.step_label_edit;
    const std::size_t count = std::size_t(std::ranges::count_if(label, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    v.field_selection = {0, count};
  }
  cx.notify();
}

gui::Element step_props_panel(gui::Element panel, ShotAnnotateView& v, const StepPanelContext& step,
                              const ShotPanelColors& colors, AnnotateContext& cx) {
  const bool is_step = step.selected_kind == OverlayMode::step;
  auto section = [&](const char* caption) { return gui::div().flex_col().gap(6).child(hint_label(manager::t(caption), colors)); };

  // 1. Marker style: the shape menu and the fill toggle.
  const bool open = v.open_popover == std::uint8_t(OpenMenu::StepStyle);
  std::vector<gui::Element> shapes;
  if (open)
    for (std::uint8_t shape : {0, 1}) {
      const bool current = (square(step.style) ? 1 : 0) == shape;
      const gui::Rgba hover = colors.chip_bg;
      auto item = gui::div()
                      .id(shape ? "shot-step-shape-Square" : "shot-step-shape-Circle")
                      .w(36)
                      .h(22)
                      .rounded(6)
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .cursor_pointer()
                      .bg(current ? colors.item_selected_bg : gui::transparent_black())
                      .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
                      .tooltip(shot_tip(manager::t(shape ? "shot-step-shape-square" : "shot-step-shape-circle"), colors))
                      .child(step_glyph(shape == 1, !outlined(step.style), colors.text, 28, 22));
      shapes.push_back(clickable(std::move(item), cx, [shape](ShotAnnotateView& view, AnnotateContext& c) {
        on_step_shape_pick(view, shape, c);
      }));
    }
  auto trigger = step_glyph(square(step.style), !outlined(step.style), colors.text, 28, 22);
  panel.child(section("shot-props-step-style")
                  .child(dropdown_field("shot-step-dd", open, std::uint8_t(OpenMenu::StepStyle), std::move(trigger),
                                        std::move(shapes), colors, cx))
                  .child(gui::div().flex_row().child(clickable(
                      text_chip("shot-step-fill", manager::t("shot-props-fill"), !outlined(step.style), colors), cx,
                      [](ShotAnnotateView& view, AnnotateContext& c) { on_step_fill_toggle(view, c); }))));

  // 2. The selected marker's number.
  if (is_step) {
    const bool editing = v.step_label_edit && v.step_label_layer == v.selected_layer;
    const std::string label = editing ? *v.step_label_edit : v.selected_step_label();
    const gui::Rgba hover = colors.chip_hover_bg;
    auto field = gui::div()
                     .id("shot-step-label")
                     .h(28)
                     .min_w(52)
                     .px(8)
                     .rounded(6)
                     .border(1)
                     .border_color(editing ? colors.accent : colors.border)
                     .bg(colors.chip_bg)
                     .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
                     .flex_row()
                     .items_center()
                     .cursor(gui::CursorStyle::IBeam)
                     .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>(on_step_label_press))
                     .child(input_text_box(label, editing, v.field_selection.anchor, v.field_selection.caret, colors));
    panel.child(section("shot-props-step-number")
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .gap(6)
                               .child(clickable(small_button("chip-step-num-dec", "\u2212", false, colors), cx,
                                                [](ShotAnnotateView& view, AnnotateContext& c) { on_step_number_dec(view, c); }))
                               .child(std::move(field))
                               .child(clickable(small_button("chip-step-num-inc", "+", false, colors), cx,
                                                [](ShotAnnotateView& view, AnnotateContext& c) { on_step_number_inc(view, c); }))));
  }

  // 3. The size of every marker.
  if (is_step || (!step.layer_selected && step.step_tool)) {
    const auto chosen = step_size_chip(step.size);
    auto row = gui::div().flex_row().gap(6);
    for (std::size_t i = 0; i < kSizes.size(); ++i)
      row.child(clickable(small_button(fmt::format("chip-{}", kSizes[i].second), manager::t(kSizes[i].second), chosen == i, colors),
                          cx, [size = kSizes[i].first](ShotAnnotateView& view, AnnotateContext& c) {
                            on_step_size_pick(view, size, c);
                          }));
    panel.child(section("shot-props-size").child(std::move(row)));
  }

  // 4. Numbering.
  auto formats = gui::div().flex_row().gap(6);
  for (const Format& f : kFormats)
    formats.child(clickable(small_button(fmt::format("chip-{}", f.name), f.text, f.format == step.format, colors)
                                .min_w(28)
                                .px(8)
                                .text_size(12)
                                .tooltip(shot_tip(manager::t(f.tip), colors)),
                            cx, [format = f.format](ShotAnnotateView& view, AnnotateContext& c) {
                              on_step_format_pick(view, format, c);
                            }));
  panel.child(section("shot-props-step-format").child(std::move(formats)));

  // 5. Start number.
  panel.child(section("shot-props-step-start")
                  .child(gui::div()
                             .flex_row()
                             .items_center()
                             .gap(6)
                             .child(clickable(small_button("chip-step-start-dec", "\u2212", false, colors), cx,
                                              [](ShotAnnotateView& view, AnnotateContext& c) { on_step_start_dec(view, c); }))
                             .child(gui::div().min_w(28).px(4).flex_row().justify_center().child(
                                 gui::text(step.start_text).text_size(11).text_color(colors.text)))
                             .child(clickable(small_button("chip-step-start-inc", "+", false, colors), cx,
                                              [](ShotAnnotateView& view, AnnotateContext& c) { on_step_start_inc(view, c); }))));
  return panel;
}

}  // namespace pivra::shot_annotate
