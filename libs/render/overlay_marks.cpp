#include "render/overlay_marks.h"

#include <algorithm>
#include <cmath>

#include "model/project/overlay_mode.h"
#include "render/annotate/layer_kind.h"

namespace pivra::scene {

namespace {

// Rows of clear pixels between two marks, so that no read between texels
// of one takes in another.
constexpr std::uint32_t kGap = 2;

std::uint32_t whole(float v) { return static_cast<std::uint32_t>(std::max(std::ceil(v), 1.0f)); }

float safe_scale(float s) { return std::isfinite(s) && s > 0.01f ? std::min(s, 100.0f) : 1.0f; }

// The annotation renderer's scale for a card that is the video's picture
// shown pixel_scale times its size.
std::optional<annotate::Scale> card_scale(float card_w, float card_h, float pixel_scale) {
  const float s = safe_scale(pixel_scale);
  return annotate::scale_of(card_w / s, card_h / s, card_w);
}

}  // namespace

DrawnOverlays drawn_overlays(const project::EditDecision& edit, const overlay::OverlayIndex* index,
                             std::uint64_t t_ms) {
  DrawnOverlays out;
  if (edit.overlays.empty()) return out;
  auto add = [&](const overlay::OverlaySegment& seg) {
    if (!seg.active().enabled || !overlay::mode_info(seg.mode).shader) return;
    out.at[out.count++] = &seg;
  };
  if (index != nullptr) {
    for (const std::size_t i : index->at(t_ms)) {
      if (out.count == kMaxOverlays) break;
      if (i < edit.overlays.size()) add(edit.overlays[i]);
    }
  } else {
    for (const auto& [i, seg] : overlay::overlays_at(edit.overlays, t_ms)) {
      if (out.count == kMaxOverlays) break;
      add(*seg);
    }
  }
  return out;
}

overlay::OverlayLayer mark_layer(const overlay::OverlayLayer& layer, overlay::OverlayMode mode, float pixel_scale) {
  overlay::OverlayLayer out = layer.clamped();
  out.enabled = true;
  // The renderer scales text and badges itself; a pen's width it takes as it is.
  if (mode != overlay::OverlayMode::text) out.stroke_px *= safe_scale(pixel_scale);
  return out;
}

std::optional<overlay::Rect> mark_box(const overlay::OverlayLayer& layer, overlay::OverlayMode mode, float card_w,
                                      float card_h, float pixel_scale) {
  const auto scale = card_scale(card_w, card_h, pixel_scale);
  if (!scale || !(card_w >= 1) || !(card_h >= 1)) return std::nullopt;
  annotate::Frame frame{nullptr, whole(card_w), whole(card_h)};
  frame.boxes_inside = true;
  const auto reach = annotate::layer_reach({mode, mark_layer(layer, mode, pixel_scale), std::nullopt},
                                           annotate::DrawContext{frame, *scale});
  if (!reach) return std::nullopt;
  const float x0 = std::clamp(std::floor(reach->x), 0.0f, float(frame.w));
  const float y0 = std::clamp(std::floor(reach->y), 0.0f, float(frame.h));
  const float x1 = std::clamp(std::ceil(reach->x + reach->w), 0.0f, float(frame.w));
  const float y1 = std::clamp(std::ceil(reach->y + reach->h), 0.0f, float(frame.h));
  if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) return std::nullopt;
  return overlay::Rect{x0, y0, x1 - x0, y1 - y0};
}

bool OverlayMarks::update(std::span<const Frame> frames) {
  std::vector<Mark> marks;
  std::vector<Overlay*> placed;
  for (const Frame& f : frames) {
    if (f.uniforms == nullptr || f.edit == nullptr) continue;
    Uniforms& u = *f.uniforms;
    const DrawnOverlays drawn = drawn_overlays(*f.edit, f.index, f.t_ms);
    const std::size_t n = std::min<std::size_t>(std::clamp(u.overlay_count, 0, int(kMaxOverlays)), drawn.count);
    for (std::size_t i = 0; i < n; ++i) {
      Overlay& o = u.overlays[i];
      if (o.mode != pivra::compositor::kOverlayMark) continue;
      o.p1 = 0;
      if (o.geo.z < 1 || o.geo.w < 1) continue;  // a mark that touches no pixel
      const overlay::Rect box{o.geo.x - o.geo.z / 2, o.geo.y - o.geo.w / 2, o.geo.z, o.geo.w};
      marks.push_back({drawn.at[i]->mode, drawn.at[i]->active(), box, u.video_rect.z, u.video_rect.w,
                       safe_scale(f.pixel_scale)});
      placed.push_back(&o);
    }
  }
  // The boxes one under the other, in the blocks' order.
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> rows;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    rows.push_back(height);
    placed[k]->p0 = static_cast<std::int32_t>(height);
    placed[k]->p1 = 1;
    width = std::max(width, whole(marks[k].box.w));
    height += whole(marks[k].box.h) + kGap;
  }
  if (marks == drawn_) return false;
  picture_ = RgbaImage(marks.empty() ? 0 : width, marks.empty() ? 0 : height);
  for (std::size_t k = 0; k < marks.size(); ++k) draw(marks[k], rows[k]);
  drawn_ = std::move(marks);
  ++drawings_;
  return true;
}

void OverlayMarks::draw(const Mark& mark, std::uint32_t row) {
  const auto scale = card_scale(mark.card_w, mark.card_h, mark.pixel_scale);
  if (!scale) return;
  const std::uint32_t w = whole(mark.card_w), h = whole(mark.card_h);
  const std::size_t bytes = std::size_t{w} * h * 4;
  if (over_black_.size() != bytes) {
    over_black_.assign(bytes, 0);
    over_white_.assign(bytes, 0);
  }
  const auto x0 = static_cast<std::uint32_t>(mark.box.x), y0 = static_cast<std::uint32_t>(mark.box.y);
  const std::uint32_t x1 = std::min(w, x0 + whole(mark.box.w)), y1 = std::min(h, y0 + whole(mark.box.h));
  if (x0 >= x1 || y0 >= y1) return;
  const shot_annotate::ShotLayer layer{mark.mode, mark_layer(mark.layer, mark.mode, mark.pixel_scale), std::nullopt};
  for (auto* card : {&over_black_, &over_white_}) {
    const std::uint8_t ground = card == &over_black_ ? 0 : 255;
    for (std::uint32_t y = y0; y < y1; ++y) {
      std::uint8_t* p = card->data() + (std::size_t{y} * w + x0) * 4;
      for (std::uint32_t x = x0; x < x1; ++x, p += 4) p[0] = p[1] = p[2] = ground, p[3] = 255;
    }
    annotate::Frame frame{card->data(), w, h};
    frame.clip_x0 = x0, frame.clip_y0 = y0, frame.clip_x1 = x1, frame.clip_y1 = y1;
    frame.boxes_inside = true;
    annotate::draw_layers(annotate::DrawContext{frame, *scale}, std::span(&layer, 1));
  }
  // Over black a pixel is its premultiplied colour; over white that plus
  // what it lets through of the white.
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* b = over_black_.data() + (std::size_t{y} * w + x0) * 4;
    const std::uint8_t* l = over_white_.data() + (std::size_t{y} * w + x0) * 4;
    std::uint8_t* out = picture_.at(0, row + (y - y0));
    for (std::uint32_t x = x0; x < x1; ++x, b += 4, l += 4, out += 4) {
      const int through = ((l[0] - b[0]) + (l[1] - b[1]) + (l[2] - b[2]) + 1) / 3;
      const auto alpha = static_cast<std::uint8_t>(std::clamp(255 - through, 0, 255));
      out[0] = std::min(b[2], alpha);
      out[1] = std::min(b[1], alpha);
      out[2] = std::min(b[0], alpha);
      out[3] = alpha;
    }
  }
}

}  // namespace pivra::scene
