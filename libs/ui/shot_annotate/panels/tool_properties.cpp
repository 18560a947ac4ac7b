// The annotate tab's tool properties: the editable properties of the
// selected layer, or with none the values the active tool gives its next
// layer, as a column of sections chosen from the layer's kind and the tool
// (tool_prop_sections), then the step-marker sections and the layer's
// buttons. It only reads the view; the handlers of events/ change it.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/toolkit/handlers.h"
#include "ui/toolkit/previews.h"

namespace pivra::shot_annotate {

namespace {

using overlay::ArrowHead;
using overlay::HighlightStyle;
using overlay::MosaicStyle;
using overlay::OverlayShape;
using overlay::PathKind;
using S = PropSection;
using M = OverlayMode;
constexpr std::uint8_t kNoKind = 13;

// One choice of a dropdown: its value, the name its item id ends with, its label.
struct Choice {
  std::uint8_t value;
  const char* name;
  const char* label_id;
};
constexpr Choice kPathChoices[] = {{0, "Straight", "shot-line-straight"}, {1, "Curved", "shot-line-curved"}};
constexpr Choice kHeadChoices[] = {{0, "None", "editor-arrow-none"},     {4, "Stick", "editor-arrow-stick"},
                                   {1, "Open", "editor-arrow-open"},     {2, "Filled", "editor-arrow-filled"},
                                   {7, "Taper", "editor-arrow-taper"},   {5, "Diamond", "editor-arrow-diamond"},
                                   {6, "Circle", "editor-arrow-circle"}};
constexpr Choice kBrushChoices[] = {{1, "Marker", "shot-highlight-marker"},
                                    {2, "Chisel", "shot-highlight-chisel"},
                                    {3, "Soft", "shot-highlight-soft"},
                                    {0, "Rect", "shot-highlight-rect"}};
constexpr Choice kMosaicChoices[] = {{0, "Classic", "shot-mosaic-classic"},        {1, "Dots", "shot-mosaic-dots"},
                                     {2, "Stripes", "shot-mosaic-stripes"},        {3, "Frost", "shot-mosaic-frost"},
                                     {4, "Brick", "shot-mosaic-brick"},            {5, "Solid", "shot-mosaic-solid"},
                                     {6, "BlurSmooth", "shot-mosaic-blur-smooth"}, {7, "BlurSecure", "shot-mosaic-blur-secure"}};

// A dropdown of labelled choices: its trigger id, its popover number, its
// items' id prefix and height, an optional preview before each label, and
// what a choice sets.
struct ChoiceDropdown {
  const char* id;
  OpenMenu menu;
  const char* item_prefix;
  std::span<const Choice> choices;
  float item_height;
  gui::Element (*preview)(std::uint8_t value, gui::Rgba color);
  void (*pick)(ShotAnnotateView& v, std::uint8_t value, AnnotateContext& cx);
};

gui::Element head_preview(std::uint8_t head, gui::Rgba color) {
  return toolkit::widgets::arrow_head_preview(color, head, 40, 18);
}
gui::Element mosaic_preview(std::uint8_t style, gui::Rgba color) {
  return toolkit::widgets::mosaic_style_glyph(color, style);
}

constexpr ChoiceDropdown kPathDropdown{"shot-path-dd", OpenMenu::PathKind, "shot-path-", kPathChoices, 18, nullptr,
                                       [](ShotAnnotateView& v, std::uint8_t c, AnnotateContext& cx) {
                                         set_path_kind(v, PathKind(c), cx);
                                       }};
constexpr ChoiceDropdown kHeadDropdown{"shot-head-dd", OpenMenu::ArrowHead, "shot-head-", kHeadChoices, 22, head_preview,
                                       [](ShotAnnotateView& v, std::uint8_t c, AnnotateContext& cx) {
                                         set_arrow_head(v, ArrowHead(c), cx);
                                       }};
constexpr ChoiceDropdown kBrushDropdown{"shot-hl-dd", OpenMenu::HighlighterBrush, "shot-hl-", kBrushChoices, 22, nullptr,
                                        [](ShotAnnotateView& v, std::uint8_t c, AnnotateContext& cx) {
                                          set_highlight_style(v, HighlightStyle(c), cx);
                                        }};
constexpr ChoiceDropdown kMosaicDropdown{"shot-mosaic-dd", OpenMenu::MosaicStyle, "shot-mosaic-", kMosaicChoices, 22,
                                         mosaic_preview, [](ShotAnnotateView& v, std::uint8_t c, AnnotateContext& cx) {
                                           set_mosaic_style(v, MosaicStyle(c), cx);
                                         }};

gui::Element choice_label(const ChoiceDropdown& dd, std::uint8_t value, std::string label, gui::Rgba color) {
  auto row = gui::div().flex_row().items_center().gap(8).text_size(11).text_color(color);
  if (dd.preview) row.child(dd.preview(value, color));
  row.child(gui::text(std::move(label)));
  return row;
}

gui::Element choice_dropdown(ShotAnnotateView& v, const ChoiceDropdown& dd, std::uint8_t current,
                             const ShotPanelColors& colors, AnnotateContext& cx, std::string current_label = {}) {
  const ThemeColors& t = colors.theme;
  const bool open = v.open_popover == std::uint8_t(dd.menu);
  if (current_label.empty())
    for (const Choice& c : dd.choices)
      if (c.value == current) current_label = manager::t(c.label_id);
  std::vector<gui::Element> items;
  if (open)
    for (const Choice& c : dd.choices) {
      const gui::Rgba hover = t.hover_bg;
      auto item = gui::div()
                      .id(fmt::format("{}{}", dd.item_prefix, c.name))
                      .h(dd.item_height)
                      .px(8)
                      .rounded(6)
                      .flex_row()
                      .items_center()
                      .cursor_pointer()
                      .bg(c.value == current ? t.accent_soft : gui::transparent_black())
                      .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
                      .tooltip(shot_tip(manager::t(c.label_id), colors))
                      .child(choice_label(dd, c.value, manager::t(c.label_id), colors.text));
      items.push_back(toolkit::widgets::on_click_update(std::move(item), cx.weak_entity(),
                                                        [pick = dd.pick, value = c.value](ShotAnnotateView& view,
                                                                                          AnnotateContext& c2) {
                                                          pick(view, value, c2);
                                                        }));
    }
  return dropdown_field(dd.id, open, std::uint8_t(dd.menu), choice_label(dd, current, std::move(current_label), colors.text),
                        std::move(items), colors, cx);
}

gui::Element section(std::optional<std::string> caption, const ShotPanelColors& colors) {
  auto s = gui::div().flex_col().gap(6);
  if (caption) s.child(hint_label(std::move(*caption), colors));
  return s;
}

template <class Handler>
gui::Element clickable(gui::Element e, AnnotateContext& cx, Handler handler) {
  return toolkit::widgets::on_click_update(std::move(e), cx.weak_entity(), std::move(handler));
}

struct Shown {
  bool selected = false;
  std::uint8_t kind = kNoKind;  // OverlayMode of the selected layer, 13 none
  std::uint8_t tool = 0;
};

Shown shown_of(const ShotAnnotateView& v) {
  Shown s;
  s.selected = v.selected_layer.has_value();
  if (s.selected && *v.selected_layer < v.doc.layers().size()) s.kind = std::uint8_t(v.doc.layers()[*v.selected_layer].mode);
  s.tool = v.tool;
  return s;
}

bool in(std::uint8_t x, std::initializer_list<int> values) {
  return std::ranges::find(values, int(x)) != values.end();
}

std::string colour_text(const ShotAnnotateView& v) {
  if (v.custom_color_edit) return v.custom_color_edit->text;
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size()) {
    const auto c = v.doc.layers()[*v.selected_layer].layer.color;
    return c.is_transparent() ? "#00000000" : c.to_hex();
  }
  return v.color;
}

}  // namespace

std::vector<PropSection> tool_prop_sections(const ShotAnnotateView& v) {
  const Shown s = shown_of(v);
  const std::uint8_t K = s.kind, T = s.tool;
  const bool S_ = s.selected;
  const bool text_panel = K == 6 || (!S_ && T == 9);
  const bool step = (S_ && K == 9) || (!S_ && T == 10);
  const bool spotlight = K == 1 || (!S_ && T == 6);
  const bool magnifier = K == 12 || (!S_ && T == 12);
  const bool arrow = K == 2 || (!S_ && T == 1);
  const bool line_style = (S_ && K == 4) || (!S_ && in(T, {2, 3, 4}));
  const bool fill = (S_ && in(K, {3, 4, 5})) || (!S_ && in(T, {2, 3, 4}));
  const bool stroke = S_ ? in(K, {2, 3, 4, 5, 10, 11, 12}) : !in(T, {5, 6, 13});
  const std::uint8_t shape = std::uint8_t(shape_shown(v));
  const bool corner = (in(K, {1, 3, 4}) || (!S_ && in(T, {2, 3, 4}))) && in(shape, {1, 2, 3});
  const bool opacity = spotlight || in(K, {1, 2, 3, 4, 5, 6, 8, 9, 11});
  const bool colour = !spotlight && K != 10 && T != 13 && !text_panel;
  const bool mosaic = K == 7 || (K == kNoKind && T == 7);
  const bool blur = K == 10 || spotlight || (K == kNoKind && T == 8);
  const bool font = (S_ && in(K, {6, 9})) || (!S_ && in(T, {9, 10}));
  const bool steps = K == 9 || T == 10;
  const std::pair<PropSection, bool> table[] = {
      {S::Magnify, magnifier},
      {S::Colour, colour},
      {S::TextBackground, text_panel},
      {S::StepTextColour, step},
      {S::LineStyle, line_style},
      {S::Line, arrow},
      {S::Fill, fill},
      {S::Stroke, stroke},
      {S::Corner, corner},
      {S::Opacity, opacity},
      {S::Step, steps},
      {S::Highlighter, K == 8 || (K == kNoKind && T == 5)},
      {S::Mosaic, mosaic},
      {S::Blur, blur},
      {S::Font, font},
      {S::TextSize, font},
      {S::Text, text_panel},
      {S::LayerActions, S_},
      {S::EmptyHint, !S_ && T == 0},
  };
  std::vector<PropSection> out;
  for (const auto& [section, shown] : table)
    if (shown) out.push_back(section);
  return out;
}

std::string prop_slider_value_text(PropSliderKind kind, float value) {
  switch (kind) {
    case PropSliderKind::Opacity:
    case PropSliderKind::Corner: return fmt::format("{}%", std::lround(value * 100));
    case PropSliderKind::TextBgRadius: return fmt::format("{}px", value);
    case PropSliderKind::Magnify: return fmt::format("{:.1f}×", value);
    case PropSliderKind::BlockSize:
    case PropSliderKind::BlurStrength:
      if (value <= 0) return manager::t("shot-value-auto");
      break;
    case PropSliderKind::Stroke:
    case PropSliderKind::TextSize:
    case PropSliderKind::None: break;
  }
  return fmt::format("{}", value);
}

float nearest_stroke_preset(float w) {
  const float d14 = std::fabs(w - 14), d24 = std::fabs(w - 24), d40 = std::fabs(w - 40);
  if (d40 < d14 && d40 < d24) return 40;
  return d14 < d24 ? 14 : 24;
}

gui::Element prop_slider_row(ShotAnnotateView& v, PropSliderKind kind, std::string label, const ShotPanelColors& colors,
                             AnnotateContext& cx) {
  const float value = prop_slider_shown(v, kind);
  const float f = prop_slider_thumb_fraction(kind, value);
  TrackCell& cell = v.prop_slider_tracks[std::size_t(kind)];
  if (!cell) cell = std::make_shared<TrackBounds>();
  const gui::Length at = gui::Length::percent(f * 100);
  auto press = [kind](ShotAnnotateView& view, const gui::MouseDownEvent& e, gui::Window&, AnnotateContext& c) {
    view.dragged_slider = std::uint8_t(kind);
    view.slider_value_at(kind, e.position.x, c);
  };
  auto track = gui::div()
                   .id("shot-slider", std::size_t(kind))
                   .relative()
                   .w_full()
                   .h(24)
                   .cursor_pointer()
                   .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>(press))
                   // The track's place as painted, for the pointer's value.
                   .child(gui::canvas(nullptr,  // paints nothing
                                      [cell](gui::Bounds b, gui::Window&, gui::App&) {
                                        std::lock_guard lock(cell->mutex);
                                        cell->left = b.origin.x;
                                        cell->width = std::max(b.size.width, 1.0f);
                                      })
                              .absolute()
                              .inset(0))
                   .child(gui::div().absolute().left(0).right(0).top(10).h(4).rounded(2).bg(colors.chip_bg))
                   .child(gui::div()
                              .absolute()
                              .left(at)
                              .top(6)
                              .ml(-6)
                              .size(12)
                              .rounded_full()
                              .bg(colors.accent)
                              .border(2)
                              .border_color(colors.text_on_accent));
  return gui::div()
      .flex_col()
      .child(gui::div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(hint_label(std::move(label), colors))
                 .child(gui::text(prop_slider_value_text(kind, value))
                            .font_family("SF Mono")
                            .text_size(11)
                            .text_color(colors.text_muted)))
      .child(std::move(track));
}

gui::Element render_tool_props(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx) {
  const Shown s = shown_of(v);
  const bool spotlight = s.kind == 1 || (!s.selected && s.tool == 6);
  const bool step = (s.selected && s.kind == 9) || (!s.selected && s.tool == 10);
  auto panel = gui::div().id("shot-tool-props").w_full().flex_col().p(14).gap(12);
  auto slider = [&](PropSliderKind kind, const char* label) {
    return prop_slider_row(v, kind, manager::t(label), colors, cx);
  };
  for (PropSection sec : tool_prop_sections(v)) {
    switch (sec) {
      case S::Magnify: panel.child(slider(PropSliderKind::Magnify, "shot-props-magnify")); break;
      case S::Colour:
        panel.child(section(manager::t(step ? "shot-props-step-fill-color" : "shot-props-color"), colors)
                        .child(swatch_row(v, colour_text(v), ShotColorTarget::Color, colors, cx)));
        break;
      case S::TextBackground:
        panel.child(section(manager::t("shot-props-text-bg"), colors)
                        .child(swatch_row(v, v.text_bg_color_hex(), ShotColorTarget::TextBackground, colors, cx))
                        .child(slider(PropSliderKind::TextBgRadius, "shot-props-round")));
        break;
      case S::StepTextColour:
        panel.child(section(manager::t("shot-props-text-color"), colors)
                        .child(swatch_row(v, v.step_text_color_hex(), ShotColorTarget::StepText, colors, cx)));
        break;
      case S::LineStyle:
        panel.child(section(manager::t("shot-props-line-style"), colors)
                        .child(stroke_style_dropdown(std::uint8_t(stroke_style_shown(v)),
                                                     v.open_popover == std::uint8_t(OpenMenu::LineStyle), colors, cx)));
        break;
      case S::Line: {
        const bool both = both_ends_shown(v);
        const gui::Rgba hover = colors.chip_hover_bg;
        auto both_button = gui::div()
                               .id("shot-both-ends")
                               .size(32)
                               .flex_shrink_0()
                               .rounded(8)
                               .flex_row()
                               .items_center()
                               .justify_center()
                               .cursor_pointer()
                               .bg(both ? colors.accent : colors.chip_bg)
                               .hover([hover, both](gui::StyleRefinement& st) {
                                 if (!both) st.bg(hover);
                               })
                               .tooltip(shot_tip(manager::t("shot-line-both-ends"), colors))
                               .child(toolkit::icon(toolkit::Icon::ArrowsOutLineHorizontal,
                                                    both ? colors.text_on_accent : colors.text_muted, 14));
        panel.child(section(manager::t("shot-props-line"), colors)
                        .child(choice_dropdown(v, kPathDropdown, std::uint8_t(path_kind_shown(v)), colors, cx))
                        .child(stroke_style_dropdown(std::uint8_t(stroke_style_shown(v)),
                                                     v.open_popover == std::uint8_t(OpenMenu::LineStyle), colors, cx))
                        .child(gui::div()
                                   .flex_row()
                                   .items_center()
                                   .gap(6)
                                   .child(clickable(std::move(both_button), cx,
                                                    [](ShotAnnotateView& view, AnnotateContext& c) { toggle_both_ends(view, c); }))
                                   .child(gui::div().flex_1().min_w(0).child(
                                       choice_dropdown(v, kHeadDropdown, std::uint8_t(arrow_head_shown(v)), colors, cx)))));
        break;
      }
      case S::Fill: {
        auto fill = section(std::nullopt, colors)
                        .child(gui::div().flex_row().child(clickable(
                            text_chip("shot-fill-toggle", manager::t("shot-props-fill"), filled_shown(v), colors), cx,
                            [](ShotAnnotateView& view, AnnotateContext& c) { toggle_fill(view, c); })));
        if (shape_shown(v) == OverlayShape::polygon)
          fill.child(gui::div()
                         .flex_row()
                         .items_center()
                         .gap(8)
                         .child(clickable(text_chip("poly-sides-dec", "\u2212", false, colors), cx,
                                          [](ShotAnnotateView& view, AnnotateContext& c) { step_polygon_sides(view, -1, c); }))
                         .child(gui::text(fmt::format("{}", polygon_sides_shown(v))).text_size(11).text_color(colors.text))
                         .child(clickable(text_chip("poly-sides-inc", "+", false, colors), cx,
                                          [](ShotAnnotateView& view, AnnotateContext& c) { step_polygon_sides(view, 1, c); })));
        panel.child(std::move(fill));
        break;
      }
      case S::Stroke: panel.child(slider(PropSliderKind::Stroke, "shot-props-stroke")); break;
      case S::Corner: panel.child(slider(PropSliderKind::Corner, "shot-props-round")); break;
      case S::Opacity:
        panel.child(slider(PropSliderKind::Opacity, spotlight ? "shot-props-spotlight-dim" : "shot-props-opacity"));
        break;
      case S::Step: panel = step_props_panel(std::move(panel), v, step_panel_context(v), colors, cx); break;
      case S::Highlighter: {
        const HighlightStyle brush = highlight_style_shown(v);
        const std::string label = brush == HighlightStyle::spotlight ? manager::t("overlay-mode-highlight") : std::string{};
        auto presets = gui::div().flex_row().gap(6);
        const float nearest = nearest_stroke_preset(prop_slider_shown(v, PropSliderKind::Stroke));
        for (const auto& [id, width] : {std::pair{"shot-stroke-thin", 14.0f}, {"shot-stroke-medium", 24.0f},
                                        {"shot-stroke-thick", 40.0f}})
          presets.child(clickable(text_chip(id, manager::t(id), std::fabs(width - nearest) <= 0.5f, colors, 24), cx,
                                  [width](ShotAnnotateView& view, AnnotateContext& c) { set_stroke_width(view, width, c); }));
        panel.child(section(manager::t("shot-props-highlight-style"), colors)
                        .child(choice_dropdown(v, kBrushDropdown, std::uint8_t(brush), colors, cx, label))
                        .child(hint_label(manager::t("shot-props-stroke"), colors))
                        .child(std::move(presets)));
        break;
      }
      case S::Mosaic: {
        const MosaicStyle style = mosaic_style_shown(v);
        if (s.tool == 7)
          panel.child(section(manager::t("shot-props-mosaic-tool"), colors)
                          .child(gui::div()
                                     .flex_row()
                                     .gap(6)
                                     .child(clickable(text_chip("shot-mosaic-paint", manager::t("shot-mosaic-paint"),
                                                                !v.mosaic_erase, colors),
                                                      cx, [](ShotAnnotateView& view, AnnotateContext& c) {
                                                        on_mosaic_erase(view, false, c);
                                                      }))
                                     .child(clickable(text_chip("shot-mosaic-erase", manager::t("shot-mosaic-erase"),
                                                                v.mosaic_erase, colors),
                                                      cx, [](ShotAnnotateView& view, AnnotateContext& c) {
                                                        on_mosaic_erase(view, true, c);
                                                      }))));
        const bool blurred = style == MosaicStyle::blur_smooth || style == MosaicStyle::blur_secure;
        panel.child(section(manager::t("shot-props-mosaic-style"), colors)
                        .child(choice_dropdown(v, kMosaicDropdown, std::uint8_t(style), colors, cx)));
        panel.child(blurred ? slider(PropSliderKind::BlurStrength, "shot-props-blur")
                            : slider(PropSliderKind::BlockSize, "shot-props-cell"));
        break;
      }
      case S::Blur:
        panel.child(slider(PropSliderKind::BlurStrength, spotlight ? "shot-props-spotlight-blur" : "shot-props-blur"));
        break;
      case S::Font:
        panel.child(section(manager::t("shot-props-font"), colors)
                        .child(font_dropdown("shot-font-dd", font_shown(v), v.font_list,
                                             v.open_popover == std::uint8_t(OpenMenu::Font), v.font_menu_row,
                                             v.font_menu_scroll, colors, cx)));
        break;
      case S::TextSize: panel.child(slider(PropSliderKind::TextSize, "shot-props-text-size")); break;
      case S::Text:
        panel.child(section(std::nullopt, colors)
                        .child(gui::div().flex_row().child(
                            clickable(text_chip("text-bold", manager::t("shot-props-text-bold"), bold_shown(v), colors),
                                      cx, [](ShotAnnotateView& view, AnnotateContext& c) { toggle_bold(view, c); }))));
        panel.child(section(manager::t("shot-props-color"), colors)
                        .child(swatch_row(v, colour_text(v), ShotColorTarget::Color, colors, cx)));
        break;
      case S::LayerActions: {
        auto actions = gui::div().flex_col().gap(6);
        auto button = [&](const char* id, const char* label, bool danger) {
          const gui::Rgba hover = colors.chip_hover_bg;
          return gui::div()
              .id(id)
              .h(30)
              .rounded(8)
              .flex_row()
              .items_center()
              .justify_center()
              .cursor_pointer()
              .text_size(12)
              .bg(colors.chip_bg)
              .text_color(danger ? colors.theme.danger : colors.text)
              .hover([hover](gui::StyleRefinement& st) { st.bg(hover); })
              .child(gui::text(manager::t(label)));
        };
        if (s.kind == 6)
          actions.child(clickable(button("shot-edit-text", "shot-props-edit-text", false), cx,
                                  [](ShotAnnotateView& view, AnnotateContext& c) {
                                    if (view.selected_layer) view.begin_text_edit(*view.selected_layer, c);
                                  }));
        actions.child(clickable(button("shot-delete-layer", "shot-props-delete", true), cx,
                                [](ShotAnnotateView& view, AnnotateContext& c) { view.delete_selection(c); }));
        panel.child(std::move(actions));
        break;
      }
      case S::EmptyHint:
        panel.child(gui::text(manager::t("shot-props-empty")).text_size(11).text_color(colors.text_muted));
        break;
    }
  }
  return panel;
}

}  // namespace pivra::shot_annotate
