// The small builders the side panel's tabs share: section captions, the
// one-line text box, hover tips, text chips, the palette's swatch row, and
// the 3D tab's slider rail.

#include <algorithm>

#include "i18n/manager.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/toolkit/textinput.h"

namespace pivra::shot_annotate {

using Click = gui::ClickEvent;

gui::Element hint_label(std::string text, const ShotPanelColors& colors) {
  return gui::text(std::move(text)).text_size(11).font_weight(500).text_color(colors.text_muted);
}

gui::Element input_text_box(std::string text, bool editing, std::size_t sel_start, std::size_t sel_end,
                            const ShotPanelColors& colors) {
  toolkit::ThemeColors field = colors.tips;
  field.text = colors.text;
  field.accent = colors.accent;
  return gui::div().flex_row().items_center().text_size(11).text_color(colors.text).child(
      toolkit::textinput::input_line(std::move(text), editing, sel_end, sel_start, field));
}

toolkit::widgets::TooltipBuilder shot_tip(std::string text, const ShotPanelColors& colors) {
  return toolkit::widgets::chip_tip(std::move(text), colors.tips);
}

gui::Element chip_base(std::string id, std::string label, gui::Rgba background, gui::Rgba text, float height) {
  return gui::div()
      .id(std::move(id))
      .h(height)
      .rounded(6)
      .flex_row()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .text_size(11)
      .bg(background)
      .text_color(text)
      .child(gui::text(std::move(label)));
}

gui::Element text_chip(std::string id, std::string label, bool selected, const ShotPanelColors& colors, float height) {
  const gui::Rgba hover = colors.chip_hover_bg;
  return chip_base(std::move(id), std::move(label), selected ? colors.accent : colors.chip_bg,
                   selected ? colors.text_on_accent : colors.text_muted, height)
      .px(10)
      .hover([hover, selected](gui::StyleRefinement& s) {
        if (!selected) s.bg(hover);
      });
}

namespace {

// The target shows no colour: a transparent drawing colour, or no plate under the text.
bool shows_transparent(const ShotAnnotateView& v, const std::string& current, ShotColorTarget target) {
  if (target == ShotColorTarget::Color) {
    const auto c = overlay::OverlayColor::parse(current);
    return c && c->is_transparent();
  }
  if (target != ShotColorTarget::TextBackground) return false;
  const auto& layers = v.doc.layers();
  if (v.selected_layer && *v.selected_layer < layers.size() && layers[*v.selected_layer].mode == OverlayMode::text)
    return !layers[*v.selected_layer].layer.view().text_bg_color;
  return !v.text_bg;
}

}  // namespace

gui::Element swatch_row(ShotAnnotateView& v, const std::string& current, ShotColorTarget target,
                        const ShotPanelColors& colors, AnnotateContext& cx) {
  std::vector<std::string> palette;
  if (const state::AppState* st = v.app_state.read(cx)) palette = st->settings.general.annotate_palette();
  const bool transparent = shows_transparent(v, current, target);
  bool matched = false;
  auto row = gui::div().flex_row().flex_wrap().gap(6);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const bool on = !transparent && parse_hex_rgb(palette[i]) == parse_hex_rgb(current);
    matched = matched || on;
    auto pick = [hex = palette[i], target](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
      if (target == ShotColorTarget::Color) apply_swatch_color(view, hex, c);
      else view.apply_palette_color(target, 0, hex, c);
    };
    row.child(gui::div()
                  .id(element_id(std::uint8_t(target), i, 0))
                  .size(22)
                  .rounded(9999)
                  .cursor_pointer()
                  .bg(gui::rgba((parse_hex_rgb_or_grey(palette[i]) << 8) | 0xFF))
                  .border(2)
                  .border_color(on ? colors.accent : colors.border)
                  .on_click(cx.listener<Click>(std::move(pick))));
  }
  // The step number has no "no colour"; the others can be cleared.
  if (target != ShotColorTarget::StepText) row.child(transparent_swatch(target, 0, transparent, 22, colors.theme, cx));
  row.child(custom_colour_swatch(v, current, !transparent && !matched, target, 0, 22, colors.theme, cx));
  return row;
}

gui::Element slider_rail(float fraction, float knob, float top, const ThemeColors& colors) {
  const gui::Length at = gui::Length::percent(std::clamp(fraction, 0.0f, 1.0f) * 100);
  return gui::div()
      .absolute()
      .left(knob / 2)
      .right(knob / 2)
      .top(top)
      .h(4)
      .rounded(2)
      .bg(colors.border)
      .child(gui::div().absolute().left(0).top(0).h(4).rounded(2).w(at).bg(colors.accent))
      .child(gui::div()
                 .absolute()
                 .left(at)
                 .top(2 - knob / 2)
                 .ml(-knob / 2)
                 .size(knob)
                 .rounded(9999)
                 .bg(colors.on_accent)
                 .border(2)
                 .border_color(colors.accent));
}

}  // namespace pivra::shot_annotate
