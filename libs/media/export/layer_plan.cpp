#include "media/export/layer_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

namespace pivra::media {
namespace {

using compositor::Uniforms;
using compositor::Vec4;

float bits_to_float(std::int32_t bits) { return std::bit_cast<float>(bits); }

bool plane_on(const Uniforms& u) { return !(u.cinematic.w < 0.5f); }
bool chrome_on(const Uniforms& u) { return !(u.pad0[1] < 0.5f); }

// Half-open pixel ranges [x0, x1) x [y0, y1).
struct Box {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool holds(const Box& o) const { return x0 <= o.x0 && o.x1 <= x1 && y0 <= o.y0 && o.y1 <= y1; }
};

// Far enough out that clamping to the frame keeps the sums exact.
constexpr double kFar = 1e9;

std::int64_t clamp_edge(double v) { return static_cast<std::int64_t>(std::clamp(v, -kFar, kFar)); }

// Every pixel whose centre lies in [x0, x1] x [y0, y1].
std::optional<Box> around(double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    return std::nullopt;
  }
  return Box{clamp_edge(std::floor(x0)), clamp_edge(std::floor(y0)), clamp_edge(std::ceil(x1)),
             clamp_edge(std::ceil(y1))};
}

std::optional<Box> around(const Vec4& r, double margin) {
  return around(r.x - margin, r.y - margin, double(r.x) + r.z + margin, double(r.y) + r.w + margin);
}

// Pixels whose centres all lie in the rectangle.
Box within(double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
  return Box{clamp_edge(std::ceil(x0)), clamp_edge(std::ceil(y0)), clamp_edge(std::floor(x1)),
             clamp_edge(std::floor(y1))};
}

// The shader's source_to_pixel on a flat card.
struct Point {
  double x = 0, y = 0;
};
Point source_to_pixel(const Uniforms& u, float sx, float sy) {
  const Vec4& r = u.video_rect;
  if (u.tail0 == 1) return {r.x + double(sx) * r.z, r.y + double(sy) * r.w};
  const double lx = (double(sx) - u.crop_uv.x) / std::max(u.crop_uv.z, 0.0001f);
  const double ly = (double(sy) - u.crop_uv.y) / std::max(u.crop_uv.w, 0.0001f);
  return {r.x + lx * r.z, r.y + ly * r.w};
}

// The pixels a tilted card reaches: the shader maps a pixel to the card by
// inverting the bilinear patch of its four projected corners, and a layer
// that shows within `reach` flat-card pixels of the card's edge (its feather)
// shows only where that inverse lies within reach / size of the unit square.
// The patch over that grown square lies in the box of its four corners (a
// bilinear patch is a weighted mean of its corners), a few pixels added for
// the inverse's rounding; the pixels are those of the card moved by (dx, dy).
// None when the card is too thin.
// The tilted card as the shader draws it: the bilinear patch of its four
// projected corners (card_corner), here in double.
struct Patch {
  Point a, b, c, d;  // top-left, top-right, bottom-right, bottom-left
  Point at(double s, double t) const {
    return {a.x + (b.x - a.x) * s + (d.x - a.x) * t + (a.x - b.x + c.x - d.x) * s * t,
            a.y + (b.y - a.y) * s + (d.y - a.y) * t + (a.y - b.y + c.y - d.y) * s * t};
  }
};

std::optional<Patch> tilted_patch(const Uniforms& u, double dx = 0, double dy = 0) {
  const Vec4& r = u.video_rect;
  if (!(r.z >= 1.0f && r.w >= 1.0f) || !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) ||
      !std::isfinite(r.w)) {
    return std::nullopt;
  }
  const double yaw = u.cinematic.x, pitch = u.cinematic.y, persp = u.cinematic.z;
  const double hx = 0.5 * r.z, hy = 0.5 * r.w, cx = r.x + hx, cy = r.y + hy;
  auto corner = [&](double lx, double ly) {
    const double qy = ly * std::cos(pitch), qz0 = ly * std::sin(pitch);
    const double qx = lx * std::cos(yaw) + qz0 * std::sin(yaw), qz = -lx * std::sin(yaw) + qz0 * std::cos(yaw);
    const double w = std::max(1.0 - qz * persp, 0.18);
    return Point{cx + dx + qx / w * hx, cy + dy + qy / w * hy};
  };
  return Patch{corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
}

// A few pixels for the single precision of the shader's inverse.
constexpr double kInverseRounding = 3.0;

std::optional<Box> around_tilted_card(const Uniforms& u, double reach, double dx = 0, double dy = 0) {
  const std::optional<Patch> patch = tilted_patch(u, dx, dy);
  if (!patch) return std::nullopt;
  const double mu = reach / u.video_rect.z, mv = reach / u.video_rect.w;
  double x0 = kFar, y0 = kFar, x1 = -kFar, y1 = -kFar;
  for (double s : {-mu, 1.0 + mu}) {
    for (double t : {-mv, 1.0 + mv}) {
      const Point p = patch->at(s, t);
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  return around(x0 - kInverseRounding, y0 - kInverseRounding, x1 + kInverseRounding, y1 + kInverseRounding);
}

// Boxes of rows whose every pixel lies on a tilted card at least `margin`
// inside its edge and clear of its rounded corners: the quadrilateral the
// patch makes of the card's inset (the box through the corners' 45-degree
// points, as inside_rounded's third), cut into strips of rows, each as wide
// as the quadrilateral is at both its ends (a convex shape is narrowest
// across a strip at one of them). None unless the card and the inset are convex.
std::vector<Box> inside_tilted(const Uniforms& u, double radius, double margin) {
  constexpr int kStrips = 16;
  const std::optional<Patch> patch = tilted_patch(u);
  if (!patch) return {};
  const double inset = radius * (1.0 - std::sqrt(0.5)) + margin;
  const double cu = inset / u.video_rect.z, cv = inset / u.video_rect.w;
  if (cu >= 0.5 || cv >= 0.5) return {};
  auto convex = [](const std::array<Point, 4>& q) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
      const Point &p = q[i], &n = q[(i + 1) % 4], &m = q[(i + 2) % 4];
      const double turn = (n.x - p.x) * (m.y - n.y) - (n.y - p.y) * (m.x - n.x);
      const int s = turn > 0 ? 1 : turn < 0 ? -1 : 0;
      if (s == 0 || (sign != 0 && s != sign)) return false;
      sign = s;
    }
    return true;
  };
  const std::array<Point, 4> card{patch->a, patch->b, patch->c, patch->d};
  const std::array<Point, 4> q{patch->at(cu, cv), patch->at(1 - cu, cv), patch->at(1 - cu, 1 - cv),
                               patch->at(cu, 1 - cv)};
  if (!convex(card) || !convex(q)) return {};
  double top = kFar, bottom = -kFar;
  for (const Point& p : q) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  // Where row y crosses the quadrilateral's edges: [left, right], empty when left > right.
  auto span = [&](double y) {
    double left = kFar, right = -kFar;
    for (int i = 0; i < 4; ++i) {
      const Point &p = q[i], &n = q[(i + 1) % 4];
      if ((y < std::min(p.y, n.y)) || (y > std::max(p.y, n.y))) continue;
      const double x = p.y == n.y ? std::min(p.x, n.x) : p.x + (n.x - p.x) * (y - p.y) / (n.y - p.y);
      const double x2 = p.y == n.y ? std::max(p.x, n.x) : x;
      left = std::min(left, x), right = std::max(right, x2);
    }
    return std::pair{left, right};
  };
  std::vector<Box> out;
  const double step = (bottom - top) / kStrips;
  for (int i = 0; i < kStrips; ++i) {
    const double y0 = top + step * i + kInverseRounding, y1 = top + step * (i + 1) - kInverseRounding;
    if (y1 <= y0) continue;
    const auto [l0, r0] = span(y0);
    const auto [l1, r1] = span(y1);
    const Box box = within(std::max(l0, l1) + kInverseRounding, y0, std::min(r0, r1) - kInverseRounding, y1);
    if (!box.empty()) out.push_back(box);
  }
  return out;
}

// Where a group of layers can change a pixel: nowhere outside the box.
struct Support {
  Box box;
  std::uint32_t layers = 0;
};

constexpr std::uint32_t kOnCard = layer::video | layer::loupe | layer::overlays | layer::cursor |
                                  layer::click | layer::motion_blur | layer::cursor_trail;
constexpr std::uint32_t kCamera =
    layer::camera | layer::pip_shadow | layer::pip_border | layer::key | layer::pip_outside;
constexpr std::uint32_t kUnderCard =
    layer::outside | layer::bg_texture | layer::bg_gradient | layer::shadow | layer::chrome |
    layer::bg_resampled;

// The margins below are the shaders' reach past each shape (feathers, ring
// widths, shadow offsets and blurs) with a few pixels to spare.
std::vector<Support> supports(const Uniforms& u, std::uint32_t all) {
  std::vector<Support> out;
  auto add = [&](std::optional<Box> box, std::uint32_t layers) {
    if (box) out.push_back({*box, layers});
  };
  if (!plane_on(u)) {
    // Off the card its coverage is 0 and nothing drawn on it shows.
    add(around(u.video_rect, 3.0), kOnCard);
    const float size = std::max(u.extra.z, 8.0f);
    if (std::isfinite(u.extra.z)) {
      const Point pos = source_to_pixel(u, u.cursor.x, u.cursor.y);
      // The trail runs back to the cursor's place a frame before.
      const Point before = (all & layer::cursor_trail) != 0 ? source_to_pixel(u, u.motion.x, u.motion.y) : pos;
      // Every shape lies within 0.65 of its size around the position, but
      // the pointer, which hangs from its tip down and right (0.84 of it).
      const double back = 0.65 * size + 3.0, on = 0.9 * size + 3.0;
      add(around(std::min(pos.x, before.x) - back, std::min(pos.y, before.y) - back,
                 std::max(pos.x, before.x) + on, std::max(pos.y, before.y) + on),
          layer::cursor | layer::cursor_trail);
    }
    const Point click = source_to_pixel(u, u.cursor.z, u.cursor.w);
    const double ring = (12.0 + 46.0 * std::clamp(double(u.extra.w), 0.0, 1.0)) * frame_scale(u) + 6.0;
    if (std::isfinite(u.extra.w)) add(around(click.x - ring, click.y - ring, click.x + ring, click.y + ring), layer::click);
  }
  // The card's shadow is bounded only where the card alone is its shape: no
  // device frame, no bubble joined to it.
  const bool card_alone = !chrome_on(u) && (all & layer::joined) == 0 && std::isfinite(u.extra.z) &&
                          std::isfinite(u.extra.y);
  if (plane_on(u) && card_alone && std::isfinite(u.cinematic.x) && std::isfinite(u.cinematic.y) &&
      std::isfinite(u.cinematic.z)) {
    // A tilted card: what it shows lies within its feather (1.2 px, cover()'s
    // width), its shadow within the shadow's feather of the card moved by the
    // shadow's offset. The plane's mapping matters nowhere else.
    const std::optional<Box> card = around_tilted_card(u, 1.2 + 1.0);
    const double k = (u.extra.z > 1.01f && u.extra.z < 8.0f) ? u.extra.z : 1.0;
    const double feather = std::max((8.0 + 36.0 * u.extra.y) * k, 1.0);
    const double dx = u.cinematic.x * 18.0, dy = (6.0 + 16.0 * u.extra.y) * k + 4.0 + std::fabs(u.cinematic.y) * 12.0;
    const std::optional<Box> shadow = around_tilted_card(u, feather + 1.0, dx, dy);
    if (card && shadow) {
      add(card, kOnCard);
      add(shadow, layer::shadow);
      const bool shadowed = (all & layer::shadow) != 0;
      add(shadowed ? Box{std::min(card->x0, shadow->x0), std::min(card->y0, shadow->y0),
                         std::max(card->x1, shadow->x1), std::max(card->y1, shadow->y1)}
                   : *card,
          layer::plane);
    }
  }
  if (!plane_on(u) && card_alone) {
    // The card's shadow: the card moved down by its offset, feathered.
    const double k = (u.extra.z > 1.01f && u.extra.z < 8.0f) ? u.extra.z : 1.0;
    const double offset = (6.0 + 16.0 * u.extra.y) * k;
    const double feather = std::max((8.0 + 36.0 * u.extra.y) * k, 1.0) + 3.0;
    const Vec4& r = u.video_rect;
    add(around(r.x - feather, r.y - feather, double(r.x) + r.z + feather,
               double(r.y) + r.w + std::max(offset, 0.0) + feather),
        layer::shadow);
  }
  const float pip_shadow = std::clamp(bits_to_float(u.tail2), 0.0f, 1.0f);
  if (std::isfinite(bits_to_float(u.tail2))) {
    // The bubble, its border (drawn only on the bubble) and its shadow.
    add(around(u.pip_rect, 3.0 + (pip_shadow > 0.02f ? 10.0 + 38.0 * pip_shadow : 1.2)), kCamera);
  }
  add(around(u.keystroke_rect, 2.0), layer::keystroke);
  return out;
}

// Boxes inside a rectangle with rounded corners whose every pixel lies at
// least `margin` inside its edge: two crossing boxes clear of the corners and
// the box through the corners' 45-degree points (the rounded box's distance
// is convex, so its largest value over a box is at one of its corners).
std::vector<Box> inside_rounded(const Vec4& r, double radius, double margin) {
  const double x1 = double(r.x) + r.z, y1 = double(r.y) + r.w;
  const double corner = radius + margin, diagonal = radius * (1.0 - std::sqrt(0.5)) + margin;
  return {within(r.x + margin, r.y + corner, x1 - margin, y1 - corner),
          within(r.x + corner, r.y + margin, x1 - corner, y1 - margin),
          within(r.x + diagonal, r.y + diagonal, x1 - diagonal, y1 - diagonal)};
}

// A picture that hides the layers drawn under it, where it covers fully.
struct Cover {
  Box box;
  std::uint32_t hidden = 0;
};

std::vector<Cover> covers(const Uniforms& u, std::uint32_t all, const Opacity& opacity) {
  std::vector<Cover> out;
  auto add = [&](const std::vector<Box>& boxes, std::uint32_t hidden) {
    for (const Box& b : boxes) {
      if (!b.empty()) out.push_back({b, hidden});
    }
  };
  // The card's screen, inside a flat card away from its corners and edge
  // feather (the joined bubble's corner radius is never larger than the card's).
  if (opacity.screen && !plane_on(u) && (all & layer::video) != 0 && std::isfinite(u.extra.x)) {
    add(inside_rounded(u.video_rect, std::max(double(u.extra.x), 0.0), 3.0), kUnderCard);
  }
  // The same on a tilted card alone (no device frame, no bubble joined to it).
  if (opacity.screen && plane_on(u) && !chrome_on(u) && (all & (layer::video | layer::joined)) == layer::video &&
      std::isfinite(u.extra.x) && std::isfinite(u.cinematic.x) && std::isfinite(u.cinematic.y) &&
      std::isfinite(u.cinematic.z)) {
    const double radius = std::clamp(double(u.extra.x), 0.0, 0.5 * std::min(u.video_rect.z, u.video_rect.w));
    add(inside_tilted(u, radius, 3.0), kUnderCard);
  }
  // The camera picture, unkeyed, inside the bubble clear of its border and
  // its highlight (within half the border's width and 2 px of the edge), of
  // its rounded corners and, joined, of the joined card's corners.
  const float pip_radius = bits_to_float(u.tail1);
  if (opacity.camera && (all & layer::camera) != 0 && (all & layer::key) == 0 &&
      std::isfinite(pip_radius) && std::isfinite(u.extra.x) && std::isfinite(u.motion_extra.z)) {
    double radius = std::max(double(pip_radius), 0.0);
    if ((all & layer::joined) != 0) radius = std::max(radius, double(u.extra.x));
    const double margin = 0.5 * std::max(double(u.motion_extra.z), 0.5) + 4.0;
    add(inside_rounded(u.pip_rect, radius, margin),
        kUnderCard | kOnCard | layer::pip_shadow | layer::pip_border | layer::pip_outside);
  }
  return out;
}

}  // namespace

std::uint32_t frame_layers(const Uniforms& u) {
  std::uint32_t layers = layer::outside | layer::bg_resampled;
  auto keep = [&](bool may, std::uint32_t bit) { layers |= may ? bit : 0; };
  keep(u.has_video != 0, layer::video);
  keep(u.has_camera != 0, layer::camera);
  keep(u.has_camera != 0, layer::pip_outside);
  keep(plane_on(u), layer::plane);
  keep(!(u.extra.y <= 0.02f), layer::shadow);
  keep(chrome_on(u), layer::chrome);
  keep(u.tail0 == 1, layer::loupe);
  keep(u.overlay_count > 0, layer::overlays);
  keep(u.has_cursor != 0, layer::cursor);
  keep(!(u.extra.w <= 0.001f), layer::click);
  // Blur flags: int(y + 0.5) has bit 1 or 2 set only from y >= 1.5, bit 0 from y >= 0.5.
  keep(!(u.motion_extra.y < 1.4f), layer::motion_blur);
  keep(!(u.motion_extra.y < 0.4f), layer::cursor_trail);
  // The bubble's key, shadow and border only with the bubble.
  keep(u.has_camera != 0 && !(u.pad0[0] <= 0.001f), layer::key);
  keep(u.has_camera != 0 && !(bits_to_float(u.tail2) <= 0.02f), layer::pip_shadow);
  keep(u.has_camera != 0 && !(u.pip_border.w <= 0.01f), layer::pip_border);
  keep(u.has_keystroke == 1, layer::keystroke);
  keep(u.bg_fill == 2, layer::bg_texture);
  keep(u.bg_fill == 1, layer::bg_gradient);
  // The joined test (edges within 2.5 px), loosened: a superset of it.
  const Vec4& c = u.pip_rect;
  const Vec4& v = u.video_rect;
  auto near = [](float a, float b) { return !(std::fabs(a - b) > 4.0f); };
  keep(u.has_camera != 0 && u.has_video != 0 &&
           ((near(c.w, v.w) && near(c.y, v.y)) || (near(c.z, v.z) && near(c.x, v.x))),
       layer::joined);
  return layers;
}

std::vector<LayerRegion> plan_regions(const Uniforms& u, std::uint32_t width, std::uint32_t height,
                                      const Opacity& opacity) {
  const std::uint32_t all = frame_layers(u);
  const Box frame{0, 0, width, height};
  std::vector<Support> limited;
  for (const Support& s : supports(u, all)) {
    if ((s.layers & all) != 0) limited.push_back(s);
  }
  const std::vector<Cover> inner = covers(u, all, opacity);

  // The frame cut along every edge of every box into a grid of cells.
  std::vector<std::int64_t> xs{0, frame.x1}, ys{0, frame.y1};
  auto cut = [&](const Box& b) {
    if (b.empty()) return;
    for (std::int64_t x : {b.x0, b.x1}) xs.push_back(std::clamp<std::int64_t>(x, 0, frame.x1));
    for (std::int64_t y : {b.y0, b.y1}) ys.push_back(std::clamp<std::int64_t>(y, 0, frame.y1));
  };
  for (const Support& s : limited) cut(s.box);
  for (const Cover& c : inner) cut(c.box);
  for (auto* edges : {&xs, &ys}) {
    std::sort(edges->begin(), edges->end());
    edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
  }

  std::vector<LayerRegion> out;
  std::vector<std::size_t> above;  // regions of the previous band, by column run
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    std::vector<LayerRegion> band;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      const Box cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
      std::uint32_t layers = all;
      for (const Support& s : limited) {
        if (!s.box.meets(cell)) layers &= ~s.layers;
      }
      for (const Cover& c : inner) {
        if (c.box.holds(cell)) layers &= ~c.hidden;
      }
      if (!band.empty() && band.back().layers == layers) {
        band.back().width += static_cast<std::int32_t>(cell.x1 - cell.x0);
      } else {
        band.push_back({static_cast<std::int32_t>(cell.x0), static_cast<std::int32_t>(cell.y0),
                        static_cast<std::int32_t>(cell.x1 - cell.x0), static_cast<std::int32_t>(cell.y1 - cell.y0),
                        layers});
      }
    }
    // A run just like the one above it lengthens that region.
    std::vector<std::size_t> here;
    for (const LayerRegion& run : band) {
      auto match = std::find_if(above.begin(), above.end(), [&](std::size_t k) {
        const LayerRegion& a = out[k];
        return a.x == run.x && a.width == run.width && a.layers == run.layers && a.y + a.height == run.y;
      });
      if (match != above.end()) {
        out[*match].height += run.height;
        here.push_back(*match);
      } else {
        here.push_back(out.size());
        out.push_back(run);
      }
    }
    above = std::move(here);
  }
  return out;
}

}  // namespace pivra::media
