// The property flyout beside the toolbar: the palette, the shape variants of
// the arrow, rectangle, ellipse and mosaic tools, or the text's size, bold
// and colour. Every control hands one action to the picker view.

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/shot_picker/annotate/annotate.h"
#include "ui/shot_picker/annotate/panels.h"
#include "ui/toolkit/previews.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_picker_annotate {

float clamp_text_size(float size) { return std::clamp(size, 10.0f, 96.0f); }

float flyout_width(std::uint8_t flyout) {
  switch (flyout) {
    case kFlyoutColour: return 220;
    case kFlyoutText: return 400;
    default: return 200;
  }
}

}  // namespace pivra::shot_picker_annotate

namespace pivra::shot_picker {

namespace {

using namespace shot_picker_annotate;
using Tag = PickerAction::Tag;

bool same_colour(std::string_view a, std::string_view b) { return base::ascii_lower(a) == base::ascii_lower(b); }

bool is_custom(std::string_view color) {
  return std::none_of(kPalette.begin(), kPalette.end(), [&](std::string_view c) { return same_colour(c, color); });
}

// A control that hands the action on its click. (The root leaves presses
// on the toolbar's wrap to its controls; a stopped press would bring no click.)
gui::Element acting(gui::Element el, PickerAction action, gui::Context<ShotAreaPickerView>& cx) {
  return std::move(el.cursor(gui::CursorStyle::PointingHand)
                       .on_click(cx.listener<gui::ClickEvent>(
                           [action](ShotAreaPickerView& v, const gui::ClickEvent&, gui::Window& w,
                                    gui::Context<ShotAreaPickerView>& c) {
                             w.stop_propagation();
                             // Beside the record bar the change is stamped on the recording too.
                             if (v.region) v.apply_region_record_action(action, w, c);
                             else v.apply_picker_action(action, w, c);
                           })));
}

PickerAction action_of(Tag tag) { return PickerAction{std::uint8_t(tag)}; }

gui::Element swatch(std::string_view color, bool in_text, std::string_view current, const PickerPalette& p,
                    gui::Context<ShotAreaPickerView>& cx) {
  const bool selected = same_colour(color, current);
  const gui::Rgba border = selected ? p.text() : is_bright(color) ? gui::rgba(0xC8C8C8FF) : p.separator();
  PickerAction a = action_of(in_text ? Tag::PickColor : Tag::SetColor);
  a.text = std::string(color);
  return acting(gui::div()
                    .id(fmt::format("{}{}", in_text ? "picker-text-hue-" : "picker-hue-", color))
                    .w(20)
                    .h(20)
                    .flex_shrink_0()
                    .rounded_full()
                    .bg(rgb_of(parse_hex_rgb(color)))
                    .border(2)
                    .border_color(border),
                std::move(a), cx);
}

gui::Element custom_button(bool in_text, std::string_view current, bool popover_open, const PickerPalette& p,
                           const toolkit::ThemeColors& tips, gui::Context<ShotAreaPickerView>& cx) {
  const bool custom = is_custom(current);
  auto b = gui::div()
               .id(in_text ? "picker-text-hue-custom" : "picker-hue-custom")
               .w(20)
               .h(20)
               .flex_shrink_0()
               .rounded_full()
               .overflow_hidden()
               .border(2)
               .border_color(custom || (!in_text && popover_open) ? p.text() : p.separator())
               .flex()
               .items_center()
               .justify_center()
               .bg(custom ? rgb_of(parse_hex_rgb(current)) : p.hover_fill())
               .tooltip(toolkit::widgets::chip_tip(manager::t("shot-props-custom-color"), tips));
  if (!custom) b.child(toolkit::icon(toolkit::Icon::Plus, p.text_secondary(), 10));
  return acting(std::move(b), action_of(Tag::OpenCustomColor), cx);
}

gui::Element box_glyph(float w, float h, float radius, bool filled, std::string_view color) {
  auto g = gui::div().w(w).h(h).rounded(radius);
  const gui::Rgba a = rgb_of(parse_hex_rgb(color));
  if (!filled) return std::move(g.border(2).border_color(a));
  g.bg(a);
  if (is_bright(color)) g.border(1).border_color(gui::hsla(0, 0, 0.784f, 1));
  return g;
}

gui::Element variant_glyph(std::uint8_t code, std::string_view color, bool selected, const PickerPalette& p) {
  const gui::Rgba c = selected ? p.accent() : p.text_secondary();
  if (code < 8) return toolkit::widgets::mosaic_style_glyph(c, code);
  switch (code) {
    case kLine: return gui::div().w(14).h(2).rounded_full().bg(c);
    case kArrowStraight: return toolkit::icon(toolkit::Icon::ArrowUpRight, c, 16);
    case kArrowCurve: return toolkit::icon(toolkit::Icon::RoundedCorner, c, 16);
    case kRectOutline:
    case kRectFill: return box_glyph(14, 14, 2, code == kRectFill, color);
    case kRectRoundOutline:
    case kRectRoundFill: return box_glyph(14, 14, 5, code == kRectRoundFill, color);
    case kEllipseOutline:
    case kEllipseFill: return box_glyph(16, 11, 8, code == kEllipseFill, color);
    case kCircleOutline:
    case kCircleFill: return box_glyph(14, 14, 7, code == kCircleFill, color);
    default: {
      const bool filled = code == kPolygonFill;
      const gui::Rgba a = rgb_of(parse_hex_rgb(color));
      auto g = gui::div().w(16).h(16).rounded(4).flex().items_center().justify_center();
      if (filled) g.bg(a);
      const gui::Rgba icon = !filled ? a : is_bright(color) ? gui::rgba(0x1C1C1EFF) : gui::white();
      return std::move(g.child(toolkit::icon(toolkit::Icon::Hexagon, icon, 14)));
    }
  }
}

gui::Element variant_chip(std::uint8_t code, bool selected, std::string_view color, const PickerPalette& p,
                          const toolkit::ThemeColors& tips, gui::Context<ShotAreaPickerView>& cx) {
  PickerAction a = action_of(Tag::ChooseVariant);
  a.byte = code;
  auto chip = gui::div()
                  .id(variant_id(code))
                  .w(32)
                  .h(32)
                  .flex_shrink_0()
                  .rounded(8)
                  .flex()
                  .items_center()
                  .justify_center()
                  .hover([bg = p.hover_fill()](gui::StyleRefinement& s) { s.bg(bg); })
                  .tooltip(toolkit::widgets::chip_tip(manager::t(std::string(variant_label_key(code))), tips))
                  .child(variant_glyph(code, color, selected, p));
  if (selected) chip.bg(p.accent_fill());
  return acting(std::move(chip), std::move(a), cx);
}

gui::Element size_chip(float option, float current, const PickerPalette& p, gui::Context<ShotAreaPickerView>& cx) {
  static constexpr const char* kLabels[] = {"shot-size-s", "shot-size-m", "shot-size-l"};
  const std::size_t i = std::size_t(std::find(kTextSizes.begin(), kTextSizes.end(), option) - kTextSizes.begin());
  const bool selected = std::fabs(current - option) < 0.5f;
  PickerAction a = action_of(Tag::SetTextSize);
  a.number = std::uint16_t(option);
  auto chip = gui::div()
                  .id(fmt::format("picker-text-size-{}", int(option)))
                  .h(28)
                  .px(8)
                  .flex_shrink_0()
                  .rounded(7)
                  .flex()
                  .items_center()
                  .justify_center()
                  .child(gui::text(manager::t(kLabels[i % 3]))
                             .text_size(12)
                             .font_weight(500)
                             .text_color(selected ? p.accent() : p.text()));
  if (selected) chip.bg(p.accent_fill());
  return acting(std::move(chip), std::move(a), cx);
}

gui::Element bold_button(bool bold, const PickerPalette& p, const toolkit::ThemeColors& tips,
                         gui::Context<ShotAreaPickerView>& cx) {
  auto b = gui::div()
               .id("picker-text-bold")
               .w(28)
               .h(28)
               .flex_shrink_0()
               .rounded(7)
               .flex()
               .items_center()
               .justify_center()
               .tooltip(toolkit::widgets::chip_tip(manager::t("shot-props-text-bold"), tips))
               .child(gui::text("B").text_size(13).font_weight(700).text_color(bold ? p.accent() : p.text()));
  if (bold) b.bg(p.accent_fill());
  return acting(std::move(b), action_of(Tag::ToggleBold), cx);
}

}  // namespace

gui::Element props_flyout(const ShotAreaPickerView& view, float left, const PickerPalette& p,
                          gui::Context<ShotAreaPickerView>& cx) {
  const PickerAnnotateState& s = view.annotate;
  const toolkit::ThemeColors tips = pickers::toolkit_colors(*p.p);
  auto row = gui::div().id("shot-picker-annotate-flyout").w_full().flex().flex_row();
  row.child(gui::div().w(left).flex_shrink_0());
  if (s.flyout == kFlyoutNone) return std::move(row.child(gui::div()));
  auto pill = panel_row(p, 40, 6).id("shot-picker-annotate-pill").shadow({gui::Rgba{0, 0, 0, 0.35f}, {0, 6}, 16, 0});
  const std::string& color = s.color;
  if (s.flyout == kFlyoutColour) {
    for (std::string_view c : kPalette) pill.child(swatch(c, false, color, p, cx));
    pill.child(custom_button(false, color, s.popover_open(), p, tips, cx));
  } else if (s.flyout == kFlyoutText) {
    for (float size : kTextSizes) pill.child(size_chip(size, s.style.text_size, p, cx));
    pill.child(bold_button(s.style.text_bold, p, tips, cx));
    pill.child(gui::div().w(1).h(20).flex_shrink_0().bg(p.separator()));
    for (std::string_view c : kPalette) pill.child(swatch(c, true, color, p, cx));
    pill.child(custom_button(true, color, s.popover_open(), p, tips, cx));
  } else {
    for (std::uint8_t code : tool_variants(s.flyout))
      pill.child(variant_chip(code, variant_active(code, s.tool, s.style), color, p, tips, cx));
  }
  return std::move(row.child(std::move(pill)));
}

}  // namespace pivra::shot_picker
