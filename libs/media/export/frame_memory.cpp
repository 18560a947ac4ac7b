#include "media/export/frame_memory.h"

#include <algorithm>
#include <cstring>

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
                  content_of(inputs.keystroke)};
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
  const bool same_screen = same_statics && before->pictures[0] == now.pictures[0] &&
                           before->screen_opaque == now.screen_opaque && same_bits(before->screen, now.screen);
  for (LayerRegion area : plan_regions(u, target.width(), target.height(), opacity)) {
    if (background_fits) area.layers &= ~layer::bg_resampled;
    const bool keeps = (area.layers & ~(kStaticLayers | kScreenLayers)) == 0;
    (keeps ? now.kept : now.fresh).push_back(area);
    const bool unchanged = (area.layers & ~kStaticLayers) == 0 ? same_statics : same_screen;
    if (!keeps || !unchanged) {
      plan.regions.push_back(area);
      continue;
    }
    // The frame before held these pixels already, but where it drew what is
    // drawn every frame (its rectangles cover the frame once). The cursor,
    // click ring and bubble cut the frame differently from frame to frame;
    // every set of layers a rectangle may be drawn with gives its pixels
    // alike, and where a rectangle now shows only what stays put, the screen
    // showed nothing before either (where it shows depends on the card's
    // place alone).
    for (const LayerRegion& gone : before->fresh) {
      if (const LayerRegion piece = overlap(area, gone); piece.width > 0) plan.regions.push_back(piece);
    }
  }
  return plan;
}

void FrameMemory::remember(const Picture& target, Plan&& plan) {
  drawn_.insert_or_assign(target.content(), std::move(plan.drawn));
}

void FrameMemory::forget(const Picture& target) { drawn_.erase(target.content()); }

}  // namespace pivra::media
