// The colour picker every colour of the window shows: eight saturated
// swatches and the transparent one, eight light swatches and the custom
// colour button, which opens the desktop's colour chooser and follows it.

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"
#include "ui/x11_win/color_panel.h"

namespace pivra::shot_annotate {

namespace {

using Click = gui::ClickEvent;

constexpr std::array<std::string_view, 8> kRow1{"#FFFFFF", "#EF4444", "#F97316", "#EAB308",
                                               "#22C55E", "#06B6D4", "#3B82F6", "#A855F7"};
constexpr std::array<std::string_view, 8> kRow2{"#E5E7EB", "#FCA5A5", "#FDBA74", "#FDE68A",
                                               "#86EFAC", "#67E8F9", "#93C5FD", "#D8B4FE"};
constexpr auto kPanelPoll = std::chrono::milliseconds(200);

// Each target's id prefix and the name of its transparent swatch (the stop's: "transparent").
struct TargetIds {
  std::string_view prefix, clear;
};
constexpr std::array<TargetIds, 7> kIds{{{"shot-color-", "transparent"},
                                         {"shot-text-bg-", "none"},
                                         {"shot-text-color-", "none"},
                                         {"shot-wm-color-", "none"},
                                         {"shot-bg-sc-", "transparent"},
                                         {"shot-bg-c1-", "transparent"},
                                         {"shot-bg-c2-", "transparent"}}};

std::string id_of(ShotColorTarget target, std::size_t stop, std::string_view which) {
  if (target == ShotColorTarget::GradientStop) return fmt::format("shot-bg-st{}-{}", stop, which);
  return fmt::format("{}{}", kIds[std::size_t(target)].prefix, which);
}

std::string_view clear_name(ShotColorTarget target) {
  return target == ShotColorTarget::GradientStop ? "transparent" : kIds[std::size_t(target)].clear;
}

bool light(std::string_view text) {
  const auto c = overlay::OverlayColor::parse(text);
  if (!c || c->is_transparent()) return false;
  const std::uint32_t r = (c->value >> 16) & 0xFF, g = (c->value >> 8) & 0xFF, b = c->value & 0xFF;
  return ((299 * r + 587 * g + 114 * b) >> 8) >= 625;
}

// The colour a custom edit of the target starts from.
std::string seed_of(const ShotAnnotateView& v, ShotColorTarget target, std::size_t stop) {
  switch (target) {
    case ShotColorTarget::Color:
      if (v.selected_layer && *v.selected_layer < v.doc.layers().size()) return v.doc.layers()[*v.selected_layer].layer.color.to_hex();
      return v.color;
    case ShotColorTarget::TextBackground: return v.text_bg_color_hex();
    case ShotColorTarget::StepText: return v.step_text_color_hex();
    case ShotColorTarget::Watermark: return v.watermark ? v.watermark->color : "#FFFFFF";
    case ShotColorTarget::SolidColor:
    case ShotColorTarget::GradientFrom: return v.background ? v.background->color : "#1C1C1E";
    case ShotColorTarget::GradientTo: return v.background ? v.background->color2 : "#3A2A6A";
    case ShotColorTarget::GradientStop:
      if (v.background && v.background->custom_gradient && stop < v.background->custom_gradient->stops.size())
        return v.background->custom_gradient->stops[stop].color;
      return "#888888";
  }
  return "#888888";
}

// Follows the desktop's colour chooser while it is open: each new colour goes to the target.
gui::Task<void> follow_color_panel(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
  for (;;) {
    auto wait = gui::sleep_for(kPanelPoll);
    co_await wait;
    bool open = false;
    const bool alive = async.update(self, [&](ShotAnnotateView& v, AnnotateContext& cx) {
                             if (!v.color_panel_open) return;
                             if (!x11_win::color_panel_shown()) {
                               v.color_panel_open = false;
                               cx.notify();
                               return;
                             }
                             open = true;
                             const auto [target, stop] = v.color_panel_target;
                             const auto picked = x11_win::read_color_panel();
                             if (picked && !base::ascii_iequals(*picked, seed_of(v, target, stop)))
                               v.apply_palette_color(target, stop, *picked, cx);
                           }).has_value();
    if (!alive || !open) co_return;
  }
}

void clear_target(ShotAnnotateView& v, ShotColorTarget target, std::size_t stop, AnnotateContext& cx) {
  switch (target) {
    case ShotColorTarget::Color: v.set_color("#00000000", cx); return;
    case ShotColorTarget::TextBackground:
      v.text_bg = false;
      if (v.selected_layer && *v.selected_layer < v.doc.layers().size() &&
          v.doc.layers()[*v.selected_layer].mode == OverlayMode::text) {
        v.push_undo();
        v.doc.layers_mut()[*v.selected_layer].layer.content_mut().text_bg_color.reset();
        v.refit_text_layer(*v.selected_layer, cx);
        v.compose_dirty = true;
      }
      if (v.text_edit) v.relayout_text_editor(cx);
      cx.notify();
      v.remember_tool_prefs(cx);
      return;
    case ShotColorTarget::StepText:
    case ShotColorTarget::Watermark: return;
    case ShotColorTarget::SolidColor:
    case ShotColorTarget::GradientFrom: v.set_background_color_text(0, "#00000000", cx); return;
    case ShotColorTarget::GradientTo: v.set_background_color_text(1, "#00000000", cx); return;
    case ShotColorTarget::GradientStop: v.set_gradient_stop_color(stop, "#00000000", cx); return;
  }
}

}  // namespace

gui::Element choice_row(ShotAnnotateView& v, const std::string& current, bool transparent, ShotColorTarget target,
                        const ThemeColors& colors, AnnotateContext& cx) {
  const std::size_t stop = v.selected_gradient_stop;
  const auto selected = [&](std::string_view swatch) { return !transparent && base::ascii_iequals(current, swatch); };
  const bool custom = !transparent && std::ranges::none_of(kRow1, selected) && std::ranges::none_of(kRow2, selected);
  const std::optional<std::uint32_t> custom_value = custom && current.size() >= 7 ? parse_hex_rgb(current) : std::nullopt;
  // Background targets 4 and 5 share the chooser's target; the stop is part of its own.
  const auto editor_target = [&](ShotColorTarget t) { return t == ShotColorTarget::GradientFrom ? ShotColorTarget::SolidColor : t; };
  const bool editing_here = v.color_panel_open && editor_target(v.color_panel_target.first) == editor_target(target) &&
                            (target != ShotColorTarget::GradientStop || v.color_panel_target.second == stop);
  const auto swatch = [&](std::string_view hex) {
    const bool on = selected(hex);
    return gui::div()
        .id(id_of(target, stop, hex))
        .size(18)
        .flex_shrink_0()
        .rounded(9999)
        .cursor_pointer()
        .bg(gui::rgba((parse_hex_rgb_or_grey(hex) << 8) | 0xFF))
        .border(2)
        .border_color(on ? colors.text : light(hex) ? gui::rgba(0xC8C8C8FF) : colors.active_bg)
        .on_click(cx.listener<Click>([target, stop, hex = std::string(hex)](ShotAnnotateView& view, const Click&,
                                                                            gui::Window&, AnnotateContext& c) {
          view.apply_palette_color(target, stop, hex, c);
        }));
  };
  auto row1 = gui::div().flex_row().gap(6);
  for (std::string_view hex : kRow1) row1.child(swatch(hex));
  row1.child(gui::div()
                 .id(id_of(target, stop, clear_name(target)))
                 .size(18)
                 .flex_shrink_0()
                 .rounded(9999)
                 .overflow_hidden()
                 .cursor_pointer()
                 .border(2)
                 .border_color(transparent ? colors.text : colors.active_bg)
                 .tooltip(toolkit::widgets::chip_tip(manager::t("shot-bg-transparent"), background::tip_colors_of(colors)))
                 .child(gui::canvas(paint_checkerboard).size_full())
                 .on_click(cx.listener<Click>([target, stop](ShotAnnotateView& view, const Click&, gui::Window&,
                                                             AnnotateContext& c) { clear_target(view, target, stop, c); })));
  auto row2 = gui::div().flex_row().gap(6);
  for (std::string_view hex : kRow2) row2.child(swatch(hex));
  auto custom_button = gui::div()
                           .id(id_of(target, stop, "custom"))
                           .size(18)
                           .flex_shrink_0()
                           .rounded(9999)
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .cursor_pointer()
                           .bg(custom_value ? gui::rgba((*custom_value << 8) | 0xFF) : colors.hover_bg)
                           .border(1)
                           .border_color(custom || editing_here ? colors.accent : colors.active_bg)
                           .tooltip(toolkit::widgets::chip_tip(manager::t("shot-props-custom-color"), background::tip_colors_of(colors)))
                           .on_click(cx.listener<Click>([target, stop](ShotAnnotateView& view, const Click&, gui::Window&,
                                                                       AnnotateContext& c) {
                             if (view.color_panel_open) return;
                             view.color_panel_open = true;
                             view.color_panel_target = {target, stop};
                             x11_win::show_color_panel(seed_of(view, target, stop));
                             c.spawn([](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
                                return follow_color_panel(std::move(self), std::move(async));
                              }).detach();
                             c.notify();
                           }));
  if (!custom_value) custom_button.child(toolkit::icon(toolkit::Icon::Plus, colors.text_secondary, 10));
  row2.child(std::move(custom_button));
  return gui::div().flex_col().gap(6).child(std::move(row1)).child(std::move(row2));
}

}  // namespace pivra::shot_annotate
