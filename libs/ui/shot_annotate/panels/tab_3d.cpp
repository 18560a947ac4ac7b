// The 3D tab of the side panel and the pose it edits: the looks, the lens
// and bokeh chips and the focus button, one labelled slider per numeric
// value (a drag previews, the release is one undo step), and aiming on the
// canvas: a drag turns the card, with Shift or the right button it shifts
// it, the wheel lifts it.

#include <algorithm>
#include <array>
#include <cmath>

#include "i18n/manager.h"
#include "model/screenshot/shot_3d.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/shot_annotate/panels/tab_3d.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

using Click = gui::ClickEvent;

struct SliderKind {
  const char* label;
  float Shot3d::*field;
  float scale, offset, step;  // value = round((r × scale + offset) / step) × step
};
constexpr std::array<SliderKind, 8> kSliders{{
    {"shot-3d-yaw", &Shot3d::yaw_deg, 100, -50, 1},
    {"shot-3d-pitch", &Shot3d::pitch_deg, 70, -35, 1},
    {"shot-3d-roll", &Shot3d::roll_deg, 40, -20, 1},
    {"shot-3d-height", &Shot3d::height, 1, 0, 0.01f},
    {"shot-3d-focal", &Shot3d::focal_mm, 184, 16, 1},
    {"shot-3d-aperture", &Shot3d::aperture, 14.8f, 1.2f, 0.1f},
    {"shot-3d-shadow", &Shot3d::shadow, 1, 0, 0.01f},
    {"shot-3d-reflection", &Shot3d::reflection, 1, 0, 0.01f},
}};

// A chip of the tab: its key (the element id is "chip-" and the key) and label.
struct D3Chip {
  const char* key;
  const char* label;
};
constexpr D3Chip kLookChips[] = {{"d3-preset-flat", "shot-3d-preset-flat"},
                                 {"d3-preset-hero", "shot-3d-preset-hero"},
                                 {"d3-preset-overhead", "shot-3d-preset-overhead"},
                                 {"d3-preset-side", "shot-3d-preset-side"},
                                 {"d3-preset-corridor", "shot-3d-preset-corridor"}};
// In the order of shot_3d::kLensFocalMm.
constexpr D3Chip kLensChips[] = {{"d3-focal-wide", "shot-3d-focal-wide"},
                                 {"d3-focal-std", "shot-3d-focal-standard"},
                                 {"d3-focal-tele", "shot-3d-focal-tele"}};
// In the order of BokehShape.
constexpr D3Chip kBokehChips[] = {{"d3-bokeh-circle", "shot-3d-bokeh-circle"},
                                  {"d3-bokeh-hex", "shot-3d-bokeh-hexagon"},
                                  {"d3-bokeh-ana", "shot-3d-bokeh-anamorphic"}};

std::string chip_id(const D3Chip& c) { return fmt::format("chip-{}", c.key); }

// A lens or bokeh chip: tinted in the accent while chosen.
gui::Element option_chip(const D3Chip& c, bool selected, const ThemeColors& colors, gui::Listener<Click> click) {
  return chip_base(chip_id(c), manager::t(c.label), selected ? colors.accent_ring : colors.hover_bg,
                   selected ? colors.accent : colors.text_secondary, 24)
      .px(10)
      .hover([hover = colors.border, selected](gui::StyleRefinement& st) {
        if (!selected) st.bg(hover);
      })
      .on_click(std::move(click));
}

gui::Element chip_row() { return gui::div().flex_row().flex_wrap().gap(6); }

std::string shown_value(std::size_t kind, float v) {
  switch (kind) {
    case 0:
    case 1:
    case 2: return fmt::format("{}°", std::lround(v));
    case 4: return fmt::format("{}mm", std::lround(v));
    case 5: return fmt::format("f/{:.1f}", v);
    default: return fmt::format("{}%", std::lround(v * 100));
  }
}

float fraction_of(std::size_t kind, float v) {
  const SliderKind& k = kSliders[kind];
  return std::clamp((v - k.offset) / k.scale, 0.0f, 1.0f);
}

void end_slider(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window&, AnnotateContext& cx) {
  if (e.button == gui::MouseButton::Left && v.d3_drag_slider) end_3d_slider_drag(v, cx);
}

gui::Element slider_row(std::size_t kind, const Shot3d& shown, const ThemeColors& colors, AnnotateContext& cx) {
  const std::string id = fmt::format("shot-d3-slider-{}", kind);
  const float value = shown.*kSliders[kind].field;
  const float f = fraction_of(kind, value);
  auto at = [kind, id](ShotAnnotateView& v, float x, gui::Window& w, AnnotateContext& c) {
    const gui::Node* n = w.tree().find(id);
    if (!n) return;
    drag_3d_slider_to(v, std::uint8_t(kind), (x - n->bounds.origin.x - 6) / std::max(n->bounds.size.width - 12, 1.0f), c);
  };
  auto track = gui::div()
                   .id(id)
                   .relative()
                   .flex_1()
                   .h(18)
                   .cursor_pointer()
                   .on_mouse_down(gui::MouseButton::Left,
                                  cx.listener<gui::MouseDownEvent>([at](ShotAnnotateView& v, const gui::MouseDownEvent& e,
                                                                        gui::Window& w, AnnotateContext& c) { at(v, e.position.x, w, c); }))
                   .on_mouse_move(cx.listener<gui::MouseMoveEvent>([at, kind](ShotAnnotateView& v, const gui::MouseMoveEvent& e,
                                                                              gui::Window& w, AnnotateContext& c) {
                     if (e.pressed_button == gui::MouseButton::Left && v.d3_drag_slider == kind) at(v, e.position.x, w, c);
                   }))
                   .child(slider_rail(f, 12, 7, colors));
  return gui::div()
      .flex_row()
      .items_center()
      .gap(8)
      .child(gui::div().w(72).child(gui::text(manager::t(kSliders[kind].label)).text_size(11).text_color(colors.text_secondary)))
      .child(std::move(track))
      .child(gui::div().id(fmt::format("shot-3d-value-{}", kind)).w(44).child(
          gui::text(shown_value(kind, value)).text_size(11).text_color(colors.text_muted)));
}

}  // namespace

Shot3d default_3d_pose() { return shot_3d::hero_scene(); }

std::optional<Shot3d> look_pose(std::uint8_t preset) {
  if (preset == 0 || preset > std::size(shot_3d::kPresetPoses)) return std::nullopt;
  return shot_3d::preset_scene(shot_3d::Shot3dPreset(preset - 1));
}

float three_d_slider_value(std::uint8_t kind, float fraction) {
  if (kind >= kSliders.size()) return 0;
  const SliderKind& k = kSliders[kind];
  const float raw = std::clamp(fraction, 0.0f, 1.0f) * k.scale + k.offset;
  return std::round(raw / k.step) * k.step;
}

std::optional<Shot3d> ShotAnnotateView::shot_3d() const {
  if (!three_d) return std::nullopt;
  Shot3d s = *three_d;
  if (d3_drag_slider && *d3_drag_slider < kSliders.size()) {
    s.*kSliders[*d3_drag_slider].field = d3_drag_value;
    s = shot_3d::clamped(s);
  }
  return shot_3d::clamped(s);
}

void ShotAnnotateView::set_shot_3d(gui::Context<ShotAnnotateView>& cx) {
  if (three_d) three_d = shot_3d::clamped(*three_d);
  compose_dirty = true;
  remember_background();
  cx.notify();
}

void ShotAnnotateView::set_shot_3d_undoable(gui::Context<ShotAnnotateView>& cx) {
  if (!std::exchange(aim_drag, std::nullopt)) return;
  // The undo step holds the window as the aim's press found it (3D off, if it was).
  background::end_look_drag(*this);
  set_shot_3d(cx);
}

void on_3d_preset_chip(ShotAnnotateView& v, std::uint8_t preset, AnnotateContext& cx) {
  const std::optional<Shot3d> pose = look_pose(preset);
  v.focus_picking = false;
  v.d3_drag_slider.reset();
  v.d3_drag_value = 0;
  if (pose == v.three_d) {  // the look already shown: no step of its own
    cx.notify();
    return;
  }
  v.push_undo();
  v.three_d = pose;
  v.set_shot_3d(cx);
}

void ShotAnnotateView::set_lens(std::uint8_t index, gui::Context<ShotAnnotateView>& cx) {
  if (index >= std::size(shot_3d::kLensFocalMm)) return;
  const float focal = shot_3d::kLensFocalMm[index];
  if (three_d && three_d->focal_mm == focal) return;
  push_undo();
  if (!three_d) three_d = default_3d_pose();
  three_d->focal_mm = focal;
  set_shot_3d(cx);
}

void ShotAnnotateView::set_bokeh(screenshot::BokehShape shape, gui::Context<ShotAnnotateView>& cx) {
  if (std::size_t(shape) >= std::size(kBokehChips) || (three_d && three_d->bokeh == shape)) return;
  push_undo();
  if (!three_d) three_d = default_3d_pose();
  three_d->bokeh = shape;
  set_shot_3d(cx);
}

void ShotAnnotateView::toggle_focus_picking(gui::Context<ShotAnnotateView>& cx) {
  const bool had_3d = three_d.has_value();
  toolkit::widgets::toggle_focus_picking(focus_picking, three_d);
  if (three_d && !had_3d) compose_dirty = true;  // the card to pick on is drawn
  cx.notify();
}

void drag_3d_slider_to(ShotAnnotateView& v, std::uint8_t kind, float fraction, AnnotateContext& cx) {
  if (kind >= kSliders.size()) return;
  if (!v.d3_drag_slider) {
    // The drag's undo step holds the window as the press found it; a slider turns 3D on.
    background::begin_look_drag(v);
    if (!v.three_d) v.three_d = default_3d_pose();
  }
  v.d3_drag_slider = kind;
  v.d3_drag_value = three_d_slider_value(kind, fraction);
  v.compose_dirty = true;
  cx.notify();
}

void end_3d_slider_drag(ShotAnnotateView& v, AnnotateContext& cx) {
  const auto kind = std::exchange(v.d3_drag_slider, std::nullopt);
  if (!kind || *kind >= kSliders.size()) return;
  background::begin_look_drag(v);  // a release whose press was not seen: the step from here
  if (!v.three_d) v.three_d = default_3d_pose();
  (*v.three_d).*kSliders[*kind].field = v.d3_drag_value;
  background::end_look_drag(v);
  v.set_shot_3d(cx);
}

void begin_3d_aim(ShotAnnotateView& v, gui::Point press, bool offset) {
  background::begin_look_drag(v);
  if (!v.three_d) v.three_d = default_3d_pose();
  v.aim_drag = ShotAnnotateView::AimDrag{press, offset, *v.three_d};
}

void follow_3d_aim(ShotAnnotateView& v, gui::Point at, AnnotateContext& cx) {
  if (!v.aim_drag) return;
  const float dx = at.x - v.aim_drag->press.x, dy = at.y - v.aim_drag->press.y;
  Shot3d s = v.aim_drag->origin;
  if (v.aim_drag->offset) {
    s.offset_x = std::clamp(s.offset_x + 0.0012f * dx, -0.35f, 0.35f);
    s.offset_y = std::clamp(s.offset_y - 0.0012f * dy, -0.35f, 0.35f);
  } else {
    s.yaw_deg += 0.18f * dx;
    s.pitch_deg -= 0.14f * dy;
  }
  v.three_d = shot_3d::clamped(s);
  v.compose_dirty = true;
  cx.notify();
}

void lift_3d_by_wheel(ShotAnnotateView& v, float factor, AnnotateContext& cx) {
  if (!v.three_d) return;
  const float height = std::clamp(v.three_d->height + 1.6f * (factor - 1), 0.0f, 1.0f);
  if (height == v.three_d->height) return;
  v.push_undo();
  v.three_d->height = height;
  v.set_shot_3d(cx);
}

gui::Element render_3d_tab(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx) {
  const ThemeColors& theme = colors.theme;
  const std::optional<Shot3d> shown = v.shot_3d();
  const auto matching = shot_3d::matching_preset(shown);
  auto looks = chip_row();
  for (std::uint8_t i = 0; i < std::size(kLookChips); ++i) {
    const bool on = i == 0 ? !shown : matching && std::uint8_t(*matching) + 1 == i;
    looks.child(text_chip(chip_id(kLookChips[i]), manager::t(kLookChips[i].label), on, colors, 24)
                    .on_click(cx.listener<Click>([i](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
                      on_3d_preset_chip(view, i, c);
                    })));
  }
  const auto lens = shown ? shot_3d::matching_lens(shown->focal_mm) : std::nullopt;
  auto lenses = chip_row();
  for (std::uint8_t i = 0; i < std::size(kLensChips); ++i)
    lenses.child(option_chip(kLensChips[i], lens == i, theme,
                             cx.listener<Click>([i](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
                               view.set_lens(i, c);
                             })));
  auto bokeh = chip_row();
  for (std::uint8_t i = 0; i < std::size(kBokehChips); ++i) {
    const auto shape = screenshot::BokehShape(i);
    bokeh.child(option_chip(kBokehChips[i], shown && shown->bokeh == shape, theme,
                            cx.listener<Click>([shape](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
                              view.set_bokeh(shape, c);
                            })));
  }
  const bool picking = v.focus_picking;
  auto focus = text_chip("d3-focus-pick", manager::t(picking ? "shot-3d-focus-picking" : "shot-3d-focus-pick"), picking,
                         colors, 28)
                   .tooltip(shot_tip(manager::t("shot-3d-focus-hint"), colors))
                   .on_click(cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
                     view.toggle_focus_picking(c);
                   }));
  // While 3D is off the sliders stand at the scene's defaults: flat, a 50 mm lens at f/8.
  const Shot3d pose = shown.value_or(Shot3d{});
  auto tab = gui::div()
                 .id("shot-3d-tab")
                 .w_full()
                 .p(14)
                 .flex_col()
                 .gap(12)
                 .on_mouse_up(gui::MouseButton::Left, cx.listener<gui::MouseUpEvent>(end_slider))
                 .on_mouse_up_out(cx.listener<gui::MouseUpEvent>(end_slider))
                 .child(gui::text(manager::t("shot-3d-hint")).text_size(11).text_color(colors.text_muted))
                 .child(hint_label(manager::t("shot-3d-presets"), colors))
                 .child(std::move(looks))
                 .child(hint_label(manager::t("shot-3d-pose"), colors));
  for (std::size_t k = 0; k < 4; ++k) tab.child(slider_row(k, pose, theme, cx));
  tab.child(hint_label(manager::t("shot-3d-lens"), colors)).child(std::move(lenses));
  for (std::size_t k = 4; k < 6; ++k) tab.child(slider_row(k, pose, theme, cx));
  tab.child(hint_label(manager::t("shot-3d-focus"), colors))
      .child(gui::div().flex_row().child(std::move(focus)))
      .child(hint_label(manager::t("shot-3d-bokeh"), colors))
      .child(std::move(bokeh));
  for (std::size_t k = 6; k < kSliders.size(); ++k) tab.child(slider_row(k, pose, theme, cx));
  return tab;
}

}  // namespace pivra::shot_annotate
