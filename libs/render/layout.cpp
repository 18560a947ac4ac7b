#include "render/layout.h"

#include <algorithm>
#include <cmath>

namespace pivra::layout {
namespace {

using project::BackgroundAlign;
using project::CanvasAspect;
using project::DeviceFrame;
using project::PipAnchor;
using project::PipAppearance;

constexpr float kPipMargin = 16;
constexpr float kPipMinWidth = 80;

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

struct Size {
  float w, h;
};

Size fit(float stage_w, float stage_h, float content) {
  if (stage_w / stage_h < content) return {stage_w, stage_w / content};
  return {content * stage_h, stage_h};
}

// 0, 1, 2 for the left, centre and right column; the same for rows.
int column_of(BackgroundAlign a) { return static_cast<int>(a) % 3; }
int row_of(BackgroundAlign a) { return static_cast<int>(a) / 3; }

float place(int slot, float room) {
  room = std::max(room, 0.0f);
  return slot == 0 ? 0 : slot == 1 ? room / 2 : room;
}

Rect scaled_about_centre(Rect r, float k) {
  const float cx = r.x + r.w / 2;
  const float cy = r.y + r.h / 2;
  r.w *= k;
  r.h *= k;
  return {cx - r.w / 2, cy - r.h / 2, r.w, r.h};
}

bool tilted(const Transform3dPose& p) {
  return p.persp > 0.001f || std::abs(p.yaw) > 0.001f || std::abs(p.pitch) > 0.001f;
}

}  // namespace

Insets frame_insets(DeviceFrame frame, float card_w, float card_h) {
  const float m = std::max(std::min(card_w, card_h), 1.0f);
  switch (frame) {
    case DeviceFrame::none: return {};
    case DeviceFrame::mac_window: return {clampf(28 * m / 800, 22, 40), 1, 1, 1};
    case DeviceFrame::iphone: {
      const float b = clampf(18 * m / 390, 12, 32);
      return {b, b, b, b};
    }
    case DeviceFrame::ipad: {
      const float b = clampf(14 * m / 600, 10, 24);
      return {b, b, b, b};
    }
    case DeviceFrame::chrome: return {clampf(54 * m / 800, 42, 72), 1, 1, 1};
    case DeviceFrame::safari: return {clampf(50 * m / 800, 38, 68), 1, 1, 1};
  }
  return {};
}

CardStyle CardStyle::of(const BackgroundStyle& bg) {
  return {bg.shadow, bg.padding, bg.inset, bg.radius, bg.aspect, bg.frame, bg.align};
}

FrameLayout layout_frame(std::uint32_t out_w, std::uint32_t out_h, std::uint32_t src_w,
                         std::uint32_t src_h, const store::CaptureRect& capture,
                         const BackgroundStyle& bg, const ZoomViewport& viewport,
                         const SourceCrop& crop) {
  return layout_frame(out_w, out_h, src_w, src_h, capture, CardStyle::of(bg), viewport, crop);
}

FrameLayout layout_frame(std::uint32_t out_w, std::uint32_t out_h, std::uint32_t src_w,
                         std::uint32_t src_h, const store::CaptureRect& capture,
                         const CardStyle& bg, const ZoomViewport& viewport,
                         const SourceCrop& crop) {
  return layout_frame(static_cast<float>(out_w), static_cast<float>(out_h), src_w, src_h, capture, bg, viewport,
                      crop);
}

FrameLayout layout_frame(float ow, float oh, std::uint32_t src_w, std::uint32_t src_h,
                         const store::CaptureRect& capture, const CardStyle& bg,
                         const ZoomViewport& viewport, const SourceCrop& crop) {

  const float s = clampf(bg.shadow, 0, 1);
  const float margin = s >= 0.02f ? 2 * (16 + 52 * s) : 0;

  const project::CropWindow win = crop.window();
  const float a = static_cast<float>(std::max(src_w, 1u)) / static_cast<float>(std::max(src_h, 1u));
  const float content = std::max(std::max(a, 0.05f) * win.w / win.h, 0.05f);

  float aspect = content;
  if (auto r = project::canvas_aspect_ratio(bg.aspect)) {
    aspect = *r;
  } else if (capture.width > 1 && capture.height > 1) {
    const float c = static_cast<float>(capture.width / capture.height);
    if (std::abs(a - c) / std::max(c, 0.001f) < 0.04f) {
      aspect = std::max(std::max(c, 0.05f) * win.w / win.h, 0.05f);
    }
  }
  aspect = std::max(aspect, 0.001f);

  const float w0 = std::max(ow - margin, 80.0f);
  const float h0 = std::max(oh - margin, 80.0f);
  float canvas_w, canvas_h;
  if (w0 / h0 >= aspect) {
    canvas_h = h0;
    canvas_w = h0 * aspect;
  } else {
    canvas_w = w0;
    canvas_h = w0 / aspect;
  }

  const float p = std::min(clampf(bg.padding, 0, 0.4f) + clampf(bg.inset, 0, 0.5f), 0.48f);
  float stage_w = std::max(canvas_w * (1 - 2 * p), 8.0f);
  float stage_h = std::max(canvas_h * (1 - 2 * p), 8.0f);

  Size card = fit(stage_w, stage_h, content);
  Insets in = frame_insets(bg.frame, card.w, card.h);
  if (in.left + in.right > 0.5f || in.top + in.bottom > 0.5f) {
    stage_w = std::max(stage_w - in.left - in.right, 8.0f);
    stage_h = std::max(stage_h - in.top - in.bottom, 8.0f);
    card = fit(stage_w, stage_h, content);
    in = frame_insets(bg.frame, card.w, card.h);
  }
  const float framed_w = card.w + in.left + in.right;
  const float framed_h = card.h + in.top + in.bottom;

  const int col = column_of(bg.align);
  const int row = row_of(bg.align);
  const float cx = place(col, ow - canvas_w);
  const float cy = place(row, oh - canvas_h);
  const float ox = place(col, canvas_w - framed_w);
  const float oy = place(row, canvas_h - framed_h);

  FrameLayout out;
  out.card = {std::max(cx + ox + in.left, 0.0f), std::max(cy + oy + in.top, 0.0f), card.w, card.h};
  out.crop_uv = compose_crop_uv(viewport, crop);
  out.radius = clampf(bg.radius, 0, 48);
  return out;
}

Rect compose_crop_uv(const ZoomViewport& viewport, const SourceCrop& crop) {
  const ZoomViewport v = crop.remap_viewport(viewport);
  const float z = clampf(static_cast<float>(1.0 / std::max(v.scale, 1.0)), 0.05f, 1);
  const float lx = clampf(static_cast<float>(v.cx) - z / 2, 0, 1 - z);
  const float ly = clampf(static_cast<float>(v.cy) - z / 2, 0, 1 - z);
  const project::CropWindow uv = crop.map_local_uv({lx, ly, z, z});
  return {uv.x, uv.y, uv.w, uv.h};
}

Rect pip_rect(std::uint32_t out_w, std::uint32_t out_h, const CameraPipStyle& style,
              const PipPlacement& placement) {
  return pip_rect(static_cast<float>(out_w), static_cast<float>(out_h), style, placement);
}

Rect pip_rect(float ow, float oh, const CameraPipStyle& style, const PipPlacement& placement) {
  const float w = std::max(clampf(style.size, 0.12f, 0.55f) * ow, kPipMinWidth);
  const PipAppearance shape = style.appearance == PipAppearance::free && style.round
                                  ? PipAppearance::circle
                                  : style.appearance;
  const float h = w / project::pip_appearance_ratio(shape);
  const float right = ow - w - kPipMargin;
  const float bottom = oh - h - kPipMargin;
  float x, y;
  if (placement.offset) {
    x = clampf((*placement.offset)[0] * ow - w / 2, kPipMargin, std::max(right, kPipMargin));
    y = clampf((*placement.offset)[1] * oh - h / 2, kPipMargin, std::max(bottom, kPipMargin));
  } else {
    switch (placement.anchor) {
      case PipAnchor::top_left: x = kPipMargin, y = kPipMargin; break;
      case PipAnchor::top_center: x = (ow - w) / 2, y = kPipMargin; break;
      case PipAnchor::top_right: x = right, y = kPipMargin; break;
      case PipAnchor::middle_left: x = kPipMargin, y = (oh - h) / 2; break;
      case PipAnchor::middle_right: x = right, y = (oh - h) / 2; break;
      case PipAnchor::bottom_left: x = kPipMargin, y = bottom; break;
      case PipAnchor::bottom_center: x = (ow - w) / 2, y = bottom; break;
      case PipAnchor::bottom_right:
      default: x = right, y = bottom; break;
    }
  }
  return {std::max(x, 0.0f), std::max(y, 0.0f), w, h};
}

bool pose_active(const Transform3dPose& p) {
  return tilted(p) || std::abs(p.x) > 0.001f || std::abs(p.y) > 0.001f ||
         std::abs(p.scale - 1) > 0.001f;
}

CardStyle cinematic_stage(const CardStyle& card, const Transform3dPose& pose) {
  if (!pose_active(pose)) return card;
  const float s =
      clampf((pose.persp / 0.7f + std::abs(pose.yaw) / 0.9f + 2 * std::abs(pose.pitch)) / 3, 0, 1);
  CardStyle out = card;
  out.shadow += s * (std::max(card.shadow, 0.42f) - card.shadow);
  out.padding += s * (std::max(card.padding, 0.12f) - card.padding);
  out.radius += s * (std::max(card.radius, 12.0f) - card.radius);
  return out;
}

BackgroundStyle cinematic_stage(const BackgroundStyle& bg, const Transform3dPose& pose) {
  BackgroundStyle out = bg;
  const CardStyle card = cinematic_stage(CardStyle::of(bg), pose);
  out.shadow = card.shadow;
  out.padding = card.padding;
  out.radius = card.radius;
  return out;
}

float cinematic_fit_scale(const Transform3dPose& pose) {
  if (!tilted(pose)) return 1;
  const float persp = clampf(pose.persp, 0, 1);
  const float cp = std::cos(pose.pitch), sp = std::sin(pose.pitch);
  const float cy = std::cos(pose.yaw), sy = std::sin(pose.yaw);
  float m = 0;
  for (float x : {-1.0f, 1.0f}) {
    for (float y : {-1.0f, 1.0f}) {
      const float qy = y * cp;
      const float qz0 = y * sp;
      const float qx = x * cy + qz0 * sy;
      const float qz = -x * sy + qz0 * cy;
      const float w = std::max(1 - qz * persp, 0.18f);
      m = std::max({m, std::abs(qx / w), std::abs(qy / w)});
    }
  }
  return clampf(1 / std::max(m, 0.001f), 0.35f, 1);
}

Rect cinematic_place_card(const Rect& card, const Transform3dPose& pose, float out_w, float out_h) {
  if (!pose_active(pose)) return card;
  Rect r = card;
  if (tilted(pose)) r = scaled_about_centre(r, std::max(0.98f * cinematic_fit_scale(pose), 0.0f));
  r = scaled_about_centre(r, std::max(clampf(pose.scale, 0.55f, 1.35f), 0.0f));
  r.x += clampf(pose.x, -0.35f, 0.35f) * std::max(out_w, 1.0f);
  r.y -= clampf(pose.y, -0.35f, 0.35f) * std::max(out_h, 1.0f);
  return r;
}

PipPlacement camera_placement_at(const std::vector<project::TimelineClip>& clips,
                                 const CameraPipStyle& style, std::uint64_t t) {
  auto anchor_of = [](project::PipCorner corner) {
    using C = project::PipCorner;
    using A = project::PipAnchor;
    switch (corner) {
      case C::bottom_left: return A::bottom_left;
      case C::top_right: return A::top_right;
      case C::top_left: return A::top_left;
      case C::bottom_right: break;
    }
    return A::bottom_right;
  };
  for (const project::TimelineClip& c : clips) {
    if (c.start_ms <= t && t < c.end_ms) {
      if (c.camera_placement) return *c.camera_placement;
      if (c.camera_corner) return {anchor_of(*c.camera_corner), std::nullopt};
      break;
    }
  }
  if (style.placement) return *style.placement;
  return {anchor_of(style.corner), std::nullopt};
}

std::array<std::array<float, 2>, 4> tilted_card_corners(float cx, float cy, float hw, float hh, float yaw, float pitch,
                                                        float k) {
  constexpr std::array<std::array<float, 2>, 4> kUnit{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
  std::array<std::array<float, 2>, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float u = kUnit[i][0], v = kUnit[i][1];
    const float x = u * std::cos(yaw) + v * std::sin(pitch) * std::sin(yaw);
    const float y = v * std::cos(pitch);
    const float z = -u * std::sin(yaw) + v * std::sin(pitch) * std::cos(yaw);
    const float d = std::max(1 - k * z, 0.18f);
    out[i] = {cx + x * hw / d, cy + y * hh / d};
  }
  return out;
}

}  // namespace pivra::layout
