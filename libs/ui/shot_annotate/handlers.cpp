// Small handlers of the window's dialogs and panels: closing the export
// dialog, the mosaic tool's erase button, the export size mode and the
// choice of the default background preset.

#include "model/screenshot/bg_preset.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

void on_export_close(ShotAnnotateView& v, AnnotateContext& cx) {
  v.export_dialog_open = false;
  cx.notify();
}

void on_mosaic_erase(ShotAnnotateView& v, bool erase, AnnotateContext& cx) {
  v.mosaic_erase = erase;
  cx.notify();
}

void on_export_size_mode(ShotAnnotateView& v, std::uint8_t option, AnnotateContext& cx) {
  v.export_scaled = option == 1;
  cx.notify();
}

void on_default_preset_pick(ShotAnnotateView& v, const std::string& preset_id, AnnotateContext& cx) {
  // Shown as the default at once; a failed write of the index is only logged by the store.
  (void)shot_bg_preset::set_default_preset(preset_id);
  v.default_bg_preset_id = preset_id;
  v.preset_default_list_open = false;
  cx.notify();
}

}  // namespace pivra::shot_annotate
