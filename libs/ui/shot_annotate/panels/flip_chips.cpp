// The transform tab: the whole capture turned by a quarter, mirrored or
// flipped, each change one undo step that drops the baked background so the
// next compose bakes it in the new orientation.

#include <array>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::array<std::uint16_t, 4> kRotations{0, 90, 180, 270};

// A chip taking an equal share of its row, 28 px high.
gui::Element row_share_chip(std::string id, std::string label, gui::Rgba background, gui::Rgba text) {
  return chip_base(std::move(id), std::move(label), background, text, 28)
      .flex_grow(1)
      .flex_shrink(1)
      .flex_basis(gui::Length::percent(0));
}

gui::Element rotation_chip(std::uint16_t angle, bool selected, const ShotPanelColors& colors, AnnotateContext& cx) {
  auto chip = row_share_chip(fmt::format("shot-xform-rot-{}", angle), fmt::format("{}°", angle),
                             selected ? colors.accent : colors.chip_bg, selected ? colors.text_on_accent : colors.text_muted)
                  .tooltip(shot_tip(manager::t(fmt::format("shot-transform-{}", angle)), colors));
  return toolkit::widgets::on_click_update(std::move(chip), cx.weak_entity(),
                                           [angle](ShotAnnotateView& v, AnnotateContext& c) { set_rotation(v, angle, c); });
}

}  // namespace

std::uint16_t normalised_rotation(int degrees) {
  return degrees == 90 || degrees == 180 || degrees == 270 ? std::uint16_t(degrees) : 0;
}

void set_rotation(ShotAnnotateView& v, std::uint16_t degrees, AnnotateContext& cx) {
  const std::uint16_t to = normalised_rotation(degrees);
  if (to == normalised_rotation(v.transform.rotate)) return;
  v.push_undo();
  v.transform.rotate = to;
  v.invalidate_background_cache(cx);
}

void toggle_flip(ShotAnnotateView& v, bool vertical, AnnotateContext& cx) {
  v.push_undo();
  bool& flip = vertical ? v.transform.flip_v : v.transform.flip_h;
  flip = !flip;
  v.invalidate_background_cache(cx);
}

void ShotAnnotateView::invalidate_background_cache(gui::Context<ShotAnnotateView>& cx) {
  bg_bake.reset();
  bg_bake_key.clear();
  bg_bake_image.reset();
  if (active_preset_id) {
    active_preset_id.reset();
    remember_background();
  }
  compose_dirty = true;
  cx.notify();
}

gui::Element flip_chip(std::string id, std::string label, bool on, const ShotPanelColors& colors, bool vertical,
                       AnnotateContext& cx) {
  const ThemeColors& t = colors.theme;
  auto chip = row_share_chip(std::move(id), std::move(label), on ? t.accent_ring : t.hover_bg, on ? t.accent : t.text_secondary);
  return toolkit::widgets::on_click_update(std::move(chip), cx.weak_entity(),
                                           [vertical](ShotAnnotateView& v, AnnotateContext& c) { toggle_flip(v, vertical, c); });
}

gui::Element render_transform_tab(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx) {
  const std::uint16_t current = normalised_rotation(v.transform.rotate);
  auto rotations = gui::div().flex_row().items_center().gap(4);
  for (std::uint16_t angle : kRotations) rotations.child(rotation_chip(angle, angle == current, colors, cx));
  auto flips = gui::div()
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .child(flip_chip("shot-xform-flip-h", manager::t("shot-transform-flip-h"), v.transform.flip_h, colors,
                                    false, cx))
                   .child(flip_chip("shot-xform-flip-v", manager::t("shot-transform-flip-v"), v.transform.flip_v, colors,
                                    true, cx));
  auto title = [&](const char* id) { return gui::text(manager::t(id)).text_size(10).text_color(colors.text_dim); };
  return gui::div()
      .id("shot-xform-tab")
      .w_full()
      .flex_col()
      .p(14)
      .gap(12)
      .child(gui::text(manager::t("shot-transform-hint")).text_size(11).text_color(colors.text_muted))
      .child(title("shot-transform-rotate"))
      .child(std::move(rotations))
      .child(title("shot-transform-flip"))
      .child(std::move(flips));
}

}  // namespace pivra::shot_annotate
