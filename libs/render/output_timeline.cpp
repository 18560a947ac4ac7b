#include "render/output_timeline.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pivra::scene {
namespace {

constexpr float kWidescreen = 16.0f / 9.0f;

std::optional<float> aspect_ratio(CanvasAspect a) {
  switch (a) {
    case CanvasAspect::widescreen: return kWidescreen;
    case CanvasAspect::portrait: return 9.0f / 16.0f;
    case CanvasAspect::square: return 1.0f;
    case CanvasAspect::classic: return 4.0f / 3.0f;
    case CanvasAspect::tall: return 0.75f;
    case CanvasAspect::four_five: return 0.8f;
    case CanvasAspect::original: break;
  }
  return std::nullopt;
}

std::uint32_t even_side(double v) {
  auto n = static_cast<std::uint32_t>(std::max(v, 2.0));
  return std::max(n & ~1u, 2u);
}

std::optional<NormalizedSample> normalize(std::uint64_t t, double x, double y,
                                          const store::CaptureRect& r) {
  const double u = (x - r.x) / r.width;
  const double v = (y - r.y) / r.height;
  if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return std::nullopt;
  return NormalizedSample{t, static_cast<float>(u), static_cast<float>(v)};
}

bool usable(const store::CaptureRect& r) { return r.width > 0 && r.height > 0; }

}  // namespace

float effective_speed(float speed) { return speed >= 0.25f ? speed : 0.25f; }

std::uint64_t clip_output_ms(const TimelineClip& clip) {
  const double range = clip.end_ms > clip.start_ms ? static_cast<double>(clip.end_ms - clip.start_ms) : 0;
  return static_cast<std::uint64_t>(std::max(range / effective_speed(clip.speed), 1.0));
}

std::uint64_t output_duration_ms(const std::vector<TimelineClip>& clips, std::uint64_t fallback_ms) {
  if (clips.empty()) return std::max<std::uint64_t>(fallback_ms, 1);
  std::uint64_t total = 0;
  for (const TimelineClip& c : clips) total += clip_output_ms(c);
  return std::max<std::uint64_t>(total, 1);
}

std::vector<TimelineClip> clips_or_whole(const std::vector<TimelineClip>& clips, std::uint64_t duration_ms) {
  if (!clips.empty()) return clips;
  TimelineClip whole;
  whole.id = 1;
  whole.end_ms = std::max<std::uint64_t>(duration_ms, 1);
  return {whole};
}

std::uint64_t output_to_source(const std::vector<TimelineClip>& clips, std::uint64_t output_ms) {
  if (clips.empty()) return output_ms;
  std::uint64_t rest = output_ms;
  for (const TimelineClip& c : clips) {
    const std::uint64_t len = clip_output_ms(c);
    if (len > rest) {
      return c.start_ms + static_cast<std::uint64_t>(
                              std::round(static_cast<double>(rest) * effective_speed(c.speed)));
    }
    rest -= len;
  }
  const std::uint64_t end = clips.back().end_ms;
  return end > 0 ? end - 1 : 0;
}

double output_ms_at(const std::vector<TimelineClip>& clips, std::uint64_t t) {
  double out = 0;
  for (const auto& clip : clips) {
    if (clip.start_ms >= t) break;
    if (clip.end_ms <= t) {
      out += static_cast<double>(clip_output_ms(clip));
      continue;
    }
    if (!clip.gap) out += static_cast<double>(t - clip.start_ms) / effective_speed(clip.speed);
    break;
  }
  return out;
}

bool gap_at_output_ms(const std::vector<TimelineClip>& clips, std::uint64_t output_ms) {
  std::uint64_t end = 0;
  for (const TimelineClip& c : clips) {
    end += clip_output_ms(c);
    if (end > output_ms) return c.gap;
  }
  return false;
}

std::pair<std::uint32_t, std::uint32_t> output_size(std::uint32_t src_w, std::uint32_t src_h,
                                                    ExportResolution resolution,
                                                    CanvasAspect aspect) {
  const std::optional<float> ratio = aspect_ratio(aspect);
  if (src_w == 0 || src_h == 0) {
    if (!ratio || std::abs(*ratio - kWidescreen) / std::max(*ratio, 0.001f) < 0.02f) {
      return {1280, 720};
    }
    if (*ratio < kWidescreen) return {1280, even_side(std::round(1280.0 / *ratio))};
    return {even_side(std::round(*ratio * 720.0)), 720};
  }

  std::uint32_t target = src_h;
  switch (resolution) {
    case ExportResolution::p720: target = 720; break;
    case ExportResolution::p1080: target = 1080; break;
    case ExportResolution::uhd4k: target = 2160; break;
    case ExportResolution::original: break;
  }
  const std::uint32_t h = std::max(std::min(src_h, target), 2u);
  const std::uint64_t scaled = static_cast<std::uint64_t>(src_w) * h / src_h;
  const std::uint32_t w = even_side(static_cast<double>(scaled));
  const std::uint32_t he = h & ~1u;
  if (!ratio) return {w, he};

  const double current = static_cast<double>(w) / he;
  if (std::abs(current - *ratio) / std::max(*ratio, 0.001f) < 0.02) return {w, he};
  if (*ratio < current) return {w, even_side(std::round(w / static_cast<double>(*ratio)))};
  return {even_side(std::round(static_cast<double>(*ratio) * he)), he};
}

std::vector<NormalizedSample> normalize_cursor(const std::vector<store::CursorPoint>& points,
                                               const store::CaptureRect& rect) {
  std::vector<NormalizedSample> out;
  if (!usable(rect)) return out;
  out.reserve(points.size());
  for (const store::CursorPoint& p : points) {
    if (auto s = normalize(p.t_ms, p.x, p.y, rect)) out.push_back(*s);
  }
  return out;
}

std::vector<NormalizedSample> collect_clicks(const std::vector<store::CaptureEvent>& events,
                                             const store::CaptureRect& rect) {
  std::vector<NormalizedSample> out;
  if (!usable(rect)) return out;
  for (const store::CaptureEvent& e : events) {
    if (e.kind != store::CaptureEvent::Kind::Click) continue;
    if (auto s = normalize(e.t_ms, e.x, e.y, rect)) out.push_back(*s);
  }
  return out;
}

}  // namespace pivra::scene
