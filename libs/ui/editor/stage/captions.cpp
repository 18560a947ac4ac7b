// The caption under the playhead on the stage, where and as the export
// burns it in: the project's caption look (position, size on a 540-line
// frame, font, colours, background opacity) with the cue's own overrides.

#include <algorithm>
#include <cmath>

#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/captions.h"
#include "ui/editor/inspector/values.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor::stage {

namespace {
// The caption sizes are points on a frame 540 lines high.
constexpr float kStyleFrameHeight = 540;
// How far the caption keeps from the frame's top or bottom edge.
constexpr float kEdgeMargin = 0.06f;

gui::Rgba with_alpha(gui::Rgba c, float a) {
  c.a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 1.0f;
  return c;
}
}  // namespace

std::optional<gui::Element> caption_layer(const EditorView& v, const project::EditDecision& edit, const Geometry& g) {
  const project::CaptionsStyle& look = edit.captions;
  if (!look.visible || v.caption_cues.empty()) return std::nullopt;
  const auto index = captions_panel::active_cue(v.caption_cues, edit.clips, v.playhead_ms);
  if (!index) return std::nullopt;
  const captions::CaptionCue& cue = v.caption_cues[*index];
  const captions::CueStyle style = *index < v.cue_styles.size() ? v.cue_styles[*index] : captions::CueStyle{};

  const float frame_h = std::max(g.picture_h(), 1.0f);
  const float scale = frame_h / kStyleFrameHeight;
  const float points = std::clamp(style.size.value_or(std::isfinite(look.size) ? look.size : 16.0f), 6.0f, 96.0f);
  const float text_px = std::max(points * scale, 6.0f);
  // A cue's highlight is an opaque box of its own; otherwise the project's
  // background at its opacity.
  const gui::Rgba box = style.highlight ? parse_hex_rgba(*style.highlight)
                                        : with_alpha(parse_hex_rgba(look.bg), look.bg_opacity);

  gui::Element caption = gui::div()
                             .id("stage-caption")
                             .flex_none()
                             .flex_row()  // as wide as its text (left-aligned: a centred text takes the whole width), up to nine tenths of the frame
                             .max_w(g.picture_w() * 0.9f)
                             .px(text_px * 0.5f)
                             .py(text_px * 0.2f)
                             .rounded(text_px * 0.25f)
                             .bg(box)
                             .child(gui::text(cue.text)
                                        .id("stage-caption-text")
                                        .font_family(look.font)
                                        .font_weight(style.bold ? 700 : 500)
                                        .text_size(text_px)
                                        .text_color(parse_hex_rgba(style.color.value_or(look.color))));

  // A full-width band over the picture, the caption centred in it.
  const float margin = frame_h * kEdgeMargin;
  gui::Element band = gui::div()
                          .id("stage-captions")
                          .absolute()
                          .left(-g.margin)
                          .top(-g.margin)
                          .w(g.picture_w())
                          .h(frame_h)
                          .flex_col()
                          .items_center()
                          .px(margin)
                          .py(margin);
  switch (look.position) {
    case project::CaptionPosition::top: band.justify_start(); break;
    case project::CaptionPosition::center: band.justify_center(); break;
    case project::CaptionPosition::bottom: band.justify_end(); break;
  }
  band.child(std::move(caption));
  return band;
}

}  // namespace pivra::editor::stage
