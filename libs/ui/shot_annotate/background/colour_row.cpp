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
#include "ui/shot_annotate/events/prop_events.h"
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

// The colour a layer target shows before it is written, or none for the
// targets that change at once.
std::optional<ShotAnnotateView::LayerTextEdit>* pending_slot(ShotAnnotateView& v, ShotColorTarget target) {
  switch (target) {
    case ShotColorTarget::Color: return &v.custom_color_edit;
    case ShotColorTarget::TextBackground: return &v.text_bg_color_edit;
    case ShotColorTarget::StepText: return &v.text_color_edit;
    case ShotColorTarget::Watermark:
    case ShotColorTarget::SolidColor:
    case ShotColorTarget::GradientFrom:
    case ShotColorTarget::GradientTo:
    case ShotColorTarget::GradientStop: break;
  }
  return nullptr;
}

// The selected layer a followed colour is shown on (a text layer's plate, a
// step marker's number), or none: then the colour goes to the defaults.
std::optional<std::size_t> followed_layer(const ShotAnnotateView& v, ShotColorTarget target) {
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size()) return std::nullopt;
  const OverlayMode mode = v.doc.layers()[*v.selected_layer].mode;
  switch (target) {
    case ShotColorTarget::Color:
      if (v.panel_tab == std::uint8_t(PanelTab::Watermark)) return std::nullopt;
      return v.selected_layer;
    case ShotColorTarget::TextBackground: return mode == OverlayMode::text ? v.selected_layer : std::nullopt;
    case ShotColorTarget::StepText: return mode == OverlayMode::step ? v.selected_layer : std::nullopt;
    case ShotColorTarget::Watermark:
    case ShotColorTarget::SolidColor:
    case ShotColorTarget::GradientFrom:
    case ShotColorTarget::GradientTo:
    case ShotColorTarget::GradientStop: break;
  }
  return std::nullopt;
}

// Shows the chooser's colour on the layer; true when that changed anything.
bool follow_on_layer(ShotAnnotateView& v, ShotColorTarget target, std::size_t index, const std::string& picked,
                     AnnotateContext& cx) {
  auto& slot = *pending_slot(v, target);
  if (slot && pending_colour_target(v, slot) == index && base::ascii_iequals(slot->text, picked)) return false;
  ShotLayer as_was = slot && pending_colour_target(v, slot) == index ? slot->layer_as_was : v.doc.layers()[index];
  slot = ShotAnnotateView::LayerTextEdit{index, picked, std::move(as_was)};
  if (target == ShotColorTarget::TextBackground && v.text_edit) v.relayout_text_editor(cx);
  v.compose_dirty = true;
  return true;
}

// The chooser closed: the colour it left on a layer is written, one undo step.
void commit_followed_colour(ShotAnnotateView& v, ShotColorTarget target, AnnotateContext& cx) {
  auto* slot = pending_slot(v, target);
  if (!slot || !*slot) return;
  const ShotAnnotateView::LayerTextEdit edit = std::move(**slot);
  slot->reset();
  const auto index = find_layer_again(v.doc.layers(), edit.layer, edit.layer_as_was);
  v.push_undo();
  if (index) {
    v.doc.checkpoint();
    OverlayLayer& l = v.doc.layers_mut()[*index].layer;
    const auto colour = overlay::OverlayColor::from(edit.text);
    switch (target) {
      case ShotColorTarget::Color: l.color = colour; break;
      case ShotColorTarget::TextBackground: {
        auto& c = l.content_mut();
        c.text_bg_color = colour;
        if (!c.text_bg_radius_px) c.text_bg_radius_px = v.text_bg_radius;
        v.refit_text_layer(*index, cx);
        break;
      }
      case ShotColorTarget::StepText:
      case ShotColorTarget::Watermark:
      case ShotColorTarget::SolidColor:
      case ShotColorTarget::GradientFrom:
      case ShotColorTarget::GradientTo:
      case ShotColorTarget::GradientStop: l.content_mut().text_color = colour; break;
    }
    v.compose_dirty = true;
  }
  v.remember_tool_prefs(cx);
}

// Follows the desktop's colour chooser while it is open: each new colour goes
// to the target, shown on a selected layer until the chooser closes.
gui::Task<void> follow_color_panel(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
  for (;;) {
    auto wait = gui::sleep_for(kPanelPoll);
    co_await wait;
    bool open = false;
    const bool alive = async.update(self, [&](ShotAnnotateView& v, AnnotateContext& cx) {
                             if (!v.color_panel_open) return;
                             const auto [target, stop] = v.color_panel_target;
                             if (!x11_win::color_panel_shown(cx.app())) {
                               v.color_panel_open = false;
                               commit_followed_colour(v, target, cx);
                               cx.notify();
                               return;
                             }
                             open = true;
                             const auto picked = x11_win::read_color_panel(cx.app());
                             if (!picked) return;
                             if (const auto layer = followed_layer(v, target)) {
                               if (follow_on_layer(v, target, *layer, *picked, cx)) cx.notify();
                             } else if (!base::ascii_iequals(*picked, seed_of(v, target, stop))) {
                               v.apply_palette_color(target, stop, *picked, cx);
                             }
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

gui::Element transparent_swatch(ShotColorTarget target, std::size_t stop, bool on, float size, const ThemeColors& colors,
                                AnnotateContext& cx) {
  return gui::div()
      .id(id_of(target, stop, clear_name(target)))
      .size(size)
      .flex_shrink_0()
      .rounded(9999)
      .overflow_hidden()
      .cursor_pointer()
      .border(2)
      .border_color(on ? colors.text : colors.active_bg)
      .tooltip(toolkit::widgets::chip_tip(manager::t("shot-bg-transparent"), background::tip_colors_of(colors)))
      .child(checkerboard().size_full())
      .on_click(cx.listener<Click>([target, stop](ShotAnnotateView& view, const Click&, gui::Window&,
                                                  AnnotateContext& c) { clear_target(view, target, stop, c); }));
}

gui::Element custom_colour_swatch(ShotAnnotateView& v, const std::string& current, bool custom, ShotColorTarget target,
                                  std::size_t stop, float size, const ThemeColors& colors, AnnotateContext& cx) {
  const std::optional<std::uint32_t> custom_value = custom && current.size() >= 7 ? parse_hex_rgb(current) : std::nullopt;
  // Background targets 4 and 5 share the chooser's target; the stop is part of its own.
  const auto editor_target = [](ShotColorTarget t) { return t == ShotColorTarget::GradientFrom ? ShotColorTarget::SolidColor : t; };
  const bool editing_here = v.color_panel_open && editor_target(v.color_panel_target.first) == editor_target(target) &&
                            (target != ShotColorTarget::GradientStop || v.color_panel_target.second == stop);
  auto button = gui::div()
                    .id(id_of(target, stop, "custom"))
                    .size(size)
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
                                                                AnnotateContext& c) { open_colour_chooser(view, target, stop, c); }));
  if (!custom_value) button.child(toolkit::icon(toolkit::Icon::Plus, colors.text_secondary, 10));
  return button;
}

void open_colour_chooser(ShotAnnotateView& v, ShotColorTarget target, std::size_t stop, AnnotateContext& cx) {
  // One chooser at a time: an open one keeps the target it was opened for.
  if (v.color_panel_open) return;
  v.color_panel_open = true;
  v.color_panel_target = {target, stop};
  x11_win::show_color_panel(cx.app(), seed_of(v, target, stop));
  cx.spawn([](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return follow_color_panel(std::move(self), std::move(async));
    }).detach();
  cx.notify();
}

gui::Element choice_row(ShotAnnotateView& v, const std::string& current, bool transparent, ShotColorTarget target,
                        const ThemeColors& colors, AnnotateContext& cx) {
  const std::size_t stop = v.selected_gradient_stop;
  const auto selected = [&](std::string_view swatch) { return !transparent && base::ascii_iequals(current, swatch); };
  const bool custom = !transparent && std::ranges::none_of(kRow1, selected) && std::ranges::none_of(kRow2, selected);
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
  row1.child(transparent_swatch(target, stop, transparent, 18, colors, cx));
  auto row2 = gui::div().flex_row().gap(6);
  for (std::string_view hex : kRow2) row2.child(swatch(hex));
  row2.child(custom_colour_swatch(v, current, custom, target, stop, 18, colors, cx));
  return gui::div().flex_col().gap(6).child(std::move(row1)).child(std::move(row2));
}

}  // namespace pivra::shot_annotate
