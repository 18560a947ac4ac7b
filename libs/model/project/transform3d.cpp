#include "model/project/transform3d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/project/finite.h"
#include "model/project/timeline_order.h"
#include "base/saturating.h"

namespace pivra::transform3d {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float sgn(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }
float lerp(float a, float b, float t) { return a + (b - a) * t; }
float clamp_pitch(float v) { return std::clamp(v, -0.5f, 0.5f); }
float strength_of(float strength) { return std::clamp(strength, 0.25f, 1.0f); }

// Tilt of a pose on 0..1, which sets how long the camera takes to settle.
float intensity(const Transform3dPose& p) {
  float i = (std::min(std::fabs(p.yaw) / 0.9f, 1.0f) + std::min(std::fabs(p.pitch) / 0.5f, 1.0f) +
             p.persp / 0.7f) /
            3.0f;
  return std::clamp(i, 0.0f, 1.0f);
}

float settle_ms(const Transform3dPose& p) { return 360.0f + std::floor(540.0f * intensity(p)); }

void add_drift(Transform3dPose& p, float strength, std::uint64_t t) {
  float o = std::clamp(strength, 0.2f, 1.0f);
  float w = 2.0f * kPi * static_cast<float>(t) / 3200.0f;
  p.yaw += 0.016f * o * std::sin(w);
  p.pitch += 0.01f * o * std::sin(w + 1.15f);
  p.persp = std::clamp(p.persp + (0.5f * std::sin(w / 2) + 0.5f) * 0.018f * o, 0.0f, 1.0f);
}

bool holds(const Transform3dSegment& s, std::uint64_t t) {
  return s.start_ms <= t && t < std::max(s.end_ms, base::add_sat(s.start_ms, 1));
}

Transform3dPose action_start(Transform3dAction action, float a) {
  struct Row {
    float yaw, pitch, persp_k, persp_c, x;
  };
  static constexpr Row kRows[] = {
      {0.28f, 0.10f, 0.08f, 0.20f, 0},      // push_in
      {0.08f, 0.04f, 0.16f, 0.44f, 0},      // pull_out
      {-0.12f, 0.04f, 0.06f, 0.20f, -0.22f},  // pan
      {-0.64f, 0.07f, 0.08f, 0.26f, 0},     // sweep
      {-0.74f, 0.30f, 0.16f, 0.42f, 0},     // enter
      {-0.54f, 0.05f, 0.08f, 0.28f, 0},     // orbit
      {0.08f, 0.44f, 0.10f, 0.32f, 0},      // rise
      {-0.20f, 0.05f, 0.06f, 0.24f, 0},     // turn
      {0.06f, 0.03f, 0.04f, 0.16f, 0},      // hero
      {0, 0, 0, 0, 0},                      // reset
  };
  const Row& r = kRows[static_cast<std::size_t>(action)];
  Transform3dPose p;
  p.yaw = r.yaw * a;
  p.pitch = r.pitch * a;
  p.persp = r.persp_k * a + r.persp_c;
  p.x = r.x * a;
  return p.clamped();
}

Transform3dPose action_end(Transform3dAction action, const Transform3dPose& s, float a) {
  auto away = [&](float k) { return std::fabs(s.yaw) >= 0.06f ? -sgn(s.yaw) * k : k; };
  Transform3dPose e = s;
  switch (action) {
    case Transform3dAction::push_in:
      e.yaw = 0.22f * s.yaw;
      e.pitch = 0.03f * a + 0.28f * s.pitch;
      e.persp = std::min(0.26f * a + std::max(s.persp, 0.18f), 0.7f);
      e.scale = std::min(s.scale + 0.06f * a, 1.35f);
      break;
    case Transform3dAction::pull_out: {
      float side = std::fabs(s.yaw) < 0.04f ? 1.0f : sgn(s.yaw);
      e.yaw = side * (0.26f * a + std::max(std::fabs(s.yaw), 0.1f));
      e.pitch = std::min(0.1f * a + std::max(std::fabs(s.pitch), 0.05f), 0.5f);
      e.persp = std::max(0.42f * s.persp, 0.04f * a + 0.16f);
      e.scale = std::max(0.92f * s.scale, 0.55f);
      break;
    }
    case Transform3dAction::pan:
      e.yaw = 0.12f * a;
      e.pitch = 0.03f * a + 0.6f * s.pitch;
      e.persp = std::max(s.persp, 0.06f * a + 0.20f);
      e.x = 0.22f * a;
      break;
    case Transform3dAction::sweep:
      e.yaw = away(0.64f * a);
      e.pitch = 0.07f * a;
      e.persp = 0.08f * a + 0.26f;
      break;
    case Transform3dAction::enter:
      e.yaw = 0.12f * a;
      e.pitch = 0.07f * a;
      e.persp = 0.06f * a + 0.22f;
      break;
    case Transform3dAction::orbit:
      e.yaw = away(0.54f * a);
      e.pitch = 0.04f * a + 0.4f * s.pitch;
      e.persp = s.persp > 0.04f ? s.persp : 0.08f * a + 0.28f;
      break;
    case Transform3dAction::rise:
      e.yaw = std::fabs(s.yaw) < 0.04f ? 0.16f * a : 0.06f * a + 0.7f * s.yaw;
      e.pitch = 0.08f * a;
      e.persp = 0.06f * a + 0.24f;
      break;
    case Transform3dAction::turn:
      e.yaw = away(0.36f * a);
      e.pitch = 0.02f * a + 0.8f * s.pitch;
      e.persp = s.persp > 0.04f ? s.persp : 0.06f * a + 0.24f;
      break;
    case Transform3dAction::hero:
      e.yaw = 0.4f * a;
      e.pitch = 0.16f * a;
      e.persp = 0.12f * a + 0.30f;
      break;
    case Transform3dAction::reset:
      e = Transform3dPose::flat();
      break;
  }
  return e.clamped();
}

// Shapes the lerped pose by the action (see the move descriptions).
void shape(Transform3dPose& p, Transform3dAction action, const Transform3dPose& p0,
           const Transform3dPose& p1, float r, float a) {
  float w = std::sin(kPi * r);
  float dyaw = p1.yaw - p0.yaw, dpitch = p1.pitch - p0.pitch, dpersp = p1.persp - p0.persp;
  switch (action) {
    case Transform3dAction::push_in:
      p.persp = p0.persp + dpersp * std::min(std::pow(r, 1.45f), 1.0f);
      p.pitch = clamp_pitch(p.pitch + 0.035f * a * w);
      p.scale = lerp(p0.scale, p1.scale, std::min(std::pow(r, 1.2f), 1.0f));
      break;
    case Transform3dAction::pull_out:
      p.persp = p0.persp + dpersp * std::min(std::pow(r, 0.62f), 1.0f);
      p.yaw = p0.yaw + dyaw * std::clamp(std::pow(r, 1.25f), 0.0f, 1.0f);
      p.scale = lerp(p0.scale, p1.scale, std::clamp(std::pow(r, 0.7f), 0.0f, 1.0f));
      break;
    case Transform3dAction::pan:
      p.y += 0.018f * a * w;
      break;
    case Transform3dAction::sweep:
      if (std::fabs(p0.yaw) < 0.16f)
        p.yaw += w * -sgn(p1.yaw) * std::max(0.58f * a, 0.85f * std::fabs(p1.yaw));
      p.pitch = clamp_pitch(p.pitch + 0.09f * a * w);
      p.persp = std::min(p.persp + 0.11f * a * w, 0.7f);
      break;
    case Transform3dAction::enter:
      p.yaw += (1 - r) * w * sgn(dyaw) * 0.1f * a;
      p.persp = p0.persp + dpersp * std::clamp(std::pow(r, 0.72f), 0.0f, 1.0f);
      break;
    case Transform3dAction::orbit:
      p.pitch = clamp_pitch(p.pitch + 0.14f * a * w);
      p.persp += std::clamp(0.85f * w, 0.0f, 1.0f) * (p0.persp + dpersp / 2 - p.persp);
      if (std::fabs(p0.yaw) < 0.16f)
        p.yaw += w * -sgn(p1.yaw) * std::max(0.46f * a, 0.75f * std::fabs(p1.yaw));
      break;
    case Transform3dAction::rise:
      p.pitch = p0.pitch + dpitch * std::min(std::pow(r, 0.7f), 1.0f);
      p.persp = std::min(p.persp + 0.05f * a * w, 0.7f);
      break;
    case Transform3dAction::turn:
      p.persp = std::max(p0.persp + dpersp / 2, (1 - 0.08f * w) * p.persp);
      if (std::fabs(p0.yaw) < 0.12f) p.yaw += w * -sgn(p1.yaw) * 0.16f * a;
      break;
    case Transform3dAction::hero: {
      float q = std::min(std::sqrt(r), 1.0f);
      p.yaw = p0.yaw + dyaw * q;
      p.pitch = p0.pitch + dpitch * q;
      p.persp = p0.persp + dpersp * q;
      break;
    }
    case Transform3dAction::reset:
      break;
  }
}

Transform3dPose blend(const Transform3dPose& a, const Transform3dPose& b, float t) {
  Transform3dPose p;
  p.yaw = lerp(a.yaw, b.yaw, t);
  p.pitch = lerp(a.pitch, b.pitch, t);
  p.persp = std::clamp(lerp(a.persp, b.persp, t), 0.0f, 1.0f);
  p.x = lerp(a.x, b.x, t);
  p.y = lerp(a.y, b.y, t);
  p.scale = lerp(a.scale, b.scale, t);
  return p;
}

}  // namespace

Transform3dPose Transform3dPose::clamped() const {
  Transform3dPose p;
  p.yaw = std::clamp(project::finite_or(yaw, 0.0f), -0.9f, 0.9f);
  p.pitch = std::clamp(project::finite_or(pitch, 0.0f), -0.5f, 0.5f);
  p.persp = std::clamp(project::finite_or(persp, 0.0f), 0.0f, 0.7f);
  p.x = std::clamp(project::finite_or(x, 0.0f), -0.35f, 0.35f);
  p.y = std::clamp(project::finite_or(y, 0.0f), -0.35f, 0.35f);
  p.scale = std::clamp(project::finite_or(scale, 1.0f), 0.55f, 1.35f);
  return p;
}

std::optional<Transform3dAction> action_from_chip(std::string_view chip) {
  static constexpr std::pair<std::string_view, Transform3dAction> kChips[] = {
      {"x3d-push", Transform3dAction::push_in}, {"x3d-pull", Transform3dAction::pull_out},
      {"x3d-pan", Transform3dAction::pan},      {"x3d-sweep", Transform3dAction::sweep},
      {"x3d-enter", Transform3dAction::enter},  {"x3d-orbit", Transform3dAction::orbit},
      {"x3d-rise", Transform3dAction::rise},    {"x3d-turn", Transform3dAction::turn},
      {"x3d-hero", Transform3dAction::hero},    {"x3d-reset", Transform3dAction::reset}};
  for (auto [id, action] : kChips)
    if (id == chip) return action;
  return std::nullopt;
}

MotionEase action_ease(Transform3dAction action) {
  switch (action) {
    case Transform3dAction::push_in:
    case Transform3dAction::pull_out:
    case Transform3dAction::enter:
    case Transform3dAction::rise:
    case Transform3dAction::hero:
      return MotionEase::ease_out;
    case Transform3dAction::pan:
    case Transform3dAction::sweep:
    case Transform3dAction::orbit:
    case Transform3dAction::turn:
    case Transform3dAction::reset: break;
  }
  return MotionEase::smooth;
}

float apply_ease(MotionEase ease, float p) {
  switch (ease) {
    case MotionEase::linear: return p;
    case MotionEase::smooth: return p * p * (3 - 2 * p);
    case MotionEase::ease_out: return 1 - (1 - p) * (1 - p);
    case MotionEase::spring:
      return std::min((1 - std::exp(-6.5f * p)) * (1 + 0.1f * std::sin(1.35f * kPi * p)), 1.12f);
  }
  return p;
}

Transform3dSegment Transform3dSegment::make(std::uint64_t id, std::uint64_t start_ms,
                                            std::uint64_t end_ms, Transform3dAction action) {
  Transform3dSegment s;
  s.id = id;
  s.start_ms = start_ms;
  s.end_ms = std::max(end_ms, base::add_sat(start_ms, 1));
  s.action = action;
  s.ease = action_ease(action);
  s.apply_action(Transform3dPose::flat());
  return s.clamped();
}

void Transform3dSegment::apply_action(const Transform3dPose& base) {
  float a = strength_of(project::finite_or(strength, 0.7f));
  start = continuity ? base.clamped() : action_start(action, a);
  end = action_end(action, start, a);
  if (end_ms <= start_ms) end_ms = base::add_sat(start_ms, 1);
  strength = a;
}

Transform3dSegment Transform3dSegment::clamped() const {
  Transform3dSegment s = *this;
  if (s.end_ms <= s.start_ms) s.end_ms = base::add_sat(s.start_ms, 1);
  s.strength = strength_of(project::finite_or(s.strength, 0.7f));
  s.start = s.start.clamped();
  s.end = s.end.clamped();
  return s;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> place_transform3d(
    const std::vector<Transform3dSegment>& segments, std::uint64_t t, std::uint64_t media_ms) {
  constexpr std::uint64_t kMin = 500, kLongest = 2500;
  auto span = project::free_span_at(segments, t, media_ms, true);
  if (!span || span->to - span->from < kMin) return std::nullopt;
  std::uint64_t f = span->from, n = span->to;
  t = span->t;
  std::uint64_t len = std::min(n - f, kLongest);
  std::uint64_t s0 = base::sub_sat(t, len / 4);
  std::uint64_t start = std::max(s0, f);
  std::uint64_t end = std::min(start + len, n);
  if (f < n && end - start < len) {
    end = n;
    start = base::sub_sat(n, len);
  }
  start = std::max(start, f);
  if (end > start && end - start >= kMin) return std::pair{start, end};
  return std::nullopt;
}

Transform3dPose idle_pose_at(const std::vector<Transform3dSegment>& segments, std::uint64_t t) {
  const Transform3dSegment* last = nullptr;
  for (const auto& s : segments)
    if (s.end_ms <= t) last = &s;
  if (!last) return Transform3dPose::flat();
  Transform3dPose held = last->end.clamped();
  float r = settle_ms(held);
  if (last->breathe) add_drift(held, project::finite_or(last->strength, 0.7f), t);
  float u = std::min(static_cast<float>(t - last->end_ms) / r, 1.0f);
  float v = u * u * (3 - 2 * u);
  Transform3dPose p = held;
  p.yaw *= 1 - v;
  p.pitch *= 1 - v;
  p.persp *= 1 - v;
  p.x *= 1 - v;
  p.y *= 1 - v;
  p.scale = lerp(held.scale, 1.0f, v);
  return p;
}

Transform3dPose transform3d_pose_at(const std::vector<Transform3dSegment>& segments,
                                    std::uint64_t t) {
  auto it = std::find_if(segments.begin(), segments.end(),
                         [&](const Transform3dSegment& s) { return holds(s, t); });
  if (it == segments.end()) return idle_pose_at(segments, t);
  const Transform3dSegment& seg = *it;
  float a = strength_of(project::finite_or(seg.strength, 0.7f));
  Transform3dPose base = idle_pose_at(segments, seg.start_ms);
  Transform3dPose p0 = seg.continuity ? base : seg.start.clamped();
  Transform3dPose p1 = seg.end.clamped();
  float span = static_cast<float>(std::max<std::uint64_t>(seg.end_ms - std::min(seg.end_ms, seg.start_ms), 1));
  float p = std::min(static_cast<float>(t - seg.start_ms) / span, 1.0f);
  float r = std::clamp(apply_ease(seg.ease, p), 0.0f, 1.0f);

  Transform3dPose pose = blend(p0, p1, r);
  shape(pose, seg.action, p0, p1, r, a);
  pose = pose.clamped();
  if (seg.breathe) add_drift(pose, project::finite_or(seg.strength, 0.7f), t);
  if (seg.continuity) return pose;

  float half = static_cast<float>(seg.end_ms - std::min(seg.end_ms, seg.start_ms)) / 2.0f;
  float blend_ms = std::min(half, settle_ms(seg.start.clamped()));
  float u = std::min(static_cast<float>(t - seg.start_ms) / std::max(blend_ms, 1.0f), 1.0f);
  float b = u * u * (3 - 2 * u);
  return blend(base, pose, b);
}

}  // namespace pivra::transform3d
