// What the presets menu's rows do: open and close the menu, apply a preset
// or clear the look, delete a preset, name a new one, and choose the
// default preset new windows open with. Presets are looked up by id in the
// list as it is when the click comes, so a reload in between cannot make a
// row act on another preset.

#include <algorithm>

#include "i18n/manager.h"
#include "model/screenshot/bg_preset.h"
#include "render/shot/background.h"
#include "ui/shot_annotate/background/background.h"

namespace pivra::shot_annotate::background {

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

const ShotBgPreset* find_preset(const ShotAnnotateView& v, const std::string& id) {
  const auto it = std::ranges::find(v.bg_presets, id, &ShotBgPreset::id);
  return it == v.bg_presets.end() ? nullptr : &*it;
}

// Edits in progress on the look end before it is replaced: the watermark
// text, the sliders of the side panel and the 3D focus pick.
void drop_look_edits(ShotAnnotateView& v, bool keep_aim) {
  v.watermark_editing = false;
  v.watermark_marked.reset();
  v.watermark_slider = 4;
  v.bg_slider_drag = BgSliderKind::None;
  v.d3_drag_slider.reset();
  v.focus_picking = false;
  if (!keep_aim) v.aim_drag.reset();
  v.bg_bake.reset();
  v.bg_bake_key.clear();
}

void finish_replaced_look(ShotAnnotateView& v, AnnotateContext& cx) {
  close_preset_menu(v);
  v.preset_name_marked.reset();
  v.remember_background();
  v.compose_dirty = true;
  cx.notify();
}

}  // namespace

void close_preset_menu(ShotAnnotateView& v) {
  v.preset_menu_open = v.preset_name_editing = v.preset_submenu_open = v.preset_default_list_open = false;
  v.preset_menu_state = 0;
}

void toggle_preset_menu(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.preset_menu_open) {
    close_preset_menu(v);
    v.preset_name_marked.reset();
    cx.notify();
    return;
  }
  v.preset_menu_open = true;
  v.reload_background_presets();
  v.open_popover = std::uint8_t(OpenMenu::None);
  v.number_field.reset();
  v.preset_default_list_open = v.preset_submenu_open = false;
  if (trim(v.preset_name_input).empty()) v.preset_name_input = v.background_label();
  cx.notify();
}

void apply_preset(ShotAnnotateView& v, const std::string& id, AnnotateContext& cx) {
  const ShotBgPreset* found = find_preset(v, id);
  if (!found) {
    v.reload_background_presets();
    found = find_preset(v, id);
  }
  if (!found) return;
  const ShotBgPreset preset = *found;
  v.push_undo();  // the whole look replaced: one step back to the one before
  drop_look_edits(v, false);
  v.background = preset.bg;
  v.canvas_radius = preset.bg ? preset.bg->canvas_radius : preset.canvas_radius;
  v.out_size = preset.out_size;
  v.number_field.reset();
  const std::uint8_t group = shot_background::out_size_class(preset.out_size);
  v.out_size_class = group == 5 ? 0 : group;  // a size of no group shows the Display group
  v.watermark = preset.watermark;
  v.transform = preset.transform;
  v.three_d = preset.three_d;
  v.active_preset_id = preset.id;
  v.preset_name_input = preset.name;
  finish_replaced_look(v, cx);
}

void clear_look(ShotAnnotateView& v, AnnotateContext& cx) {
  v.push_undo();
  drop_look_edits(v, true);
  v.background.reset();
  v.canvas_radius = 0;
  v.out_size.reset();
  v.number_field.reset();
  v.out_size_class = 0;
  v.watermark.reset();
  v.transform = ShotTransform{};
  v.three_d.reset();
  v.active_preset_id.reset();
  finish_replaced_look(v, cx);
}

void delete_preset(ShotAnnotateView& v, const std::string& id, AnnotateContext& cx) {
  // The store refuses ids that are not plain names of its folder; a failure leaves the list as the store has it.
  (void)shot_bg_preset::remove_preset(id);
  if (v.active_preset_id == id) v.active_preset_id.reset();
  v.reload_background_presets();
  cx.notify();
}

void begin_naming(ShotAnnotateView& v, AnnotateContext& cx) {
  const bool was_naming = v.preset_name_editing;
  v.begin_preset_name_edit(cx);
  if (was_naming) return;
  v.preset_default_list_open = false;
  cx.notify();
}

void toggle_default_list(ShotAnnotateView& v, AnnotateContext& cx) {
  v.preset_name_editing = false;
  v.preset_name_marked.reset();
  v.preset_default_list_open = !v.preset_default_list_open;
  if (v.preset_default_list_open) v.reload_background_presets();
  cx.notify();
}

void clear_default_preset(ShotAnnotateView& v, AnnotateContext& cx) {
  (void)shot_bg_preset::set_default_preset(std::nullopt);
  v.default_bg_preset_id.reset();
  v.bg_preset_index.default_id.reset();
  v.preset_default_list_open = false;
  cx.notify();
}

void set_default_preset(ShotAnnotateView& v, const std::string& id, AnnotateContext& cx) {
  on_default_preset_pick(v, id, cx);
}

bool bare_look(const ShotAnnotateView& v) {
  return !v.active_preset_id && !v.background && !v.watermark && !v.transform.changes_image() && !v.three_d;
}

std::string presets_button_label(const ShotAnnotateView& v) {
  if (v.active_preset_id)
    if (const ShotBgPreset* p = find_preset(v, *v.active_preset_id)) return p->name;
  if (!v.background && !v.watermark && !v.transform.changes_image() && !v.three_d) return manager::t("shot-bg-preset-none");
  return manager::t("shot-bg-presets");
}

}  // namespace pivra::shot_annotate::background
