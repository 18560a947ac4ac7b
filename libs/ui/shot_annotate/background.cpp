// The background choice the next annotation window opens with.

#include "model/screenshot/bg_preset.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

void ShotAnnotateView::remember_background() const {
  screenshot::ShotBgLast last;
  last.preset_id = active_preset_id;
  last.bg = background;
  last.canvas_radius = canvas_radius;
  last.out_size = out_size;
  last.watermark = watermark;
  last.transform = transform;
  last.three_d = three_d;
  shot_bg_preset::remember_opening(last);
}

}  // namespace pivra::shot_annotate
