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

// Every parameter those layers read in the shader: the background, the card's
// place, corners, shadow, tilt and frame, and what the joined bubble test reads.
// A fixed list, so that composing a frame allocates nothing for it.
StaticParameters static_parameters(const compositor::Uniforms& u) {
  return {u.out_size[0], u.out_size[1], u.pad0[1],
          u.bg0.x, u.bg0.y, u.bg0.z, u.bg0.w, u.bg1.x, u.bg1.y, u.bg1.z, u.bg1.w,
          u.video_rect.x, u.video_rect.y, u.video_rect.z, u.video_rect.w,
          u.pip_rect.x, u.pip_rect.y, u.pip_rect.z, u.pip_rect.w,
          u.extra.x, u.extra.y, u.extra.z,
          u.cinematic.x, u.cinematic.y, u.cinematic.z, u.cinematic.w,
          static_cast<float>(u.bg_fill), static_cast<float>(u.has_video), static_cast<float>(u.has_camera)};
}

// Bitwise: what the shader reads is the bits (0 and -0 differ, one NaN is
// itself).
template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::uint64_t content_of(const Picture* p) { return p != nullptr && *p ? p->content() : 0; }

}  // namespace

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
  const bool kept = before != nullptr && before->background == now.background &&
                    same_bits(before->parameters, now.parameters);
  for (LayerRegion area : plan_regions(u, target.width(), target.height(), opacity)) {
    if (background_fits) area.layers &= ~layer::bg_resampled;
    const bool still = (area.layers & ~kStaticLayers) == 0;
    if (still) now.still.push_back(area);
    if (still && kept && std::ranges::find(before->still, area) != before->still.end()) {
      continue;  // those pixels are already there
    }
    plan.regions.push_back(area);
  }
  return plan;
}

void FrameMemory::remember(const Picture& target, Plan&& plan) {
  drawn_.insert_or_assign(target.content(), std::move(plan.drawn));
}

void FrameMemory::forget(const Picture& target) { drawn_.erase(target.content()); }

}  // namespace pivra::media
