// The small handlers that close and dismiss the window's popovers: the
// crop bar's Cancel, the size group tabs and gradient stops of the
// background tab, the default preset's choice, and the presses that dismiss
// menus (the root, the presets' dismiss layer, the row menu's scrim) with
// the focus they give back to the window. The image-size popover and the
// step numbering are the side panel's (panels/).

#include <algorithm>

#include "model/screenshot/bg_preset.h"
#include "ui/shot_annotate/events/popovers.h"
#include "ui/shot_annotate/events/text_fields.h"
#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

namespace {


}  // namespace

void on_crop_cancel_click(ShotAnnotateView& v, AnnotateContext& cx) { v.cancel_crop(cx); }

void on_size_group_tab_click(ShotAnnotateView& v, std::uint8_t group, AnnotateContext& cx) {
  v.out_size_class = std::min<std::uint8_t>(group, 4);
  cx.notify();
}

void on_gradient_stop_click(ShotAnnotateView& v, std::size_t stop, AnnotateContext& cx) {
  v.selected_gradient_stop = stop;
  cx.notify();
}

void on_default_preset_pick(ShotAnnotateView& v, const std::string& preset_id, AnnotateContext& cx) {
  // Shown as the default at once; a failed write of the index is only logged by the store.
  (void)shot_bg_preset::set_default_preset(preset_id);
  v.default_bg_preset_id = preset_id;
  v.preset_default_list_open = false;
  cx.notify();
}

void close_presets_on_press(ShotAnnotateView& v, gui::Window& w, AnnotateContext& cx) {
  if (v.preset_menu_open) close_presets_popover(v);
  w.stop_propagation();
  cx.notify();
}

void close_row_menu_on_press(ShotAnnotateView& v, AnnotateContext& cx) {
  v.layer_menu.reset();
  cx.notify();
}

void on_window_activation(ShotAnnotateView& v, bool active, AnnotateContext& cx) {
  if (active || !v.preset_menu_open) return;
  // The name typed stays for the next opening.
  close_presets_popover(v);
  cx.notify();
}

void on_root_mouse_down(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  // A press inside the presets menu is the menu's own.
  const auto ids = w.element_ids_at(e.position);
  if (v.preset_menu_open && std::ranges::find(ids, "shot-bg-preset-menu") == ids.end()) {
    close_presets_popover(v);
    cx.notify();
  }
  if (v.shape_tool != std::uint8_t(AnnotateTool::None)) {
    v.shape_tool = std::uint8_t(AnnotateTool::None);
    cx.notify();
  }
  // While a field is typed into the keys stay with it.
  if (!v.text_edit && !v.crop_size_edit && !v.number_field && !v.watermark_editing) w.focus(v.focus_handle);
}

void ShotAnnotateView::on_root_mouse_down(const gui::MouseDownEvent& e, gui::Window& w, gui::Context<ShotAnnotateView>& cx) {
  shot_annotate::on_root_mouse_down(*this, e, w, cx);
}

}  // namespace pivra::shot_annotate
