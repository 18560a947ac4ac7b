// The keystroke overlay on the stage: the caps the export burns in at this
// time, drawn by the export's own HUD drawing at the composed frame's size
// and laid over the frame where the export puts them.

#include <QImage>
#include <QPainter>

#include <cmath>

#include "render/keystroke_draw.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor::stage {

std::optional<gui::Element> keystroke_layer(const EditorView& v, const project::EditDecision& edit, std::uint64_t t_ms,
                                            const Geometry& g) {
  if (!edit.keystroke.visible) return std::nullopt;
  const store::KeystrokeEdit keys{&edit.keystroke, edit.keystrokes};
  const auto hud = keystroke::resolve_hud(t_ms, v.interactions, &keys);
  if (!hud) return std::nullopt;
  const auto picture = keystroke_draw::rasterize_hud(*hud, edit.keystroke, edit.captions.visible, g.picture_w(),
                                                     g.picture_h());
  if (!picture || picture->image.width <= 1 || picture->image.height <= 1) return std::nullopt;
  auto image = std::make_shared<QImage>(
      QImage(picture->image.pixels.data(), int(picture->image.width), int(picture->image.height), QImage::Format_RGBA8888)
          .convertToFormat(QImage::Format_ARGB32_Premultiplied));
  return gui::canvas([image](gui::Bounds b, gui::CanvasPainter& painter) {
           painter.qt().drawImage(QPointF(std::round(b.origin.x), std::round(b.origin.y)), *image);
         })
      .id("stage-keystrokes")
      .absolute()
      .left(picture->x - g.margin)
      .top(picture->y - g.margin)
      .w(float(picture->image.width))
      .h(float(picture->image.height));
}

}  // namespace pivra::editor::stage
