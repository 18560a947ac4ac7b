// The Watermark tab of the side panel: the text field, visible or embedded
// kind, and for a visible watermark its corner (or tiled), four sliders
// (opacity, size, spacing, angle), bold and colour. A slider previews while
// it is dragged (everything reads the watermark through watermark_settings)
// and its release is one undo step; every change is remembered in the
// settings when they keep the annotation style.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

using Click = gui::ClickEvent;
using settings::WatermarkAnchor;

struct Slider {
  std::string_view label;
  float ShotWatermark::*field;
  float min, max;
  bool degrees;
};
constexpr std::array<Slider, 4> kSliders{{{"shot-props-opacity", &ShotWatermark::opacity, 0.05f, 1, false},
                                          {"shot-props-size", &ShotWatermark::size, 0, 1, false},
                                          {"shot-watermark-spacing", &ShotWatermark::spacing, 0, 1, false},
                                          {"shot-watermark-angle", &ShotWatermark::angle, -60, 60, true}}};

struct Anchor {
  std::string_view variant, short_label, label;
};
constexpr std::array<Anchor, 5> kAnchors{{{"Tile", "shot-watermark-tile-short", "shot-watermark-tile"},
                                          {"TopLeft", "shot-watermark-tl-short", "shot-watermark-top-left"},
                                          {"TopRight", "shot-watermark-tr-short", "shot-watermark-top-right"},
                                          {"BottomLeft", "shot-watermark-bl-short", "shot-watermark-bottom-left"},
                                          {"BottomRight", "shot-watermark-br-short", "shot-watermark-bottom-right"}}};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.remove_suffix(1);
  return s;
}

// A watermark control's change: the watermark made first (one undo step) or the undo taken, then the edit.
template <class F>
void change_watermark(ShotAnnotateView& v, AnnotateContext& cx, F edit) {
  if (!v.watermark) v.ensure_watermark(cx);
  else v.push_undo();
  edit(*v.watermark);
  v.finish_watermark_change(true, cx);
}

gui::Element label(std::string text, const ThemeColors& colors) {
  return gui::text(std::move(text)).text_size(10).text_color(colors.text_muted);
}

// A chip of the tab's kind and position rows: they share the row's width.
gui::Element chip(std::string id, std::string text, bool on, float text_size, const ThemeColors& colors,
                  gui::Listener<Click> click) {
  return background::text_chip(std::move(id), std::move(text), on, colors, std::move(click), 28)
      .flex_1()
      .px(2)
      .justify_center()
      .text_size(text_size);
}

gui::Element text_field(const ShotAnnotateView& v, const ShotWatermark& shown, const ThemeColors& colors, AnnotateContext& cx) {
  const bool editing = v.watermark_editing;
  const toolkit::ThemeColors field_colors = background::tip_colors_of(colors);
  auto field = gui::div()
                   .id("shot-watermark-field")
                   .w_full()
                   .h(32)
                   .relative()
                   .px(10)
                   .rounded(8)
                   .bg(colors.hover_bg)
                   .border(1)
                   .border_color(editing ? colors.accent : colors.active_bg)
                   .flex_row()
                   .items_center()
                   .overflow_hidden()
                   .cursor(gui::CursorStyle::IBeam)
                   .text_size(11)
                   .text_color(!shown.text.empty() || editing ? colors.text : colors.text_disabled)
                   .on_click(cx.listener<Click>([](ShotAnnotateView& view, const Click& e, gui::Window& w, AnnotateContext& c) {
                     w.focus(view.focus_handle);
                     view.ensure_watermark(c);
                     const auto all = [&] {
                       view.field_selection = {0, toolkit::textinput::InputSel::all(view.watermark->text).caret};
                     };
                     if (view.watermark && !view.watermark_editing) {
                       view.push_undo();
                       view.watermark_editing = true;
                       view.watermark_marked.reset();
                       all();
                       if (view.font_list.empty()) view.font_names(c);
                     } else if (view.watermark && e.up.click_count >= 2) {
                       all();
                     }
                     c.notify();
                   }));
  if (editing)
    field.child(toolkit::textinput::input_line(shown.text, true, v.field_selection.caret, v.field_selection.anchor, field_colors));
  else
    field.child(gui::text(shown.text.empty() ? manager::t("shot-watermark-placeholder") : shown.text).truncate());
  return field;
}

// The release over a slider writes the pending value as one undo step.
void commit_slider(ShotAnnotateView& v, std::uint8_t kind, AnnotateContext& cx) {
  if (v.watermark_slider >= 4) return;
  const float value = v.watermark_slider_value;
  v.watermark_slider = 4;
  change_watermark(v, cx, [&](ShotWatermark& w) { w.*kSliders[kind].field = value; });
}

gui::Element slider(ShotAnnotateView& v, std::uint8_t kind, float value, const ThemeColors& colors, AnnotateContext& cx) {
  const Slider& s = kSliders[kind];
  const float shown = std::clamp(value, s.min, s.max);
  const std::string text = s.degrees ? fmt::format("{}°", std::lround(shown))
                                     : fmt::format("{}%", std::lround(std::clamp(shown, 0.0f, 1.0f) * 100.0f));
  const float f = std::clamp((shown - s.min) / (s.max - s.min), 0.0f, 1.0f);
  while (v.watermark_slider_tracks.size() <= kind) v.watermark_slider_tracks.push_back(std::make_shared<TrackBounds>());
  auto track = gui::div()
                   .id("shot-wm-slider", kind)
                   .w_full()
                   .h(20)
                   .relative()
                   .flex_row()
                   .items_center()
                   .cursor_pointer()
                   .child(background::track_recorder(v.watermark_slider_tracks[kind]))
                   .child(gui::div().w_full().h(4).rounded(2).bg(colors.hover_bg))
                   .child(background::slider_knob(f, 4, colors))
                   .on_mouse_down(gui::MouseButton::Left,
                                  cx.listener<gui::MouseDownEvent>([kind](ShotAnnotateView& view, const gui::MouseDownEvent& e,
                                                                          gui::Window&, AnnotateContext& c) {
                                    view.drag_watermark_slider(kind, e.position.x, c);
                                  }))
                   .on_mouse_move(cx.listener<gui::MouseMoveEvent>([kind](ShotAnnotateView& view, const gui::MouseMoveEvent& e,
                                                                          gui::Window&, AnnotateContext& c) {
                     if (e.pressed_button == gui::MouseButton::Left && view.watermark_slider == kind)
                       view.drag_watermark_slider(kind, e.position.x, c);
                   }))
                   .on_mouse_up(gui::MouseButton::Left,
                                cx.listener<gui::MouseUpEvent>([kind](ShotAnnotateView& view, const gui::MouseUpEvent&,
                                                                      gui::Window&, AnnotateContext& c) { commit_slider(view, kind, c); }));
  return gui::div()
      .flex_col()
      .gap(4)
      .child(gui::div()
                 .flex_row()
                 .items_center()
                 .child(label(manager::t(std::string(s.label)), colors))
                 .child(gui::div().flex_1())
                 .child(gui::text(text).font_family("SF Mono").text_size(11).text_color(colors.text_secondary)))
      .child(std::move(track));
}

}  // namespace

void commit_watermark_slider(ShotAnnotateView& v, std::uint8_t kind, AnnotateContext& cx) {
  if (kind < kSliders.size()) commit_slider(v, kind, cx);
}

gui::Element ShotAnnotateView::render_watermark_tab(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx) {
  const ShotWatermark shown = watermark_settings().value_or(ShotWatermark{});
  auto panel = gui::div().id("shot-watermark-tab").flex_none().flex_col().gap(12);
  panel.child(gui::text(manager::t(shown.digital ? "shot-watermark-digital-hint" : "shot-watermark-hint"))
                  .text_size(11)
                  .text_color(colors.text_secondary));
  panel.child(label(manager::t("shot-watermark-text"), colors));
  panel.child(text_field(*this, shown, colors, cx));
  if (shown.digital && !trimmed(shown.text).empty())
    panel.child(gui::div()
                    .id("shot-wm-digital-chip")
                    .h(22)
                    .px(8)
                    .rounded(6)
                    .bg(colors.accent_ring)
                    .flex_row()
                    .items_center()
                    .text_size(10)
                    .text_color(colors.accent)
                    .child(gui::text(manager::t("shot-watermark-digital-on"))));
  panel.child(label(manager::t("shot-watermark-kind"), colors));
  auto kinds = gui::div().flex_row().items_center().gap(4);
  for (const auto& [id, text, digital] : {std::tuple{"shot-wm-vis", "shot-watermark-visible", false},
                                          std::tuple{"shot-wm-dig", "shot-watermark-digital", true}})
    kinds.child(chip(id, manager::t(text), shown.digital == digital, 11, colors,
                     cx.listener<Click>([digital](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                       change_watermark(v, c, [&](ShotWatermark& w) { w.digital = digital; });
                     })));
  panel.child(std::move(kinds));
  if (shown.digital) return panel;

  panel.child(label(manager::t("shot-watermark-position"), colors));
  auto anchors = gui::div().flex_row().items_center().gap(4);
  for (std::size_t i = 0; i < kAnchors.size(); ++i) {
    const Anchor& a = kAnchors[i];
    anchors.child(chip(fmt::format("shot-wm-{}", a.variant), manager::t(std::string(a.short_label)),
                       std::size_t(shown.anchor) == i, 10, colors,
                       cx.listener<Click>([i](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                         change_watermark(v, c, [&](ShotWatermark& w) { w.anchor = WatermarkAnchor(i); });
                       }))
                      .tooltip(toolkit::widgets::chip_tip(manager::t(std::string(a.label)), background::tip_colors_of(colors))));
  }
  panel.child(std::move(anchors));
  for (std::uint8_t k = 0; k < kSliders.size(); ++k) panel.child(slider(*this, k, shown.*kSliders[k].field, colors, cx));

  panel.child(gui::div()
                  .flex_row()
                  .items_center()
                  .gap(8)
                  .child(gui::div()
                             .flex_1()
                             .min_w(0)
                             .flex_col()
                             .gap(6)
                             .child(label(manager::t("shot-props-font"), colors))
                             .child(font_dropdown("shot-wm-font", shown.font, font_list,
                                                  open_popover == std::uint8_t(OpenMenu::Font), font_menu_row,
                                                  font_menu_scroll, ShotPanelColors::of(colors), cx)))
                  .child(gui::div()
                             .id("shot-wm-bold")
                             .size(32)
                             .mt(16)
                             .rounded(8)
                             .flex_row()
                             .items_center()
                             .justify_center()
                             .cursor_pointer()
                             .bg(shown.bold ? colors.accent_ring : colors.hover_bg)
                             .tooltip(toolkit::widgets::chip_tip(manager::t("shot-props-text-bold"), background::tip_colors_of(colors)))
                             .child(gui::text("B").text_size(12).font_weight(700).text_color(shown.bold ? colors.accent : colors.text_secondary))
                             .on_click(cx.listener<Click>([](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                               change_watermark(v, c, [](ShotWatermark& w) { w.bold = !w.bold; });
                             }))));
  panel.child(label(manager::t("shot-props-color"), colors));
  panel.child(choice_row(*this, shown.color, false, ShotColorTarget::Watermark, colors, cx));
  return panel;
}

}  // namespace pivra::shot_annotate
