#include "media/export/frame_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace pivra::media {
namespace {

// Layers that draw the same pixels from frame to frame while the parameters
// of `static_parameters` and the background picture stay the same.
constexpr std::uint32_t kStaticLayers = layer::outside | layer::bg_texture | layer::bg_gradient |
                                        layer::bg_resampled | layer::shadow | layer::chrome |
                                        layer::plane | layer::joined;
// And those that draw the same while the screen's picture and
// `screen_parameters` stay the same as well.
constexpr std::uint32_t kScreenLayers = layer::video | layer::motion_blur | layer::loupe | layer::overlays;

// The shadow's scale: stills write their canvas scale where movies have the
// cursor's size, which the shadow ignores (and which pulses with every click).
float shadow_scale(const compositor::Uniforms& u) {
  return u.extra.z > 1.01f && u.extra.z < 8.0f ? u.extra.z : 1.0f;
}


ScreenParameters screen_parameters(const compositor::Uniforms& u) {
  ScreenParameters p;
  p.crop_uv = u.crop_uv;
  p.motion[0] = u.motion.z;
  p.motion[1] = u.motion.w;
  p.motion[2] = u.motion_extra.x;
  p.motion[3] = u.motion_extra.y;
  p.loupe = u.tail0;
  p.overlay_count = u.overlay_count;
  std::copy(std::begin(u.overlays), std::end(u.overlays), std::begin(p.overlays));
  return p;
}
static_assert(sizeof(ScreenParameters) == 16 + 16 + 8 + 8 * sizeof(compositor::Overlay), "no padding to compare");

// Bitwise: what the shader reads is the bits (0 and -0 differ, one NaN is
// itself).
template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::uint64_t content_of(const Picture* p) { return p != nullptr && *p ? p->content() : 0; }

// Where two rectangles meet, with the first one's layers; empty when they do not.
LayerRegion overlap(const LayerRegion& a, const LayerRegion& b) {
  const std::int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const std::int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0, a.layers};
}

// The pieces of `area` outside `hole`: the area itself, or up to four.
template <class Add>
void outside_of(const LayerRegion& area, const LayerRegion& hole, Add add) {
  const LayerRegion in = overlap(area, hole);
  if (in.width == 0) {
    add(area);
    return;
  }
  const std::int32_t right = area.x + area.width, bottom = area.y + area.height;
  auto piece = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if (x1 > x0 && y1 > y0) add(LayerRegion{x0, y0, x1 - x0, y1 - y0, area.layers});
  };
  piece(area.x, area.y, right, in.y);                     // above
  piece(area.x, in.y + in.height, right, bottom);         // below
  piece(area.x, in.y, in.x, in.y + in.height);            // left
  piece(in.x + in.width, in.y, right, in.y + in.height);  // right
}

// The output pixels that read texels first .. last - 1 of an axis of `size`
// texels, for a card at `place` (pixels, `extent` wide) showing `from` ..
// `from + span` of the picture: the shader reads texels floor(t) and
// floor(t) + 1 at t = u * size - 0.5, and the picture's edge texels also
// wherever u falls outside it. Three pixels to spare each side.
std::pair<std::int64_t, std::int64_t> reading(std::uint32_t first, std::uint32_t last, std::uint32_t size, float place,
                                              float extent, float from, float span) {
  constexpr std::int64_t kFar = std::int64_t{1} << 30;
  const double e = std::max(double(extent), 1.0);
  auto pixel = [&](double t) { return place + ((t + 0.5) / size - from) / span * e - 0.5; };
  const std::int64_t lo = first == 0 ? -kFar : static_cast<std::int64_t>(std::ceil(pixel(double(first) - 1))) - 3;
  const std::int64_t hi = last >= size ? kFar : static_cast<std::int64_t>(std::floor(pixel(double(last)))) + 3;
  return {lo, hi};
}

// Where a change to the screen picture shows in the frame, when nothing else
// reads the screen: a flat card without blur, lens or overlays.
std::optional<LayerRegion> screen_reads(const compositor::Uniforms& u, const Compositor::Inputs::Change& change,
                                        const Picture& screen, std::uint32_t width, std::uint32_t height) {
  const int flags = static_cast<int>(u.motion_extra.y + 0.5f);
  const auto& c = u.crop_uv;
  const auto& r = u.video_rect;
  const bool finite = std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.w) &&
                      std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(r.w);
  if (!(u.cinematic.w < 0.5f) || u.tail0 == 1 || u.overlay_count != 0 || (flags & 6) != 0 || !finite || !(c.z > 0) ||
      !(c.w > 0) || screen.width() == 0 || screen.height() == 0) {
    return std::nullopt;
  }
  if (change.x1 <= change.x0 || change.y1 <= change.y0) return LayerRegion{};
  const auto [x0, x1] = reading(change.x0, change.x1, screen.width(), r.x, r.z, c.x, c.z);
  const auto [y0, y1] = reading(change.y0, change.y1, screen.height(), r.y, r.w, c.y, c.w);
  const std::int64_t cx0 = std::max<std::int64_t>(x0, 0), cy0 = std::max<std::int64_t>(y0, 0);
  const std::int64_t cx1 = std::min<std::int64_t>(x1, width), cy1 = std::min<std::int64_t>(y1, height);
  if (cx1 <= cx0 || cy1 <= cy0) return LayerRegion{};
  return LayerRegion{static_cast<std::int32_t>(cx0), static_cast<std::int32_t>(cy0),
                     static_cast<std::int32_t>(cx1 - cx0), static_cast<std::int32_t>(cy1 - cy0), 0};
}

}  // namespace

// Every parameter those layers read in the shader: the background, the card's
// place, corners, shadow, tilt and frame, and what the joined bubble test reads.
// A fixed list, so that composing a frame allocates nothing for it.
StaticParameters static_parameters(const compositor::Uniforms& u) {
  return {u.out_size[0], u.out_size[1], u.pad0[1],
          u.bg0.x, u.bg0.y, u.bg0.z, u.bg0.w, u.bg1.x, u.bg1.y, u.bg1.z, u.bg1.w,
          u.video_rect.x, u.video_rect.y, u.video_rect.z, u.video_rect.w,
          u.pip_rect.x, u.pip_rect.y, u.pip_rect.z, u.pip_rect.w,
          u.extra.x, u.extra.y, shadow_scale(u),
          u.cinematic.x, u.cinematic.y, u.cinematic.z, u.cinematic.w,
          static_cast<float>(u.bg_fill), static_cast<float>(u.has_video), static_cast<float>(u.has_camera)};
}

FrameMemory::Plan FrameMemory::plan(const Picture& target, const compositor::Uniforms& u,
                                    const Compositor::Inputs& inputs) const {
  Plan plan;
  Plan::Drawn& now = plan.drawn;
  now.uniforms = u;
  now.pictures = {content_of(inputs.screen), content_of(inputs.camera), content_of(inputs.background),
                  content_of(inputs.keystroke), content_of(inputs.marks)};
  now.screen_opaque = inputs.screen_opaque;
  now.camera_opaque = inputs.camera_opaque;
  now.parameters = static_parameters(u);
  now.screen = screen_parameters(u);
  now.background = content_of(inputs.background);
  const auto found = drawn_.find(target.content());
  const Plan::Drawn* before = found != drawn_.end() ? &found->second : nullptr;
  // An idle screen without zoom, cursor or camera changes draws nothing at all.
  if (before != nullptr && same_bits(before->uniforms, u) && before->pictures == now.pictures &&
      before->screen_opaque == now.screen_opaque && before->camera_opaque == now.camera_opaque) {
    plan.unchanged = true;
    return plan;
  }
  // A missing picture draws as opaque black.
  auto opaque = [](const Picture* p, bool said) { return p == nullptr || !*p || said; };
  const Opacity opacity{opaque(inputs.screen, inputs.screen_opaque), opaque(inputs.camera, inputs.camera_opaque)};
  const bool background_fits = inputs.background != nullptr && *inputs.background &&
                               inputs.background->width() == target.width() &&
                               inputs.background->height() == target.height() &&
                               u.out_size[0] == static_cast<float>(target.width()) &&
                               u.out_size[1] == static_cast<float>(target.height());
  const bool same_statics = before != nullptr && before->background == now.background &&
                            same_bits(before->parameters, now.parameters);
  // The overlays read the marks picture too: a mark drawn anew in the same box changes its pixels.
  const bool same_reading = same_statics && before->screen_opaque == now.screen_opaque &&
                            same_bits(before->screen, now.screen) && before->pictures[4] == now.pictures[4];
  const bool same_screen = same_reading && before->pictures[0] == now.pictures[0];
  // A screen picture that changed in a part only, read the same way.
  std::optional<LayerRegion> screen_part;
  if (same_reading && !same_screen && inputs.screen_change && inputs.screen_change->since == before->pictures[0] &&
      inputs.screen != nullptr) {
    screen_part = screen_reads(u, *inputs.screen_change, *inputs.screen, target.width(), target.height());
  }
  for (LayerRegion area : plan_regions(u, target.width(), target.height(), opacity)) {
    if (background_fits) area.layers &= ~layer::bg_resampled;
    const bool keeps = (area.layers & ~(kStaticLayers | kScreenLayers)) == 0;
    (keeps ? now.kept : now.fresh).push_back(area);
    const bool statics = (area.layers & ~kStaticLayers) == 0;
    const bool unchanged = statics ? same_statics : same_screen || screen_part.has_value();
    if (!keeps || !unchanged) {
      plan.regions.push_back(area);
      continue;
    }
    // Where the screen changed, drawn again; the frame before's own fresh
    // rectangles below then only outside it.
    LayerRegion changed{};
    if (!statics && screen_part) {
      changed = overlap(area, *screen_part);
      if (changed.width > 0) plan.regions.push_back(changed);
    }
    // The frame before held these pixels already, but where it drew what is
    // drawn every frame (its rectangles cover the frame once). The cursor,
    // click ring and bubble cut the frame differently from frame to frame;
    // every set of layers a rectangle may be drawn with gives its pixels
    // alike, and where a rectangle now shows only what stays put, the screen
    // showed nothing before either (where it shows depends on the card's
    // place alone).
    for (const LayerRegion& gone : before->fresh) {
      const LayerRegion piece = overlap(area, gone);
      if (piece.width == 0) continue;
      outside_of(piece, changed, [&](const LayerRegion& p) { plan.regions.push_back(p); });
    }
  }
  return plan;
}

void FrameMemory::remember(const Picture& target, Plan&& plan) {
  drawn_.insert_or_assign(target.content(), std::move(plan.drawn));
  // Targets are dropped without a word (a still engine's, whose compositor
  // serves the next still): the entries of those drawn longest ago go, as
  // content numbers only grow. A target that loses its entry is drawn whole.
  while (drawn_.size() > kTargetsRemembered) drawn_.erase(drawn_.begin());
}

void FrameMemory::forget(const Picture& target) { drawn_.erase(target.content()); }

}  // namespace pivra::media
