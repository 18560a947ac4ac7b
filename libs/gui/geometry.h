#pragma once
// Logical-pixel geometry and colours shared by styles, layout and painting.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pivra::gui {

struct Point {
  float x = 0;
  float y = 0;
  friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend bool operator==(Point, Point) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(Size, Size) = default;
};

struct Bounds {
  Point origin;
  Size size;
  float left() const { return origin.x; }
  float top() const { return origin.y; }
  float right() const { return origin.x + size.width; }
  float bottom() const { return origin.y + size.height; }
  bool contains(Point p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
  // Whether the two share any area (touching edges do not).
  bool overlaps(const Bounds& o) const {
    return left() < o.right() && o.left() < right() && top() < o.bottom() && o.top() < bottom();
  }
  Bounds intersect(const Bounds& o) const {
    float l = std::max(left(), o.left()), t = std::max(top(), o.top());
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {{l, t}, {std::max(0.f, r - l), std::max(0.f, b - t)}};
  }
  Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// A length or place in points moved to the nearest whole device pixel of a
// window of `scale` device pixels a point.
inline float on_device_pixels(float v, float scale) { return std::round(v * scale) / scale; }

template <class T>
struct Edges {
  T top{}, right{}, bottom{}, left{};
  friend bool operator==(const Edges&, const Edges&) = default;
};

struct Corners {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  bool any() const { return top_left > 0 || top_right > 0 || bottom_right > 0 || bottom_left > 0; }
  friend bool operator==(const Corners&, const Corners&) = default;
};

// Straight (not premultiplied) RGBA, each 0..1.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  bool visible() const { return a > 0; }
  Rgba with_alpha(float alpha) const { return {r, g, b, alpha}; }
  friend bool operator==(Rgba, Rgba) = default;
};

struct Hsla {
  float h = 0, s = 0, l = 0, a = 1;  // h in turns (0..1), s and l 0..1
};

Rgba to_rgba(Hsla c);
Hsla to_hsla(Rgba c);
// 0xRRGGBB with alpha 1.
Rgba rgb(std::uint32_t hex);
// 0xRRGGBBAA.
Rgba rgba(std::uint32_t hex);
inline Rgba hsla(float h, float s, float l, float a) { return to_rgba(Hsla{h, s, l, a}); }
inline constexpr Rgba transparent_black() { return {}; }
inline constexpr Rgba white() { return {1, 1, 1, 1}; }
inline constexpr Rgba black() { return {0, 0, 0, 1}; }

}  // namespace pivra::gui
