// The caption under the playhead on the stage, where and as large as the
// export burns it in: the caption script's sizes (ass.h) on the picture's
// height, the font sized as the burn-in's renderer sizes it, the project's
// look (font, colours, background opacity) with the cue's own overrides.

#include <algorithm>
#include <cmath>
#include <map>

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>

#include "gui/text.h"
#include "model/transcript/ass.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/captions.h"
#include "ui/editor/inspector/values.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor::stage {

namespace {

gui::Rgba with_alpha(gui::Rgba c, float a) {
  c.a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 1.0f;
  return c;
}

// A font's heights in ems: from its OS/2 window ascent to its descent, which
// the burn-in's renderer gives the script's font size, and the ascent and
// descent a line of the stage's text is laid out by.
struct FaceHeights {
  float window = 1;          // window ascent + descent
  float window_ascent = 0.8f;
  float ascent = 0.8f, descent = 0.2f;
};

FaceHeights face_heights(const std::string& family, bool bold) {
  static std::map<std::pair<std::string, bool>, FaceHeights> known;  // the UI thread's
  const auto key = std::pair{family, bold};
  if (auto it = known.find(key); it != known.end()) return it->second;
  constexpr int kProbe = 1000;
  QFont font;
  font.setFamilies({QString::fromStdString(family)});
  font.setPixelSize(kProbe);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  const QFontMetricsF metrics(font);
  FaceHeights h;
  h.ascent = float(metrics.ascent()) / kProbe;
  h.descent = float(metrics.descent()) / kProbe;
  h.window = h.ascent + h.descent;
  h.window_ascent = h.ascent;
  const QRawFont raw = QRawFont::fromFont(font);
  const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
  const auto u16 = [&](int at) {
    return float((std::uint8_t(os2[at]) << 8) | std::uint8_t(os2[at + 1]));
  };
  const float em = raw.isValid() ? float(raw.unitsPerEm()) : 0;
  if (os2.size() >= 78 && em > 0 && u16(74) + u16(76) > 0) {
    h.window = (u16(74) + u16(76)) / em;
    h.window_ascent = u16(74) / em;
  }
  return known[key] = h;
}

// A caption without a box is outlined in black, as the burn-in draws it:
// the script's outline on the picture's height, as thick across as down.
gui::TextHooks outline_of(bool boxed, const Geometry& g) {
  if (boxed) return {};
  const float width = float(captions::kCaptionOutline) * g.picture_h() / captions::kScriptHeight;
  gui::TextHooks hooks;
  hooks.under = [width](const gui::TextLayout& layout, gui::CanvasPainter& painter) {
    layout.paint_outline(painter.qt(), gui::Rgba{0, 0, 0, 1}, width);
  };
  hooks.paint_key = gui::paint_key_of(width);
  return hooks;
}

}  // namespace

std::optional<gui::Element> caption_layer(const EditorView& v, const project::EditDecision& edit, const Geometry& g) {
  const project::CaptionsStyle& look = edit.captions;
  if (!look.visible || v.caption_cues.empty()) return std::nullopt;
  const auto index = captions_panel::active_cue(v.caption_cues, edit.clips, v.playhead_ms);
  if (!index) return std::nullopt;
  const captions::CaptionCue& cue = v.caption_cues[*index];
  const captions::CueStyle style = *index < v.cue_styles.size() ? v.cue_styles[*index] : captions::CueStyle{};

  // Script pixels on the picture.
  const float frame_h = std::max(g.picture_h(), 1.0f);
  const float px = frame_h / captions::kScriptHeight;
  const float size = std::isfinite(look.size) ? look.size : 16.0f;
  const FaceHeights face = face_heights(look.font, style.bold);
  const float line = float(captions::script_font_size(style.size.value_or(size))) * px;  // window ascent to descent
  const float em = line / std::max(face.window, 0.1f);
  const bool boxed = captions::caption_boxed(look, style);
  const float pad = boxed ? float(captions::kCaptionBoxPadding) * px : 0;
  const float pad_x = boxed ? float(captions::kCaptionBoxPadding) * g.picture_w() / captions::kScriptWidth : 0;
  // The stage's line centres the font's own ascent and descent in the
  // line; the burn-in puts the baseline a window ascent under the line's top.
  const float lift = face.window_ascent * em - ((line - (face.ascent + face.descent) * em) / 2 + face.ascent * em);
  const gui::Rgba box = style.highlight ? parse_hex_rgba(*style.highlight)
                                        : with_alpha(parse_hex_rgba(look.bg), look.bg_opacity);

  gui::Element caption = gui::div()
                             .id("stage-caption")
                             .flex_none()
                             .flex_row()  // as wide as its text
                             .px(pad_x)
                             .pt(pad + lift)
                             .pb(pad - lift)
                             .bg(boxed ? box : gui::Rgba{0, 0, 0, 0})
                             .child(gui::text(cue.text, outline_of(boxed, g))
                                        .id("stage-caption-text")
                                        .font_family(look.font)
                                        .font_weight(style.bold ? 700 : 400)
                                        .text_size(em)
                                        .line_height(line)
                                        .whitespace_nowrap()  // the script's lines are never wrapped
                                        .text_color(parse_hex_rgba(style.color.value_or(look.color))));

  // A band over the picture, the caption centred in it, its text the
  // script's margin from the edge (the box reaches past it by its padding).
  const float margin = std::max(float(captions::kCaptionMarginV) * px - pad, 0.0f);
  gui::Element band = gui::div()
                          .id("stage-captions")
                          .absolute()
                          .left(-g.margin)
                          .top(-g.margin)
                          .w(g.picture_w())
                          .h(frame_h)
                          .flex_col()
                          .items_center()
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
