// The crop bar's image size control: the size the crop will have, in
// pixels or percent of the shot, and a popover in which a width or height
// is typed (digits and a point, six characters, through the window's keys
// and input method), the unit chosen and the aspect locked; Resize applies
// the typed size to the pending crop rectangle (commit_crop_size_field).

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::uint8_t kPopover = std::uint8_t(OpenMenu::ImageSize);
constexpr float kPopoverGap = 36, kPopoverHeight = 160;

// The popover opens below the bar, or above it when the stage has no room below.
bool opens_above(const ShotAnnotateView& v) {
  const auto stage = v.read_canvas_bounds();
  const auto crop = v.crop_or_marquee_rect();
  if (!stage || !crop) return false;
  return crop_bar_origin(*crop, stage->size).y + kPopoverGap + kPopoverHeight > stage->size.height;
}

std::uint32_t pixels_of(float fraction, std::uint32_t side) {
  const double px = std::round(double(std::fabs(fraction)) * side);
  return std::uint32_t(std::clamp(px, 1.0, double(std::max(side, 1u))));
}

bool popover_open(const ShotAnnotateView& v) { return v.crop_size_edit || v.open_popover == kPopover; }

bool percent(const ShotAnnotateView& v) { return v.crop_size_unit == 1; }

// The value a box shows when it is not typed into.
std::string axis_value(const ShotAnnotateView& v, std::uint8_t axis) {
  const auto [w, h] = crop_size_px(v);
  const std::uint32_t px = axis ? h : w;
  if (!percent(v)) return fmt::format("{}", px);
  const std::uint32_t side = std::max(axis ? v.shot.height : v.shot.width, 1u);
  return fmt::format("{}", std::lround(double(px) / side * 100));
}

template <class Handler>
gui::Element clickable(gui::Element e, AnnotateContext& cx, Handler handler) {
  return toolkit::widgets::on_click_update(std::move(e), cx.weak_entity(), std::move(handler));
}

gui::Element crop_size_field(ShotAnnotateView& v, std::uint8_t axis, const char* label, const ShotPanelColors& colors,
                             AnnotateContext& cx) {
  const bool editing = v.crop_size_edit && v.crop_size_axis == axis;
  const std::string text = editing ? *v.crop_size_edit : axis_value(v, axis);
  auto box = gui::div()
                 .id(axis ? "shot-crop-dim-h" : "shot-crop-dim-w")
                 .w(88)
                 .h(28)
                 .flex_shrink_0()
                 .rounded(6)
                 .bg(colors.chip_bg)
                 .border(1)
                 .border_color(editing ? colors.accent : colors.border)
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .cursor(gui::CursorStyle::IBeam)
                 .on_mouse_down(gui::MouseButton::Left,
                                cx.listener<gui::MouseDownEvent>([axis](ShotAnnotateView& view, const gui::MouseDownEvent& e,
                                                                        gui::Window& w, AnnotateContext& c) {
                                  w.focus(view.focus_handle);
                                  begin_crop_size_edit(view, axis, e.click_count, c);
                                }))
                 .child(input_text_box(text, editing, v.field_selection.anchor, v.field_selection.caret, colors));
  return gui::div().flex_col().flex_shrink_0().gap(4).child(gui::text(manager::t(label)).text_size(10).text_color(colors.text_dim)).child(std::move(box));
}

gui::Element unit_chip(bool chip_percent, bool current_percent, const ShotPanelColors& colors, AnnotateContext& cx) {
  auto chip = text_chip(chip_percent ? "shot-crop-unit-pct" : "shot-crop-unit-px",
                        manager::t(chip_percent ? "shot-crop-unit-percent" : "shot-crop-unit-px"),
                        chip_percent == current_percent, colors);
  return clickable(std::move(chip), cx,
                   [chip_percent](ShotAnnotateView& v, AnnotateContext& c) { set_crop_size_unit(v, chip_percent, c); });
}

gui::Element popover_button(const char* id, const char* label, bool primary, const ShotPanelColors& colors) {
  return gui::div()
      .id(id)
      .h(28)
      .px(12)
      .rounded(6)
      .flex_row()
      .items_center()
      .cursor_pointer()
      .text_size(12)
      .bg(primary ? colors.accent : colors.chip_bg)
      .text_color(primary ? colors.primary_button_text : colors.text_muted)
      .child(gui::text(manager::t(label)));
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> crop_size_px(const ShotAnnotateView& v) {
  const std::uint32_t W = std::max(v.shot.width, 1u), H = std::max(v.shot.height, 1u);
  if (v.crop_pending) return {pixels_of(v.crop_rect.w, W), pixels_of(v.crop_rect.h, H)};
  if (v.drag && v.drag->kind == CanvasDrag::Kind::NewCrop)
    return {pixels_of(v.drag->current[0] - v.drag->start[0], W), pixels_of(v.drag->current[1] - v.drag->start[1], H)};
  return {W, H};
}

std::string crop_size_text(const ShotAnnotateView& v) {
  return fmt::format("{} × {} {}", axis_value(v, 0), axis_value(v, 1),
                     manager::t(percent(v) ? "shot-crop-unit-percent" : "shot-crop-unit-px"));
}

void toggle_crop_size_popover(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.open_popover != kPopover) {
    v.open_popover = kPopover;
  } else {
    v.crop_size_edit.reset();  // closing drops a half-typed value
    v.open_popover = std::uint8_t(OpenMenu::None);
  }
  cx.notify();
}

void begin_crop_size_edit(ShotAnnotateView& v, std::uint8_t axis, int clicks, AnnotateContext& cx) {
  if (!(v.crop_size_edit && v.crop_size_axis == axis)) {
    if (v.text_edit) v.commit_text_edit(cx);
    if (v.number_field) v.commit_number_field(cx);
    v.commit_step_label(cx);
    if (v.preset_menu_open) {
      v.preset_menu_open = v.preset_name_editing = v.preset_default_list_open = false;
      v.preset_menu_state = 0;
    }
    if (v.crop_size_edit) v.commit_crop_size_field(cx);
    v.crop_size_axis = axis;
    const std::string text = axis_value(v, axis);
    const std::size_t count = text.size();  // digits only
    v.crop_size_edit = text;
    if (v.input_caret_placed)
      v.field_selection = {std::min(v.field_selection.anchor, count), std::min(v.field_selection.caret, count)};
    else
      v.field_selection = {count, count};
    v.input_caret_placed = false;
    v.watermark_marked.reset();
    v.preset_name_marked.reset();
  }
  if (clicks >= 2) v.field_selection = {0, v.crop_size_edit->size()};
  cx.notify();
}

void set_crop_size_unit(ShotAnnotateView& v, bool to_percent, AnnotateContext& cx) {
  // A typed number is read in the unit it was typed in.
  if (v.crop_size_edit) v.commit_crop_size_field(cx);
  v.crop_size_unit = to_percent ? 1 : 0;
  v.open_popover = kPopover;
  cx.notify();
}

void apply_crop_size_popover(ShotAnnotateView& v, AnnotateContext& cx) {
  v.commit_crop_size_field(cx);
  v.open_popover = std::uint8_t(OpenMenu::None);
  cx.notify();
}

void cancel_crop_size_popover(ShotAnnotateView& v, AnnotateContext& cx) {
  v.open_popover = std::uint8_t(OpenMenu::None);
  v.crop_size_edit.reset();
  cx.notify();
}

gui::Element render_crop_size(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx) {
  const bool open = popover_open(v);
  auto chip = gui::div()
                  .id("shot-crop-size")
                  .h(28)
                  .px(10)
                  .rounded(6)
                  .bg(colors.chip_bg)
                  .border(1)
                  .border_color(open ? colors.accent : colors.border)
                  .flex_row()
                  .items_center()
                  .cursor_pointer()
                  .child(gui::text(crop_size_text(v)).font_family("SF Mono").text_size(11).text_color(colors.text));
  auto control = gui::div()
                     .id("shot-crop-size-control")
                     .relative()
                     .flex_row()
                     .items_center()
                     .gap(8)
                     .child(gui::text(manager::t("shot-crop-size")).text_size(11).text_color(colors.text_muted))
                     .child(clickable(std::move(chip), cx,
                                      [](ShotAnnotateView& view, AnnotateContext& c) { toggle_crop_size_popover(view, c); }));
  if (!open) return control;
  const gui::Rgba hover = colors.chip_hover_bg;
  const bool locked = v.lock_aspect;
  auto lock = gui::div()
                  .id("shot-crop-lock")
                  .size(28)
                  .mt(16)
                  .rounded(6)
                  .bg(locked ? colors.chip_hover_bg : colors.chip_bg)
                  .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .tooltip(shot_tip(manager::t("shot-crop-lock-aspect"), colors))
                  .child(toolkit::icon(toolkit::Icon::Lock, locked ? colors.accent : colors.text_dim, 12));
  auto pop = gui::div()
                 .id("shot-crop-pop")
                 .absolute()
                 .left(48)
                 .w(280)
                 .rounded(12)
                 .bg(colors.surface_bg)
                 .border(1)
                 .border_color(colors.border)
                 .shadow({gui::rgba(0x00000047), {0, 6}, 16, 0})
                 .p(14)
                 .flex_col()
                 .gap(10)
                 .occlude()
                 .child(gui::div()
                            .flex_row()
                            .flex_shrink_0()
                            .items_center()
                            .gap(8)
                            .child(crop_size_field(v, 0, "shot-crop-width", colors, cx))
                            .child(crop_size_field(v, 1, "shot-crop-height", colors, cx))
                            .child(clickable(std::move(lock), cx, [](ShotAnnotateView& view, AnnotateContext& c) {
                              view.lock_aspect = !view.lock_aspect;
                              c.notify();
                            })))
                 .child(gui::div()
                            .flex_row()
                            .flex_shrink_0()
                            .gap(6)
                            .child(unit_chip(false, percent(v), colors, cx))
                            .child(unit_chip(true, percent(v), colors, cx)))
                 .child(gui::div()
                            .flex_row()
                            .flex_shrink_0()
                            .justify_end()
                            .gap(8)
                            .child(clickable(popover_button("shot-crop-pop-cancel", "common-cancel", false, colors), cx,
                                             [](ShotAnnotateView& view, AnnotateContext& c) {
                                               cancel_crop_size_popover(view, c);
                                             }))
                            .child(clickable(popover_button("shot-crop-pop-apply", "shot-crop-apply", true, colors), cx,
                                             [](ShotAnnotateView& view, AnnotateContext& c) {
                                               apply_crop_size_popover(view, c);
                                             })));
  if (opens_above(v)) pop.bottom(kPopoverGap);
  else pop.top(kPopoverGap);
  control.child(gui::deferred(toolkit::widgets::fade_in_maybe_slide(std::move(pop), "shot-crop-in", true), 90));
  return control;
}

}  // namespace pivra::shot_annotate
