#include "model/project/camera_layout.h"

#include <algorithm>
#include <cmath>

#include "model/project/timeline_order.h"
#include "base/saturating.h"

namespace pivra::camera_layout {

namespace {

std::uint64_t active_end(const CameraLayoutSegment& s) {
  return std::max(s.end_ms, base::add_sat(s.start_ms, 1));
}

bool active(const CameraLayoutSegment& s, std::uint64_t t) {
  return s.start_ms <= t && t < active_end(s);
}

Layout layout_of(const CameraLayoutSegment& s) { return {s.stage, s.split_side}; }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

LayoutRect lerp(const LayoutRect& a, const LayoutRect& b, float t) {
  return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.w, b.w, t), lerp(a.h, b.h, t)};
}

LayoutRect collapsed(const LayoutRect& r) { return {r.x + r.w / 2, r.y + r.h / 2, 0, 0}; }

float aspect_of(const LayoutRect& r) {
  if (r.w <= 2 || r.h <= 2) return 16.0f / 9.0f;
  return std::max(r.w / r.h, 0.05f);
}

float share(CameraStage s) {
  switch (s) {
    case CameraStage::split: return 0.45f;
    case CameraStage::full: return 1.0f;
    case CameraStage::pip:
    case CameraStage::screen: break;
  }
  return 0.0f;
}

}  // namespace

LayoutBlend layout_blend_at(const std::vector<CameraLayoutSegment>& segments, std::uint64_t t,
                            CameraStage default_stage, SplitSide default_side) {
  Layout fallback{default_stage, default_side};
  auto it = std::find_if(segments.begin(), segments.end(),
                         [&](const CameraLayoutSegment& s) { return active(s, t); });
  if (it == segments.end()) return {fallback, fallback, 1};
  const CameraLayoutSegment& seg = *it;
  std::uint64_t e = active_end(seg);

  Layout before = fallback, after = fallback;
  const CameraLayoutSegment* next = nullptr;
  for (const auto& s : segments)
    if (s.end_ms <= seg.start_ms) before = layout_of(s);
  for (const auto& s : segments)
    if (s.start_ms >= e) {
      next = &s;
      after = layout_of(s);
      break;
    }

  std::uint64_t in = seg.transition_in_ms, out = seg.transition_out_ms;
  std::uint64_t v = std::min(seg.start_ms + in, e);
  std::uint64_t u = std::max(base::sub_sat(e, out), v);
  if (in > 0 && t < v) {
    float p = std::min(static_cast<float>(t - seg.start_ms) / static_cast<float>(in), 1.0f);
    return {before, layout_of(seg), transform3d::apply_ease(seg.ease, p)};
  }
  if (out > 0 && t >= u && (!next || next->start_ms > e)) {
    float p = std::min(static_cast<float>(t - u) / static_cast<float>(out), 1.0f);
    return {layout_of(seg), after, transform3d::apply_ease(seg.ease, p)};
  }
  return {layout_of(seg), layout_of(seg), 1};
}

CameraLayoutPose layout_pose(CameraStage stage, SplitSide side, LayoutRect screen, LayoutRect pip,
                             float canvas_w, float canvas_h) {
  float W = std::max(canvas_w, 1.0f), H = std::max(canvas_h, 1.0f);
  switch (stage) {
    case CameraStage::pip: return {screen, pip, 1, 1};
    case CameraStage::full: return {collapsed(screen), {0, 0, W, H}, 0, 1};
    case CameraStage::screen: return {screen, collapsed(pip), 1, 0};
    case CameraStage::split: break;
  }
  float m = std::clamp(std::min(W, H) * 0.045f, 12.0f, 48.0f);
  float uw = std::max(W - 2 * m, 8.0f), uh = std::max(H - 2 * m, 8.0f);
  float q = uw / uh;
  float ac = aspect_of(pip), as = aspect_of(screen);
  CameraLayoutPose pose;
  if (side == SplitSide::left || side == SplitSide::right) {
    float d = std::max(ac + as, 0.001f);
    float h = q >= d ? uh : uw / d;
    float total = q >= d ? uh * d : uw;
    float x0 = (W - total) / 2, y = (H - h) / 2;
    float sw = as * h, cw = ac * h;
    if (side == SplitSide::left) {
      pose.camera = {x0, y, cw, h};
      pose.screen = {x0 + cw, y, sw, h};
    } else {
      pose.screen = {x0, y, sw, h};
      pose.camera = {x0 + sw, y, cw, h};
    }
  } else {
    float b = std::max(1.0f / (1.0f / ac + 1.0f / as), 0.001f);
    float w = q >= b ? uh * b : uw;
    float total = q >= b ? uh : uw / b;
    float x = (W - w) / 2, y0 = (H - total) / 2;
    float sh = w / as, ch = w / ac;
    if (side == SplitSide::top) {
      pose.camera = {x, y0, w, ch};
      pose.screen = {x, y0 + ch, w, sh};
    } else {
      pose.screen = {x, y0, w, sh};
      pose.camera = {x, y0 + sh, w, ch};
    }
  }
  return pose;
}

CameraLayoutPose layout_pose_at(const std::vector<CameraLayoutSegment>& segments, std::uint64_t t,
                                CameraStage default_stage, SplitSide default_side,
                                LayoutRect screen, LayoutRect pip, float canvas_w, float canvas_h) {
  LayoutBlend b = layout_blend_at(segments, t, default_stage, default_side);
  CameraLayoutPose to = layout_pose(b.to.stage, b.to.side, screen, pip, canvas_w, canvas_h);
  if (b.from == b.to || b.factor >= 0.999f) return to;
  CameraLayoutPose from = layout_pose(b.from.stage, b.from.side, screen, pip, canvas_w, canvas_h);
  if (b.factor <= 0.001f) return from;
  return {lerp(from.screen, to.screen, b.factor), lerp(from.camera, to.camera, b.factor),
          lerp(from.screen_opacity, to.screen_opacity, b.factor),
          lerp(from.camera_opacity, to.camera_opacity, b.factor)};
}

float camera_mix_at_with(const std::vector<CameraLayoutSegment>& segments, std::uint64_t t,
                         CameraStage default_stage) {
  LayoutBlend b = layout_blend_at(segments, t, default_stage, SplitSide::left);
  float a = share(b.from.stage), z = share(b.to.stage);
  return a + std::clamp(b.factor, 0.0f, 1.0f) * (z - a);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> place_camera_layout(
    const std::vector<CameraLayoutSegment>& segments, std::uint64_t t, std::uint64_t media_ms) {
  constexpr std::uint64_t kMin = 400, kLongest = 4000;
  auto span = project::free_span_at(segments, t, media_ms, false);
  if (!span || span->to - span->from < kMin) return std::nullopt;
  std::uint64_t f = span->from, n = span->to;
  t = span->t;
  std::uint64_t len = std::min(n - f, kLongest);
  std::uint64_t start = t, end = t + len;
  if (end > n) {
    end = n;
    start = std::max(base::sub_sat(n, len), f);
  }
  if (end > start && end - start >= kMin) return std::pair{start, end};
  return std::nullopt;
}

void normalize_camera_layouts(std::vector<CameraLayoutSegment>& segments) {
  for (auto& s : segments) {
    if (s.end_ms <= s.start_ms) s.end_ms = active_end(s);
    std::uint64_t cap = std::min<std::uint64_t>((s.end_ms - s.start_ms) / 3, 1500);
    s.transition_in_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.transition_in_ms, cap));
    s.transition_out_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.transition_out_ms, cap));
  }
  project::sort_by_start_then_id(segments);
}

}  // namespace pivra::camera_layout
