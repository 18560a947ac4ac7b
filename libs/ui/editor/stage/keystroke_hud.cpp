// The keystroke overlay on the stage: the caps the export burns in at this
// time, drawn by the export's own HUD drawing for the produced frame at the
// stage's scale of it, and laid over the frame where the export puts them.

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
  const store::KeystrokeEdit keys{&edit.keystroke, edit.keystrokes, edit.view.media_epoch_ms};
  HudPicture& memo = v.keystroke_hud();
  if (memo.presses_of != v.interactions.version()) {
    memo.presses = keystroke::KeyPresses(*v.interactions);
    memo.presses_of = v.interactions.version();
  }
  const auto hud = keystroke::resolve_hud(t_ms, memo.presses, &keys);
  if (!hud) return std::nullopt;
  const auto still = keystroke_draw::still_hud(*hud, edit.keystroke);
  const bool same = still && memo.image && memo.still == still && memo.style == edit.keystroke &&
                    memo.captions_visible == edit.captions.visible && memo.frame_width == g.picture_w() &&
                    memo.frame_height == g.picture_h() && memo.pixel_scale == g.pixel_scale &&
                    memo.device_scale == g.device_scale;
  if (!same) {
    // The file's frame HUD, at the size the stage draws that frame, in the
    // window's device pixels.
    const float scale = g.pixel_scale > 0 ? g.pixel_scale : 1;
    const float device = g.device_scale;
    const auto picture = keystroke_draw::rasterize_hud(*hud, edit.keystroke, edit.captions.visible,
                                                       g.picture_w() / scale, g.picture_h() / scale, scale * device);
    memo.image.reset();
    if (!picture || picture->image.width <= 1 || picture->image.height <= 1) return std::nullopt;
    QImage image = QImage(picture->image.pixels.data(), int(picture->image.width), int(picture->image.height),
                          QImage::Format_RGBA8888)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(device);
    memo.image = std::make_shared<const QImage>(std::move(image));
    // A moving HUD is drawn again next frame: only a still one is kept.
    memo.still = still;
    memo.style = edit.keystroke;
    memo.captions_visible = edit.captions.visible;
    memo.frame_width = g.picture_w();
    memo.frame_height = g.picture_h();
    memo.pixel_scale = g.pixel_scale;
    memo.device_scale = device;
    memo.x = picture->x / device;
    memo.y = picture->y / device;
    ++memo.key;
  }
  return gui::canvas([image = memo.image](gui::Bounds b, gui::CanvasPainter& painter) {
           painter.qt().drawImage(QPointF(std::round(b.origin.x), std::round(b.origin.y)), *image);
         })
      .paint_key(memo.key)
      .id("stage-keystrokes")
      .absolute()
      .left(memo.x - g.margin)
      .top(memo.y - g.margin)
      .w(float(memo.image->deviceIndependentSize().width()))
      .h(float(memo.image->deviceIndependentSize().height()));
}

}  // namespace pivra::editor::stage
