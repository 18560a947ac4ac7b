// What flattening the window's image needs, gathered on the UI thread.

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

FlattenInput ShotAnnotateView::flatten_input() const {
  FlattenInput in;
  if (canvas_image && !canvas_image->pixels.empty()) {
    in.pixels = std::make_shared<const std::vector<std::uint8_t>>(canvas_image->pixels);
    in.width = canvas_image->width;
    in.height = canvas_image->height;
  }
  in.layer_canvas = canvas_size;
  in.layers = doc.layers();
  in.background = background;
  in.watermark = watermark_settings();
  in.canvas_radius = background ? background->canvas_radius : canvas_radius;
  in.transform = transform;
  in.three_d = three_d;
  in.image_overlays = image_overlays;
  in.out_size = out_size;
  return in;
}

}  // namespace pivra::shot_annotate
