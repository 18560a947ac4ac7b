// The small handlers that open, close and dismiss the window's popovers:
// the image-size popover and its unit chips, the crop bar's Cancel, the step
// numbering (start and format), the size group tabs and gradient stops of
// the background tab, the default preset's choice, and the presses that
// dismiss menus (the root, the presets' dismiss layer, the row menu's scrim)
// with the focus they give back to the window.

#include <algorithm>

#include "model/screenshot/bg_preset.h"
#include "ui/shot_annotate/events/popovers.h"
#include "ui/shot_annotate/events/text_fields.h"
#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::uint8_t kImageSizePopover = std::uint8_t(OpenMenu::ImageSize);
constexpr std::uint8_t kNoMenu = std::uint8_t(OpenMenu::None);

}  // namespace

void toggle_image_size_popover(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.open_popover != kImageSizePopover) {
    v.open_popover = kImageSizePopover;
  } else {
    // Closed by its trigger: a number typed but not applied is dropped.
    v.crop_size_edit.reset();
    v.open_popover = kNoMenu;
  }
  cx.notify();
}

void set_crop_size_unit(ShotAnnotateView& v, std::uint8_t unit, AnnotateContext& cx) {
  // The number typed is read in the unit it was typed in.
  if (v.crop_size_edit) v.commit_crop_size_field(cx);
  v.crop_size_unit = unit;
  v.open_popover = kImageSizePopover;
  cx.notify();
}

void on_image_size_apply_click(ShotAnnotateView& v, AnnotateContext& cx) {
  v.commit_crop_size_field(cx);
  v.open_popover = kNoMenu;
  cx.notify();
}

void on_crop_cancel_click(ShotAnnotateView& v, AnnotateContext& cx) { v.cancel_crop(cx); }

void step_start_by(ShotAnnotateView& v, int step, AnnotateContext& cx) {
  const std::uint32_t start = std::uint32_t(std::clamp<std::int64_t>(std::int64_t(v.doc.step_start) + step, 1, 99));
  if (start == v.doc.step_start) return;
  v.commit_step_label(cx);
  v.push_undo();
  v.doc.step_start = start;
  v.doc.renumber_steps();
  v.compose_dirty = true;
  cx.notify();
}

void on_step_start_dec(ShotAnnotateView& v, AnnotateContext& cx) { step_start_by(v, -1, cx); }
void on_step_start_inc(ShotAnnotateView& v, AnnotateContext& cx) { step_start_by(v, +1, cx); }

void on_step_format_pick(ShotAnnotateView& v, overlay::StepNumberFormat format, AnnotateContext& cx) {
  if (format == v.doc.step_format) return;
  v.commit_step_label(cx);
  v.push_undo();
  v.doc.step_format = format;
  v.doc.renumber_steps();
  v.compose_dirty = true;
  cx.notify();
  v.remember_tool_prefs(cx);
}

void on_step_number_dec(ShotAnnotateView& v, AnnotateContext& cx) { v.bump_step_label(-1, cx); }
void on_step_number_inc(ShotAnnotateView& v, AnnotateContext& cx) { v.bump_step_label(+1, cx); }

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

void on_root_mouse_down(ShotAnnotateView& v, const gui::MouseDownEvent&, gui::Window& w, AnnotateContext& cx) {
  if (v.preset_menu_open) {
    close_presets_popover(v);
    cx.notify();
  }
  if (v.shape_tool != std::uint8_t(AnnotateTool::None)) {
    v.shape_tool = std::uint8_t(AnnotateTool::None);
    cx.notify();
  }
  // While a field is typed into the keys stay with it.
  if (!v.text_edit && !v.crop_size_edit && !v.out_size_edit && !v.watermark_editing) w.focus(v.focus_handle);
}

void ShotAnnotateView::on_root_mouse_down(const gui::MouseDownEvent& e, gui::Window& w, gui::Context<ShotAnnotateView>& cx) {
  shot_annotate::on_root_mouse_down(*this, e, w, cx);
}

}  // namespace pivra::shot_annotate
