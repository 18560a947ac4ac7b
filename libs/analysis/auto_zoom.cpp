#include "analysis/auto_zoom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "model/project/timeline_order.h"
#include "base/ascii.h"
#include "base/saturating.h"

namespace pivra::zoom {
namespace {

using base::add_sat;
using base::sub_sat;
using store::CaptureEvent;
using store::CaptureRect;

// How long a cluster is thought active after its last anchor when the
// pointer never leaves.
constexpr std::uint64_t kSettleMs = 1600;
constexpr std::uint64_t kKeyClusterGapMs = 8000;
constexpr int kOverlapPasses = 64;

struct Point {
  double x = 0.5;
  double y = 0.5;
};

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Sample {
  std::uint64_t t = 0;
  Point p;
};

struct Anchor {
  std::uint64_t t = 0;
  Point p;
  bool key = false;
};

struct Candidate {
  std::vector<Anchor> anchors;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Point centre;
  double scale = 1;
};

// Normalising against the capture rectangle.
struct Frame {
  CaptureRect rect;
  bool usable() const { return rect.width > 0 && rect.height > 0; }
  Point normalise(double px, double py) const {
    return {(px - rect.x) / rect.width, (py - rect.y) / rect.height};
  }
  static Point clamped(Point p) { return {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)}; }
  static bool near_view(Point p) {
    return p.x >= -0.08 && p.x <= 1.08 && p.y >= -0.08 && p.y <= 1.08;
  }
  // The point clamped into the view when it is near it, else none.
  std::optional<Point> near(double px, double py) const {
    if (!usable()) return std::nullopt;
    Point p = normalise(px, py);
    if (!near_view(p)) return std::nullopt;
    return clamped(p);
  }
};

bool is_modifier_key(std::string_view key) {
  static constexpr std::array<std::string_view, 13> kModifiers = {
      "fn",       "alt",       "meta",       "ctrl",        "shift",      "option",      "command",
      "control",  "capslock",  "caps_lock",  "rightshift",  "rightoption", "rightcontrol"};
  const std::string lower = base::ascii_lower(key);
  return std::find(kModifiers.begin(), kModifiers.end(), lower) != kModifiers.end();
}

struct RawPoint {
  std::uint64_t t = 0;
  double x = 0;
  double y = 0;
};

// The last raw point at or before t, by index; none before the first.
std::optional<std::size_t> last_at_or_before(const std::vector<RawPoint>& path, std::uint64_t t) {
  auto it = std::upper_bound(path.begin(), path.end(), t,
                             [](std::uint64_t v, const RawPoint& p) { return v < p.t; });
  if (it == path.begin()) return std::nullopt;
  return static_cast<std::size_t>(it - path.begin() - 1);
}

// The raw path interpolated at t, in screen points; none for an empty path.
std::optional<RawPoint> path_at(const std::vector<RawPoint>& path, std::uint64_t t) {
  if (path.empty()) return std::nullopt;
  auto i = last_at_or_before(path, t);
  if (!i) return path.front();
  const RawPoint& a = path[*i];
  if (*i + 1 >= path.size()) return a;
  const RawPoint& b = path[*i + 1];
  if (b.t == a.t) return a;
  double f = static_cast<double>(t - a.t) / static_cast<double>(b.t - a.t);
  return RawPoint{t, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// A click is where the user's attention is: the typing after it zooms
// there, however long the pointer rested before it.
std::vector<Anchor> anchors_of(const std::vector<CaptureEvent>& events, const Frame& frame,
                               const std::vector<RawPoint>& path) {
  std::vector<Anchor> anchors;
  std::optional<Point> reference;
  std::optional<Point> last_click;
  for (const CaptureEvent& e : events) {
    switch (e.kind) {
      case CaptureEvent::Kind::CursorMove:
        break;
      case CaptureEvent::Kind::KeyPress: {
        if (is_modifier_key(e.key)) break;
        Point p;
        if (reference) {
          p = *reference;
        } else {
          auto i = last_at_or_before(path, e.t_ms);
          if (i && frame.usable()) p = Frame::clamped(frame.normalise(path[*i].x, path[*i].y));
          reference = p;
        }
        anchors.push_back({e.t_ms, p, true});
        break;
      }
      case CaptureEvent::Kind::Click: {
        std::optional<Point> p = frame.near(e.x, e.y);
        if (!p) p = last_click;
        if (!p) {
          if (auto at = path_at(path, e.t_ms)) p = frame.near(at->x, at->y);
        }
        if (!p) break;
        reference = *p;
        last_click = *p;
        anchors.push_back({e.t_ms, *p, false});
        break;
      }
    }
  }
  return anchors;
}

// The value at rank (n - 1) * q of sorted values, interpolated.
double percentile(const std::vector<double>& sorted, double q) {
  double rank = static_cast<double>(sorted.size() - 1) * q;
  auto lo = static_cast<std::size_t>(std::floor(rank));
  auto hi = std::min(lo + 1, sorted.size() - 1);
  double f = rank - static_cast<double>(lo);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * f;
}

double spread_of(const std::vector<Anchor>& anchors, double Point::*axis) {
  if (anchors.size() < 2) return 0;
  std::vector<double> v;
  v.reserve(anchors.size());
  for (const Anchor& a : anchors) v.push_back(a.p.*axis);
  std::sort(v.begin(), v.end());
  return std::max(percentile(v, 0.9) - percentile(v, 0.1), 0.0);
}

double clamp_half(double v, double scale) {
  double half = 1.0 / (2.0 * scale);
  return std::clamp(v, half, 1.0 - half);
}

std::uint64_t activity_end(const Anchor& last, const std::vector<Sample>& samples,
                           const ZoomTuning& tn) {
  if (samples.empty()) return add_sat(last.t, kSettleMs);
  double r = std::max(tn.move_threshold, 0.05);
  auto it = std::upper_bound(samples.begin(), samples.end(), last.t,
                             [](std::uint64_t v, const Sample& s) { return v < s.t; });
  if (it == samples.end()) return add_sat(last.t, kSettleMs);
  for (auto s = it; s != samples.end(); ++s) {
    if (distance(s->p, last.p) > r) return s == it ? last.t : (s - 1)->t;
  }
  return add_sat(samples.back().t, kSettleMs);
}

std::optional<Candidate> candidate_of(std::vector<Anchor> anchors,
                                      const std::vector<Sample>& samples,
                                      std::uint64_t duration, const ZoomTuning& tn) {
  if (anchors.empty()) return std::nullopt;
  const std::uint64_t d = std::max<std::uint64_t>(duration, 1);
  std::stable_sort(anchors.begin(), anchors.end(),
                   [](const Anchor& a, const Anchor& b) { return a.t < b.t; });

  double spread = std::max({spread_of(anchors, &Point::x), spread_of(anchors, &Point::y), 1e-6});
  double scale = spread <= std::max(tn.move_threshold, 0.04)
                     ? tn.max_scale
                     : std::min(std::max(tn.fit_span / spread, tn.min_scale), tn.max_scale);
  scale = std::clamp(std::round(scale * 10.0) / 10.0, tn.min_scale, tn.max_scale);

  Point centre = anchors.back().p;
  for (auto a = anchors.rbegin(); a != anchors.rend(); ++a) {
    if (a->key) {
      centre = a->p;
      break;
    }
  }
  centre = {clamp_half(centre.x, scale), clamp_half(centre.y, scale)};

  const std::uint64_t pad = std::max(tn.ramp_in_ms, tn.zoom_out_ms);
  std::uint64_t start = std::min(sub_sat(anchors.front().t, add_sat(tn.lead_ms, pad)), duration);
  std::uint64_t end =
      std::min(add_sat(activity_end(anchors.back(), samples, tn), add_sat(tn.idle_ms, pad)),
               duration);
  end = std::min(std::max(end, add_sat(start, 1)), d);

  const std::uint64_t min_len = std::min(d, tn.min_len_ms);
  if (end < start || end - start < min_len) {
    std::uint64_t k = min_len - sub_sat(end, start);
    std::uint64_t h = k / 2;
    std::uint64_t old_start = start;
    start = sub_sat(start, h);
    end = std::min(add_sat(end, k - h), d);
    if (end < start || end - start < min_len) {
      if (h < old_start) {
        start = d - min_len;
        end = d;
      } else {
        start = 0;
        end = min_len;
      }
    }
  }
  if (start >= end) return std::nullopt;
  return Candidate{std::move(anchors), start, end, centre, scale};
}

std::vector<std::vector<Anchor>> clusters_of(const std::vector<Anchor>& anchors,
                                             const ZoomTuning& tn) {
  std::vector<std::vector<Anchor>> clusters;
  for (const Anchor& a : anchors) {
    if (!clusters.empty()) {
      const Anchor& prev = clusters.back().back();
      std::uint64_t dt = sub_sat(a.t, prev.t);
      bool close_in_time = dt <= tn.cluster_gap_ms ||
                           (a.key && tn.cluster_gap_ms <= kKeyClusterGapMs && dt <= kKeyClusterGapMs);
      if (distance(a.p, prev.p) <= tn.move_threshold && close_in_time) {
        clusters.back().push_back(a);
        continue;
      }
    }
    clusters.push_back({a});
  }
  return clusters;
}

void sort_by_start(std::vector<Candidate>& c) {
  std::stable_sort(c.begin(), c.end(),
                   [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
}

// Joins neighbours that overlap or sit close at the same place, and cuts
// overlapping neighbours at different places apart.
void resolve_overlaps(std::vector<Candidate>& cands, const std::vector<Sample>& samples,
                      std::uint64_t duration, const ZoomTuning& tn) {
  for (int pass = 0; pass < kOverlapPasses; ++pass) {
    std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::size_t i = 0;
    for (; i + 1 < cands.size(); ++i) {
      const Candidate& a = cands[i];
      const Candidate& b = cands[i + 1];
      bool overlap = b.start < a.end;
      bool near_after = !overlap && b.start - a.end < tn.merge_gap_ms &&
                        distance(a.centre, b.centre) <= tn.move_threshold;
      if (overlap || near_after) break;
    }
    if (i + 1 >= cands.size()) return;

    Candidate a = std::move(cands[i]);
    Candidate b = std::move(cands[i + 1]);
    cands.erase(cands.begin() + static_cast<std::ptrdiff_t>(i),
                cands.begin() + static_cast<std::ptrdiff_t>(i + 2));
    auto at = cands.begin() + static_cast<std::ptrdiff_t>(i);

    if (b.start >= a.end || distance(a.centre, b.centre) <= tn.move_threshold) {
      std::vector<Anchor> joined = std::move(a.anchors);
      joined.insert(joined.end(), b.anchors.begin(), b.anchors.end());
      if (auto merged = candidate_of(std::move(joined), samples, duration, tn)) {
        cands.insert(at, std::move(*merged));
      }
      continue;
    }

    std::uint64_t a_last = a.anchors.empty() ? a.start : a.anchors.back().t;
    std::uint64_t b_first = b.anchors.empty() ? b.start : b.anchors.front().t;
    std::uint64_t cut = a_last / 2 + b_first / 2 + (a_last % 2 + b_first % 2) / 2;
    if (cut <= a.start) cut = std::min(add_sat(a.start, 1), a.end);
    if (cut >= b.end) cut = std::max(b.start, sub_sat(b.end, 1));
    a.end = std::max(std::min(cut, a.end), add_sat(a.start, 1));
    b.start = std::min(std::max(b.start, cut), sub_sat(b.end, 1));
    std::vector<Candidate> back;
    if (a.end > a.start) back.push_back(std::move(a));
    if (b.end > b.start) back.push_back(std::move(b));
    cands.insert(at, std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
  }
}

}  // namespace

ZoomTuning ZoomTuning::from_style(const AutoZoomStyle& style) {
  ZoomTuning t;
  const ZoomMotion m = style.motion;
  auto by_motion = [m](auto focused, auto smooth, auto snippy) {
    return m == ZoomMotion::focused ? focused : m == ZoomMotion::snippy ? snippy : smooth;
  };
  t.cluster_gap_ms = by_motion(1400, 1200, 900);
  t.lead_ms = by_motion(420, 300, 160);
  t.min_len_ms = by_motion(1500, 1500, 1100);
  t.merge_gap_ms = by_motion(1200, 1000, 700);
  t.ramp_in_ms = by_motion(520u, 400u, 200u);

  std::uint64_t idle = std::clamp<std::uint64_t>(style.idle_ms, 100, 3000);
  if (m == ZoomMotion::focused) idle = static_cast<std::uint64_t>(std::round(idle * 1.2));
  t.idle_ms = idle;

  double zoom = std::isnan(style.zoom) ? 1.0 : std::clamp(style.zoom, 1.0, 2.0);
  t.min_scale = 1.3;
  t.max_scale = std::max(zoom, 1.3);
  t.fit_span = 0.75;
  t.move_threshold =
      std::isnan(style.move_threshold) ? 0.01 : std::clamp(style.move_threshold, 0.01, 0.4);

  auto out = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(style.zoom_out_delay_ms, 50, 1500));
  if (m == ZoomMotion::snippy) {
    out = static_cast<std::uint32_t>(std::lround(static_cast<float>(out) * 0.55f));
  }
  t.zoom_out_ms = out;
  return t;
}

std::vector<CaptureEvent> events_in_clips(const std::vector<CaptureEvent>& events, std::span<const ClipRange> kept) {
  std::vector<CaptureEvent> out;
  for (const CaptureEvent& e : events) {
    for (auto [a, b] : kept) {
      if (a <= e.t_ms && e.t_ms < b) {
        out.push_back(e);
        break;
      }
    }
  }
  return out;
}

std::vector<ZoomSegment> derive_zooms_with(const std::vector<CaptureEvent>& events,
                                           const CaptureRect& rect, std::uint64_t duration_ms,
                                           const ZoomTuning& tuning) {
  const Frame frame{rect};
  std::vector<RawPoint> path;
  std::vector<Sample> samples;
  for (const CaptureEvent& e : events) {
    if (e.kind != CaptureEvent::Kind::CursorMove) continue;
    path.push_back({e.t_ms, e.x, e.y});
    if (auto p = frame.near(e.x, e.y)) samples.push_back({e.t_ms, *p});
  }

  std::vector<Anchor> anchors = anchors_of(events, frame, path);
  std::stable_sort(anchors.begin(), anchors.end(),
                   [](const Anchor& a, const Anchor& b) { return a.t < b.t; });

  std::vector<Candidate> cands;
  for (auto& cluster : clusters_of(anchors, tuning)) {
    if (auto c = candidate_of(std::move(cluster), samples, duration_ms, tuning)) {
      cands.push_back(std::move(*c));
    }
  }
  resolve_overlaps(cands, samples, duration_ms, tuning);

  sort_by_start(cands);
  std::vector<Candidate> trimmed;
  for (Candidate& c : cands) {
    if (!trimmed.empty() && c.start < trimmed.back().end) {
      if (c.end <= trimmed.back().end) continue;
      c.start = trimmed.back().end;
    }
    trimmed.push_back(std::move(c));
  }

  std::vector<Candidate> kept;
  for (Candidate& c : trimmed) {
    if (!kept.empty()) {
      Candidate& k = kept.back();
      if (distance(c.centre, k.centre) <= tuning.move_threshold &&
          c.start < add_sat(k.end, tuning.merge_gap_ms)) {
        k.end = std::max(k.end, c.end);
        k.anchors.insert(k.anchors.end(), c.anchors.begin(), c.anchors.end());
        continue;
      }
    }
    kept.push_back(std::move(c));
  }
  sort_by_start(kept);

  std::vector<ZoomSegment> out;
  out.reserve(kept.size());
  std::uint64_t id = 0;
  for (const Candidate& c : kept) {
    ZoomSegment s;
    s.id = ++id;
    s.start_ms = c.start;
    s.end_ms = c.end;
    s.center = {c.centre.x, c.centre.y};
    s.scale = c.scale;
    s.feather_in_ms = tuning.ramp_in_ms;
    s.feather_out_ms = tuning.zoom_out_ms;
    s.manual = false;
    s.enabled = true;
    out.push_back(s);
  }
  return out;
}

Rederived rederive_with(const std::vector<CaptureEvent>& events, const CaptureRect& rect,
                        std::uint64_t duration_ms, const ZoomTuning& tuning,
                        const std::vector<ZoomSegment>& current) {
  std::vector<ZoomSegment> manual;
  for (const ZoomSegment& s : current) {
    if (s.manual) manual.push_back(s);
  }

  std::vector<ZoomSegment> pieces = derive_zooms_with(events, rect, duration_ms, tuning);
  for (const ZoomSegment& m : manual) {
    std::vector<ZoomSegment> next;
    for (const ZoomSegment& p : pieces) {
      if (!(p.start_ms < m.end_ms && m.start_ms < p.end_ms)) {
        next.push_back(p);
        continue;
      }
      if (m.start_ms > p.start_ms) {
        ZoomSegment before = p;
        before.end_ms = m.start_ms;
        next.push_back(before);
      }
      if (p.end_ms > m.end_ms) {
        ZoomSegment after = p;
        after.start_ms = m.end_ms;
        next.push_back(after);
      }
    }
    pieces = std::move(next);
  }
  std::erase_if(pieces, [&](const ZoomSegment& p) { return p.end_ms - p.start_ms < tuning.min_len_ms; });

  std::uint64_t next_id = 1;
  for (const ZoomSegment& m : manual) next_id = std::max(next_id, add_sat(m.id, 1));
  for (ZoomSegment& p : pieces) {
    p.id = next_id;
    next_id = add_sat(next_id, 1);
  }

  Rederived r;
  r.auto_count = pieces.size();
  r.manual_count = manual.size();
  r.segments = std::move(manual);
  r.segments.insert(r.segments.end(), pieces.begin(), pieces.end());
  project::sort_by_start_then_id(r.segments);
  return r;
}

double ease(ZoomMotion motion, double m) {
  switch (motion) {
    case ZoomMotion::focused:
      return m * m * m * (m * (6 * m - 15) + 10);
    case ZoomMotion::snippy: {
      double u = 1 - m;
      return 1 - u * u * u;
    }
    case ZoomMotion::smooth:
      break;
  }
  return m * m * (3 - 2 * m);
}

ZoomViewport zoom_at_with(const ZoomSegment* segments, std::size_t count, std::uint64_t t,
                          ZoomMotion motion) {
  const ZoomSegment* end = segments + count;
  const ZoomSegment* it = std::upper_bound(
      segments, end, t, [](std::uint64_t v, const ZoomSegment& s) { return v < s.start_ms; });
  if (it == segments) return {};
  const ZoomSegment& s = *(it - 1);
  if (!s.enabled || t > s.end_ms) return {};

  const std::uint64_t len = s.end_ms - s.start_ms;
  std::uint64_t fi = s.feather_in_ms;
  std::uint64_t fo = s.feather_out_ms;
  if (fi + fo > len) {
    // Ramps longer than the segment share it in their ratio; the product
    // passes 64 bits for segments past 2^32 ms (about 49.7 days).
    fi = static_cast<std::uint64_t>(static_cast<unsigned __int128>(len) * fi / (fi + fo));
    fo = len - fi;
  }
  double w = 1;
  if (fi > 0 && t < s.start_ms + fi) {
    w = ease(motion, std::min(static_cast<double>(t - s.start_ms) / static_cast<double>(fi), 1.0));
  } else if (fo > 0 && t > s.end_ms - fo) {
    w = 1 - ease(motion,
                 std::min(static_cast<double>(t - (s.end_ms - fo)) / static_cast<double>(fo), 1.0));
  }
  return {0.5 + w * (s.center[0] - 0.5), 0.5 + w * (s.center[1] - 0.5), 1 + w * (s.scale - 1)};
}

}  // namespace pivra::zoom
