#include "media/export/cpu_shading.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "media/export/layer_plan.h"

// A line-by-line reading of compositor.glsl: the functions keep the shader's
// names and order, so a change there is easy to follow here. `L` holds the
// layers of the pixel's rectangle, as PIVRA_LAYERS does in the shader.

namespace pivra::media::cpu {
namespace {

using compositor::Overlay;
using compositor::Uniforms;

struct V2 {
  float x = 0, y = 0;
};
struct V3 {
  float x = 0, y = 0, z = 0;
};
struct V4 {
  float x = 0, y = 0, z = 0, w = 0;
  V3 rgb() const { return {x, y, z}; }
  void set_rgb(V3 c) { x = c.x, y = c.y, z = c.z; }
};

V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, V2 b) { return {a.x * b.x, a.y * b.y}; }
V2 operator/(V2 a, V2 b) { return {a.x / b.x, a.y / b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
V2 operator*(float s, V2 a) { return {a.x * s, a.y * s}; }
V2 operator/(V2 a, float s) { return {a.x / s, a.y / s}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator*(float s, V3 a) { return {a.x * s, a.y * s, a.z * s}; }
V4 operator+(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
V4 operator/(V4 a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }

V2 xy(const compositor::Vec4& v) { return {v.x, v.y}; }
V2 zw(const compositor::Vec4& v) { return {v.z, v.w}; }
V4 v4(const compositor::Vec4& v) { return {v.x, v.y, v.z, v.w}; }

float mixf(float a, float b, float t) { return a * (1.0f - t) + b * t; }
V2 mix(V2 a, V2 b, float t) { return {mixf(a.x, b.x, t), mixf(a.y, b.y, t)}; }
V3 mix(V3 a, V3 b, float t) { return {mixf(a.x, b.x, t), mixf(a.y, b.y, t), mixf(a.z, b.z, t)}; }
V4 mix(V4 a, V4 b, float t) { return {mixf(a.x, b.x, t), mixf(a.y, b.y, t), mixf(a.z, b.z, t), mixf(a.w, b.w, t)}; }
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
V2 clamp(V2 v, float lo, float hi) { return {clampf(v.x, lo, hi), clampf(v.y, lo, hi)}; }
float sat(float x) { return clampf(x, 0.0f, 1.0f); }
V2 vmax(V2 a, V2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
V2 vmax(V2 a, float b) { return {std::max(a.x, b), std::max(a.y, b)}; }
V2 vmin(V2 a, V2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
V2 vabs(V2 a) { return {std::fabs(a.x), std::fabs(a.y)}; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float length(V2 a) { return std::sqrt(dot(a, a)); }
float distance3(V3 a, V3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float smoothstep(float e0, float e1, float x) {
  const float t = sat((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
float signf(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }
float modf_(float x, float y) { return x - y * std::floor(x / y); }
float bits_float(std::int32_t bits) { return std::bit_cast<float>(bits); }

float cover(float d, float feather) {
  const float w = std::max(feather, 1.0f);
  return 1.0f - smoothstep(-w, w, d);
}
float sd_round_box(V2 p, V2 b, float r) {
  const V2 q = vabs(p) - b + V2{r, r};
  return length(vmax(q, 0.0f)) + std::min(std::max(q.x, q.y), 0.0f) - r;
}
float sd_circle(V2 p, float r) { return length(p) - r; }
float cross2(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }

// The shader's fetch: BGRA texels read as RGBA 0..1.
V4 fetch(const Texels& t, V2 uv) {
  const Tap tx = axis_tap(uv.x, t.width), ty = axis_tap(uv.y, t.height);
  const std::uint8_t* a = t.at(tx.first, ty.first);
  const std::uint8_t* b = t.at(tx.second, ty.first);
  const std::uint8_t* c = t.at(tx.first, ty.second);
  const std::uint8_t* d = t.at(tx.second, ty.second);
  float out[4];
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t top = blend(a[k], b[k], tx.weight), bottom = blend(c[k], d[k], tx.weight);
    out[k] = static_cast<float>(blend(top, bottom, ty.weight)) / 255.0f;
  }
  return {out[2], out[1], out[0], out[3]};
}

// The same linear filter at full precision, weights unrounded: how the GL
// route's driver filters a read whose point is the same for every pixel.
V4 fetch_uniform(const Texels& t, V2 uv) {
  const float tx = uv.x * static_cast<float>(t.width) - 0.5f, ty = uv.y * static_cast<float>(t.height) - 0.5f;
  const float fx = tx - std::floor(tx), fy = ty - std::floor(ty);
  const auto ix = static_cast<std::int64_t>(std::floor(tx)), iy = static_cast<std::int64_t>(std::floor(ty));
  auto column = [&](std::int64_t i) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, t.width - 1)); };
  auto row = [&](std::int64_t i) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, t.height - 1)); };
  float out[4];
  for (int k = 0; k < 4; ++k) {
    const float a = t.at(column(ix), row(iy))[k], b = t.at(column(ix + 1), row(iy))[k];
    const float c = t.at(column(ix), row(iy + 1))[k], d = t.at(column(ix + 1), row(iy + 1))[k];
    out[k] = ((a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy) / 255.0f;
  }
  return {out[2], out[1], out[0], out[3]};
}

V4 texel(const Texels& t, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = t.at(static_cast<std::uint32_t>(std::clamp<std::int32_t>(x, 0, t.width - 1)),
                               static_cast<std::uint32_t>(std::clamp<std::int32_t>(y, 0, t.height - 1)));
  return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
}

bool may(std::uint32_t L, std::uint32_t bit) { return (L & bit) != 0; }

// --- joined split layout, card mapping ------------------------------------

bool joined_test(const Uniforms& u) {
  if (u.has_camera == 0 || u.has_video == 0) return false;
  const auto& c = u.pip_rect;
  const auto& v = u.video_rect;
  const float tol = 2.5f;
  const bool row = std::fabs(c.w - v.w) <= tol && std::fabs(c.y - v.y) <= tol &&
                   (std::fabs(c.x + c.z - v.x) <= tol || std::fabs(v.x + v.z - c.x) <= tol);
  const bool column = std::fabs(c.z - v.z) <= tol && std::fabs(c.x - v.x) <= tol &&
                      (std::fabs(c.y + c.w - v.y) <= tol || std::fabs(v.y + v.w - c.y) <= tol);
  return row || column;
}

V2 rotate_plane(V2 p, float yaw, float pitch, float persp) {
  float qx = p.x, qy = p.y * std::cos(pitch), qz = p.y * std::sin(pitch);
  const float rx = qx * std::cos(yaw) + qz * std::sin(yaw);
  const float rz = -qx * std::sin(yaw) + qz * std::cos(yaw);
  qx = rx;
  qz = rz;
  const float w = std::max(1.0f - qz * persp, 0.18f);
  return V2{qx, qy} / w;
}

int raw_frame_kind(const Uniforms& u) {
  const float k = u.pad0[1];
  if (k < 0.5f) return 0;
  if (k < 1.5f) return 1;
  if (k < 2.5f) return 2;
  if (k < 3.5f) return 3;
  if (k < 4.5f) return 4;
  return 5;
}

struct Card {
  V2 uv;
  V2 px;
  float inside = 1;
};

struct Box {
  V2 origin;
  V2 size;
  float radius = 0;
};

float box_distance(const Box& b, V2 p) {
  const V2 h = 0.5f * b.size;
  return sd_round_box(p - (b.origin + h), h, b.radius);
}

float inv_bilinear_u(V2 h, V2 e, V2 f, V2 g, float v) { return (h.x - f.x * v) / std::max(e.x + g.x * v, 1e-5f); }

V2 inv_bilinear(V2 p, V2 a, V2 b, V2 c, V2 d) {
  const V2 e = b - a, f = d - a, g = a - b + c - d, h = p - a;
  const float k2 = cross2(g, f);
  const float k1 = cross2(e, f) + cross2(h, g);
  const float k0 = cross2(h, e);
  if (std::fabs(k2) < 1e-5f) {
    const float v = std::fabs(k1) < 1e-5f ? 0.0f : -k0 / k1;
    return {inv_bilinear_u(h, e, f, g, v), v};
  }
  const float disc = k1 * k1 - 4.0f * k0 * k2;
  if (disc < 0.0f) return {-1.0f, -1.0f};
  // The roots without cancellation: a card turned with no perspective is a
  // parallelogram whose k2 is rounding noise, where (-k1 + s) / 2k2 would
  // lose every digit and stretch the picture.
  const float s = std::sqrt(disc);
  const float q = -0.5f * (k1 + (k1 >= 0.0f ? s : -s));
  const float far_root = q / k2, near_root = q != 0.0f ? k0 / q : 0.0f;
  const float v1 = k1 >= 0.0f ? far_root : near_root;  // (-k1 - s) / 2k2
  const V2 first{inv_bilinear_u(h, e, f, g, v1), v1};
  if (first.x >= -0.08f && first.y >= -0.08f && first.x <= 1.08f && first.y <= 1.08f) return first;
  const float v2 = k1 >= 0.0f ? near_root : far_root;  // (-k1 + s) / 2k2
  return {inv_bilinear_u(h, e, f, g, v2), v2};
}

V2 to_v2(Point p) { return {p.x, p.y}; }

// Everything a pixel reads, for the layers of its rectangle.
struct Pixel {
  const Uniforms& u;
  const Pictures& pics;
  std::uint32_t L;
  bool joined;
  const FrameShader::Corners& corners;
  int kind;  // device frame kind, before the layer test
  const float* key;  // the camera's key colour

  bool loupe_on() const { return may(L, layer::loupe) && u.tail0 == 1; }
  bool plane_on() const { return may(L, layer::plane) && u.cinematic.w >= 0.5f; }
  V2 corner(int i) const { return {corners.x[i], corners.y[i]}; }

  V4 union_rect() const {
    const V2 lo = vmin(xy(u.video_rect), xy(u.pip_rect));
    const V2 hi = vmax(xy(u.video_rect) + zw(u.video_rect), xy(u.pip_rect) + zw(u.pip_rect));
    const V2 size = vmax(hi - lo, 1.0f);
    return {lo.x, lo.y, size.x, size.y};
  }
  float union_radius(const V4& r) const { return clampf(u.extra.x, 0.0f, 0.5f * std::min(r.z, r.w)); }

  float combined_card_cover(V2 p, bool j) const {
    if (!j) return 1.0f;
    const V4 r = union_rect();
    const V2 h = 0.5f * V2{r.z, r.w};
    return cover(sd_round_box(p - (V2{r.x, r.y} + h), h, union_radius(r)), 1.2f);
  }

  float card_radius(bool j) const {
    return j ? 0.0f : clampf(u.extra.x, 0.0f, 0.5f * std::min(u.video_rect.z, u.video_rect.w));
  }

  Card map_card(V2 pixel, bool j) const {
    const auto& r = u.video_rect;
    const V2 h = 0.5f * zw(r);
    const float rad = card_radius(j);
    Card c;
    if (!plane_on()) {
      c.uv = (pixel - xy(r)) / vmax(zw(r), V2{1.0f, 1.0f});
      c.px = pixel;
      c.inside = cover(sd_round_box(pixel - (xy(r) + h), h, rad), 1.2f);
    } else {
      c.uv = inv_bilinear(pixel, corner(0), corner(1), corner(2), corner(3));
      c.px = xy(r) + c.uv * zw(r);
      c.inside = cover(sd_round_box(c.uv * zw(r) - h, h, rad), 1.2f);
    }
    return c;
  }

  V2 source_to_pixel(V2 src) const {
    const auto& r = u.video_rect;
    if (loupe_on()) return xy(r) + src * zw(r);
    const V2 local = (src - xy(u.crop_uv)) / vmax(zw(u.crop_uv), V2{0.0001f, 0.0001f});
    if (!plane_on()) return xy(r) + local * zw(r);
    const V2 top = mix(corner(0), corner(1), local.x);
    const V2 bottom = mix(corner(3), corner(2), local.x);
    return mix(top, bottom, local.y);
  }

  // --- device frame ------------------------------------------------------

  int frame_kind() const { return may(L, layer::chrome) ? kind : 0; }

  static float frame_bar(int k, float m) {
    if (k == 1) return clampf(28.0f * m / 800.0f, 22.0f, 40.0f);
    if (k == 2) return clampf(18.0f * m / 390.0f, 12.0f, 32.0f);
    if (k == 3) return clampf(14.0f * m / 600.0f, 10.0f, 24.0f);
    if (k == 4) return clampf(54.0f * m / 800.0f, 42.0f, 72.0f);
    if (k == 5) return clampf(50.0f * m / 800.0f, 38.0f, 68.0f);
    return 0.0f;
  }

  // top, right, bottom, left
  V4 frame_insets(int k) const {
    const float b = frame_bar(k, std::min(u.video_rect.z, u.video_rect.w));
    if (k == 1 || k >= 4) return {b, 1.0f, 1.0f, 1.0f};
    if (k == 2 || k == 3) return {b, b, b, b};
    return {};
  }

  Box chrome_box(bool j) const {
    Box b;
    if (j) {
      const V4 r = union_rect();
      b.origin = {r.x, r.y};
      b.size = {r.z, r.w};
      b.radius = union_radius(r);
      return b;
    }
    const int k = frame_kind();
    const V4 i = frame_insets(k);
    const auto& r = u.video_rect;
    b.origin = xy(r) - V2{i.w, i.x};
    b.size = zw(r) + V2{i.w + i.y, i.x + i.z};
    const float s = clampf(u.extra.x, 0.0f, 0.5f * std::min(r.z, r.w));
    if (k == 0) b.radius = s;
    else if (k == 1) b.radius = std::max(s, i.x * 0.35f);
    else if (k == 2) b.radius = std::max(s, i.y * 2.1f);
    else if (k == 3) b.radius = std::max(s, i.y * 1.35f);
    else b.radius = std::max(s, 8.0f);
    return b;
  }

  static V4 dots(V4 col, V2 first, float radius, float spacing, V3 c0, V3 c1, V3 c2, V2 p, float weight) {
    for (int i = 0; i < 3; ++i) {
      const V3 c = i == 0 ? c0 : (i == 1 ? c1 : c2);
      const V2 centre = first + V2{static_cast<float>(i) * spacing * radius, 0.0f};
      col = mix(col, V4{c.x, c.y, c.z, 1.0f}, cover(sd_circle(p - centre, radius), 1.0f) * weight);
    }
    return col;
  }

  V4 draw_device_chrome(V4 col, V2 p, bool j) const {
    const int k = frame_kind();
    if (k == 0 || j) return col;
    const Box b = chrome_box(false);
    const float od = box_distance(b, p);
    const float outer = cover(od, 1.2f);
    if (outer < 0.001f) return col;
    const auto& r = u.video_rect;
    const V2 rh = 0.5f * zw(r);
    const float s = clampf(u.extra.x, 0.0f, std::min(rh.x, rh.y));
    const float in_screen = cover(sd_round_box(p - (xy(r) + rh), rh, s), 1.2f);
    const float bezel = sat(outer * (1.0f - in_screen));
    const V3 frame = k == 1   ? V3{0.890f, 0.890f, 0.910f}
                     : k == 2 ? V3{0.078f, 0.078f, 0.082f}
                     : k == 3 ? V3{0.110f, 0.110f, 0.118f}
                     : k == 4 ? V3{0.871f, 0.878f, 0.890f}
                              : V3{0.949f, 0.949f, 0.969f};
    col = mix(col, V4{frame.x, frame.y, frame.z, 1.0f}, bezel);
    const float rim = cover(std::fabs(od) - 0.7f, 1.0f) * bezel;
    col = mix(col, V4{1, 1, 1, 1}, 0.16f * rim);
    const V4 ins = frame_insets(k);
    const float bar = ins.x;
    const float m = std::min(r.z, r.w);
    const V3 red{1.00f, 0.37f, 0.34f}, amber{1.00f, 0.74f, 0.18f}, green{0.16f, 0.78f, 0.25f};
    if (k == 1) {
      col = dots(col, b.origin + V2{0.42f, 0.50f} * bar, 0.14f * bar, 2.7f, red, amber, green, p, outer);
    } else if (k == 2) {
      const float iw = std::min(0.30f * r.z, 126.0f * m / 390.0f);
      const float ih = std::min(0.62f * bar, 34.0f * m / 390.0f);
      const V2 centre{r.x + rh.x, r.y + 0.62f * ih};
      const float pill = cover(sd_round_box(p - centre, V2{0.5f * iw, 0.5f * ih}, 0.5f * ih), 1.0f);
      col = mix(col, V4{0, 0, 0, 1}, pill);
    } else if (k == 3) {
      const V2 centre{r.x + rh.x, b.origin.y + 0.5f * bar};
      const float dot_ = cover(sd_circle(p - centre, std::max(0.14f * bar, 2.2f)), 1.0f);
      col = mix(col, V4{0.02f, 0.02f, 0.03f, 1.0f}, dot_);
    } else if (k == 4) {
      col = dots(col, b.origin + V2{0.36f, 0.28f} * bar, std::max(0.065f * bar, 3.0f), 2.8f,
                 V3{0.92f, 0.26f, 0.21f}, V3{0.98f, 0.75f, 0.18f}, V3{0.20f, 0.73f, 0.35f}, p, outer);
      const V2 half_field{0.42f * r.z, 0.16f * bar};
      const V2 centre{b.origin.x + 0.5f * b.size.x, b.origin.y + 0.68f * bar};
      const float field = cover(sd_round_box(p - centre, half_field, half_field.y), 1.0f);
      col = mix(col, V4{1, 1, 1, 1}, field * bezel);
    } else {
      col = dots(col, b.origin + V2{0.42f, 0.32f} * bar, 0.12f * bar, 2.7f, red, amber, green, p, outer);
      const V2 half_field{0.38f * r.z, 0.18f * bar};
      const V2 centre{b.origin.x + 0.5f * b.size.x, b.origin.y + 0.70f * bar};
      const float field = cover(sd_round_box(p - centre, half_field, half_field.y), 1.0f);
      col = mix(col, V4{1, 1, 1, 1}, field * bezel);
    }
    return col;
  }

  // --- screen contents ---------------------------------------------------

  V2 crop_centre() const { return xy(u.crop_uv) + 0.5f * zw(u.crop_uv); }

  V4 sample_video(V2 p) const {
    const bool loupe = loupe_on();
    const V2 uv = to_v2(screen_point(u, {p.x, p.y}, loupe));
    const Blur blur = loupe ? Blur{} : blur_of(u, may(L, layer::motion_blur));
    const V4 still = fetch(pics.screen, clamp(uv, 0.0f, 1.0f));
    if (blur.reads == 1) return still;
    // The first read unclamped: the same texels (the edge texel either way).
    V4 sum = fetch(pics.screen, uv);
    for (int i = 1; i < blur.reads; ++i) sum = sum + fetch(pics.screen, to_v2(blur_point(u, blur, {uv.x, uv.y}, i)));
    return sum / 5.0f;
  }

  V4 draw_glass_loupe(V4 col, V2 p) const {
    const float zoom = 1.0f / std::max(std::max(u.crop_uv.z, u.crop_uv.w), 0.05f);
    const float amount = sat((zoom - 1.0f) / 0.75f);
    if (amount < 0.02f) return col;
    const auto& r = u.video_rect;
    const V2 cc = crop_centre();
    const V2 centre = xy(r) + cc * zw(r);
    const float radius = std::min(r.z, r.w) * (0.17f + 0.11f * amount);
    const V2 d = p - centre;
    const float dist = length(d);
    const float under = cover(dist - 1.04f * radius, 0.28f * radius) * (1.0f - cover(dist - radius, 1.6f));
    col = mix(col, V4{0, 0, 0, 1}, sat(under * 0.28f * amount));
    const float inside = cover(dist - radius, 1.6f);
    if (inside > 0.001f) {
      const V2 n = d / std::max(radius, 1.0f);
      const V2 warped = n * (1.0f + 0.06f * dot(n, n));
      V4 s = fetch(pics.screen, clamp(cc + warped * zw(u.crop_uv) * 0.5f, 0.0f, 1.0f));
      s.set_rgb(mix(s.rgb(), s.rgb() * V3{0.97f, 0.99f, 1.03f}, 0.18f));
      col = mix(col, s, sat(inside * amount));
    }
    const float rim = cover(std::fabs(dist - radius) - 1.1f, 2.2f) * amount;
    col = mix(col, V4{0.82f, 0.90f, 1.0f, 1.0f}, sat(rim * 0.55f));
    const float bevel = cover(std::fabs(dist - (radius - 3.2f)) - 0.7f, 1.4f) * amount;
    col = mix(col, V4{0.12f, 0.14f, 0.18f, 1.0f}, sat(bevel * 0.22f));
    const V2 spot = centre + V2{-0.38f, -0.42f} * radius;
    const float band = cover(length(p - spot) - 0.20f * radius, 0.16f * radius);
    const float on_glass = cover(dist - 0.82f * radius, 0.18f * radius);
    col = mix(col, V4{1, 1, 1, 1}, sat(band * on_glass * amount * 0.38f));
    return col;
  }

  // --- annotation overlays -----------------------------------------------

  static float dash_pattern(float pat, float a, float b, float c, float d, float e, float) {
    if (pat < a) return 1.0f;
    if (pat < a + b) return 0.0f;
    if (pat < a + b + c) return 1.0f;
    if (pat < a + b + c + d) return 0.0f;
    if (pat < a + b + c + d + e) return 1.0f;
    return 0.0f;
  }

  static float dash_mask(float along, float stroke, float style) {
    if (style < 0.5f) return 1.0f;
    const int s = static_cast<int>(style + 0.5f);
    float dash = 0.0f, gap = 0.0f;
    if (s == 1) {
      dash = std::max(2.4f * stroke, 8.0f);
      gap = 0.65f * dash;
    } else if (s == 2) {
      const float period = std::max(1.6f * stroke, 5.0f);
      return modf_(along + 10000.0f, period) < std::max(0.55f * stroke, 1.6f) ? 1.0f : 0.0f;
    } else if (s == 4) {
      dash = std::max(5.5f * stroke, 18.0f);
      gap = std::max(1.8f * stroke, 6.0f);
    } else if (s == 5) {
      dash = std::max(1.2f * stroke, 4.0f);
      gap = std::max(0.9f * stroke, 3.0f);
    } else {
      dash = std::max(3.2f * stroke, 10.0f);
      const float dot_ = std::max(0.7f * stroke, 2.0f);
      gap = std::max(1.1f * stroke, 4.0f);
      if (s == 3) {
        return dash_pattern(modf_(along + 10000.0f, dash + 2.0f * gap + dot_), dash, gap, dot_, gap, 0.0f, 0.0f);
      }
      return dash_pattern(modf_(along + 10000.0f, dash + 3.0f * gap + 2.0f * dot_), dash, gap, dot_, gap, dot_, gap);
    }
    return modf_(along + 10000.0f, dash + gap) < dash ? 1.0f : 0.0f;
  }

  static float rounded_box_along(V2 p, V2 b, float r) {
    r = clampf(r, 0.0f, std::min(b.x, b.y));
    const V2 inner = vmax(b - V2{r, r}, 0.0f);
    const float sx = 2.0f * inner.x;
    const float sy = 2.0f * inner.y;
    const float arc = 1.57079637f * r;
    if (std::fabs(p.x) > inner.x && std::fabs(p.y) > inner.y) {
      const V2 corner = V2{signf(p.x), signf(p.y)} * inner;
      const V2 q = p - corner;
      if (p.x > 0.0f && p.y < 0.0f) return sx + clampf(std::atan2(q.x, -q.y), 0.0f, 1.5707964f) * r;
      if (p.x > 0.0f) return sx + arc + sy + clampf(std::atan2(q.y, q.x), 0.0f, 1.5707964f) * r;
      if (p.y > 0.0f) return 2.0f * sx + 2.0f * arc + sy + clampf(std::atan2(-q.x, q.y), 0.0f, 1.5707964f) * r;
      return 2.0f * sx + 3.0f * arc + 2.0f * sy + clampf(std::atan2(-q.y, -q.x), 0.0f, 1.5707964f) * r;
    }
    if (std::fabs(p.y) * inner.x >= std::fabs(p.x) * inner.y) {
      if (p.y < 0.0f) return clampf(p.x + inner.x, 0.0f, sx);
      return sx + arc + sy + arc + clampf(inner.x - p.x, 0.0f, sx);
    }
    if (p.x > 0.0f) return sx + arc + clampf(p.y + inner.y, 0.0f, sy);
    return sx + arc + sy + arc + sx + arc + clampf(inner.y - p.y, 0.0f, sy);
  }

  static float sd_segment(V2 p, V2 a, V2 b) {
    const V2 pa = p - a, ba = b - a;
    const float h = clampf(dot(pa, ba) / std::max(dot(ba, ba), 0.0001f), 0.0f, 1.0f);
    return length(pa - ba * h);
  }

  static float sd_triangle(V2 p, V2 p0, V2 p1, V2 p2) {
    const V2 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
    const V2 v0 = p - p0, v1 = p - p1, v2 = p - p2;
    const V2 q0 = v0 - e0 * clampf(dot(v0, e0) / std::max(dot(e0, e0), 1e-6f), 0.0f, 1.0f);
    const V2 q1 = v1 - e1 * clampf(dot(v1, e1) / std::max(dot(e1, e1), 1e-6f), 0.0f, 1.0f);
    const V2 q2 = v2 - e2 * clampf(dot(v2, e2) / std::max(dot(e2, e2), 1e-6f), 0.0f, 1.0f);
    const float s = signf(e0.x * e2.y - e0.y * e2.x);
    const V2 d = vmin(vmin(V2{dot(q0, q0), s * cross2(v0, e0)}, V2{dot(q1, q1), s * cross2(v1, e1)}),
                      V2{dot(q2, q2), s * cross2(v2, e2)});
    return -std::sqrt(d.x) * signf(d.y);
  }

  static float line_coverage(const Overlay& o, V2 p, V2 origin) {
    const V2 a = origin + xy(o.geo);
    const V2 b = origin + zw(o.geo);
    const float len = std::max(length(b - a), 1.0f);
    const V2 dir = length(b - a) > 0.0f ? (b - a) / length(b - a) : V2{1.0f, 0.0f};
    const V2 n{-dir.y, dir.x};
    const float stroke = std::max(o.look.w, 2.0f);
    const float head = std::max(2.4f * stroke, 10.0f);
    const int kind = o.p0;
    if (kind == 7) {
      const float tail = std::max(0.10f * stroke, 0.6f);
      const float neck = std::max(0.58f * stroke, tail + 0.5f);
      const float wing = std::max(2.55f * stroke, 2.2f * neck);
      const float head_len = clampf(std::max(3.4f * stroke, 11.0f), 0.18f * len, 0.45f * len);
      const V2 nk = b - dir * head_len;
      const float shaft = std::min(sd_triangle(p, a + n * tail, a - n * tail, nk - n * neck),
                                   sd_triangle(p, a + n * tail, nk - n * neck, nk + n * neck));
      const float tip = sd_triangle(p, b, nk + n * wing, nk - n * wing);
      return cover(std::min(shaft, tip), 1.0f);
    }
    const float along = clampf(dot(p - a, dir), 0.0f, len);
    float c = cover(sd_segment(p, a, b) - 0.5f * stroke, 1.2f);
    if (o.color.w > 0.5f) c *= dash_mask(along, stroke, o.color.w);
    const V2 e1 = b - dir * head - n * 0.55f * head;
    const V2 e2 = b - dir * head + n * 0.55f * head;
    if (kind == 1) {
      const float chevron = std::min(sd_segment(p, b, e1), sd_segment(p, b, e2)) - 0.5f * stroke;
      c = std::max(c, cover(chevron, 1.2f));
    } else if (kind == 2 || kind == 3) {
      c = std::max(c, cover(sd_triangle(p, b, e1, e2), 1.0f));
      if (kind == 3) {
        const V2 s1 = a + dir * head - n * 0.55f * head;
        const V2 s2 = a + dir * head + n * 0.55f * head;
        c = std::max(c, cover(sd_triangle(p, a, s1, s2), 1.0f));
      }
    } else if (kind == 4) {
      const V2 l1 = b - dir * 1.35f * head - n * 0.38f * head;
      const V2 l2 = b - dir * 1.35f * head + n * 0.38f * head;
      const float chevron = std::min(sd_segment(p, b, l1), sd_segment(p, b, l2)) - 0.45f * stroke;
      c = std::max(c, cover(chevron, 1.2f));
    } else if (kind == 5) {
      const V2 q = vabs(p - b);
      c = std::max(c, cover(q.x + q.y - 0.42f * head, 1.0f));
    } else if (kind == 6) {
      c = std::max(c, cover(sd_circle(p - b, 0.28f * head), 1.0f));
    }
    return c;
  }

  V4 apply_overlays(V4 col, V2 p) const {
    const V2 origin = xy(u.video_rect);
    const int count = may(L, layer::overlays) ? std::min(u.overlay_count, 8) : 0;
    for (int i = 0; i < count; ++i) {
      const Overlay& o = u.overlays[i];
      const V4 tint{o.color.x, o.color.y, o.color.z, 1.0f};
      if (o.mode == 3) {
        col = mix(col, tint, sat(line_coverage(o, p, origin) * o.look.x));
        continue;
      }
      const V2 centre = origin + xy(o.geo);
      const V2 h = 0.5f * zw(o.geo);
      const float m = std::min(h.x, h.y);
      const V2 q = p - centre;
      const float radius = o.shape == 0 ? m : (o.shape == 1 ? m * clampf(o.look.z, 0.0f, 0.5f) : 0.0f);
      const float d = o.shape == 0 ? sd_circle(q, m) : sd_round_box(q, h, radius);
      const float inside = cover(d, 1.0f + o.look.y * m);
      if (o.mode == 0) {
        col = mix(col, tint, inside * o.look.x);
      } else if (o.mode == 1) {
        col.set_rgb(col.rgb() * (1.0f - o.look.x * (1.0f - inside)));
      } else if (o.mode == 2) {
        const float stroke = std::max(o.look.w, 1.5f);
        float ring = cover(std::fabs(d) - 0.5f * stroke, 1.2f);
        if (o.color.w > 0.5f) {
          const float along = o.shape == 0 ? std::atan2(q.y, q.x) * std::max(h.x + h.y, 1.0f)
                                           : rounded_box_along(q, h, radius);
          ring *= dash_mask(along, stroke, o.color.w);
        }
        col = mix(col, tint, ring * o.look.x);
      } else if (o.mode == 4) {
        const float bs = std::max(o.look.y, 6.0f);
        const V2 cell = V2{(std::floor((p.x - origin.x) / bs) + 0.5f) * bs, (std::floor((p.y - origin.y) / bs) + 0.5f) * bs} + origin;
        const float edge = cover(d, 1.0f);
        col = mix(col, sample_video(cell), edge * o.look.x);
      } else if (o.mode == 5) {
        const float radius_px = std::max(o.look.w, 4.0f);
        V4 sum;
        for (int y = -2; y <= 2; ++y) {
          for (int x = -2; x <= 2; ++x) {
            sum = sum + sample_video(p + V2{static_cast<float>(x), static_cast<float>(y)} * 0.45f * radius_px);
          }
        }
        col = mix(col, sum / 25.0f, inside * o.look.x);
      } else if (o.mode == 6) {
        const float a = sat(inside * o.look.x);
        const V3 stained = col.rgb() * mix(V3{1, 1, 1}, tint.rgb(), 0.62f) + 0.14f * tint.rgb();
        col.set_rgb(mix(col.rgb(), stained, a));
      } else if (o.mode == compositor::kOverlayLens) {
        const float z = clampf(static_cast<float>(o.p0) / 1000.0f, 1.5f, 8.0f);
        col = mix(col, sample_video(centre + q / z), cover(d, 1.0f));
        if (o.p1 == 1) col = mix(col, tint, cover(std::fabs(d) - 0.5f * std::max(o.look.w, 1.0f), 1.0f) * o.look.x);
      } else if (o.mode == compositor::kOverlayMark && o.p1 == 1) {
        const V2 local = q + h;
        if (local.x >= 0.0f && local.y >= 0.0f && local.x < o.geo.z && local.y < o.geo.w) {
          const Texels& t = pics.marks;
          const V2 size{static_cast<float>(std::max<std::uint32_t>(t.width, 1)),
                        static_cast<float>(std::max<std::uint32_t>(t.height, 1))};
          const V4 s = fetch(t, (local + V2{0.0f, static_cast<float>(o.p0)}) / size);
          col = V4{col.x * (1.0f - s.w) + s.x, col.y * (1.0f - s.w) + s.y, col.z * (1.0f - s.w) + s.z,
                   col.w * (1.0f - s.w) + s.w};
        }
      }
    }
    return col;
  }

  // --- click and cursor --------------------------------------------------

  V4 draw_click(V4 col, V2 p) const {
    if (!may(L, layer::click) || u.extra.w <= 0.001f) return col;
    const V2 centre = source_to_pixel(V2{u.cursor.z, u.cursor.w});
    const float t = sat(u.extra.w);
    const float k = frame_scale(u);
    const float radius = (12.0f + 46.0f * t) * k;
    const float a = (1.0f - t) * cover(std::fabs(length(p - centre) - radius) - 2.0f * k, 2.5f * k);
    return mix(col, V4{1, 1, 1, 1}, sat(0.7f * a));
  }

  float cursor_mask(V2 p, float s) const {
    const int kind_ = u.cursor_kind;
    if (kind_ == 1) return cover(sd_circle(p, 0.28f * s), 1.2f);
    if (kind_ == 2) {
      const float h = sd_round_box(p, V2{0.45f * s, 0.08f * s}, 0.0f);
      const float v = sd_round_box(p, V2{0.08f * s, 0.45f * s}, 0.0f);
      return std::max(cover(h, 0.8f), cover(v, 0.8f));
    }
    if (kind_ == 3) return cover(std::fabs(sd_circle(p, 0.42f * s)), 2.2f);
    if (kind_ == 4) {
      const float stem = sd_round_box(p, V2{0.07f * s, 0.38f * s}, 0.0f);
      const float top = sd_round_box(p - V2{0.0f, -0.38f * s}, V2{0.22f * s, 0.07f * s}, 0.0f);
      const float bottom = sd_round_box(p - V2{0.0f, 0.38f * s}, V2{0.22f * s, 0.07f * s}, 0.0f);
      return cover(std::min(stem, std::min(top, bottom)), 0.8f);
    }
    if (kind_ == 5) {
      const V2 q = p + V2{0.08f * s, 0.12f * s};
      const float palm = sd_round_box(q - V2{0.04f * s, 0.10f * s}, V2{0.20f * s, 0.28f * s}, 4.0f);
      const float finger = sd_round_box(q - V2{-0.02f * s, -0.28f * s}, V2{0.08f * s, 0.22f * s}, 2.0f);
      return cover(std::min(palm, finger), 1.0f);
    }
    if (kind_ == 6) return cover(sd_circle(p - V2{0.0f, 0.04f * s}, 0.32f * s), 1.2f);
    if (kind_ == 7) return cover(sd_round_box(p - V2{0.0f, 0.04f * s}, V2{0.28f * s, 0.24f * s}, 6.0f), 1.2f);
    // The pointer: its tip, the top-left corner of its body, at the position.
    const V2 q = p - V2{0.18f * s, 0.27f * s};
    const float body = sd_round_box(q - V2{0.0f, 0.15f * s}, V2{0.18f * s, 0.42f * s}, 2.0f);
    return cover(std::min(body, sd_circle(q, 0.16f * s)), 1.0f);
  }

  V4 draw_cursor(V4 col, V2 p) const {
    if (!may(L, layer::cursor) || u.has_cursor == 0) return col;
    const V2 pos = source_to_pixel(xy(u.cursor));
    const float s = std::max(u.extra.z, 8.0f);
    const int flags = static_cast<int>(u.motion_extra.y + 0.5f);
    const V4 tint = v4(u.cursor_color);
    if (may(L, layer::cursor_trail) && (flags & 1) != 0) {
      const V2 move = pos - source_to_pixel(xy(u.motion));
      if (length(move) > 1.5f) {
        for (int i = 4; i >= 1; --i) {
          const float t = static_cast<float>(i) / 5.0f;
          const float a = cursor_mask(p - (pos - move * t), s) * (1.0f - t) * 0.45f;
          col = mix(col, tint, a);
        }
      }
    }
    return mix(col, tint, cursor_mask(p - pos, s));
  }

  // --- camera picture and keystroke HUD ----------------------------------

  V4 draw_pip(V4 col, V2 p, bool j) const {
    if (!may(L, layer::camera) || u.has_camera == 0) return col;
    const V2 local = p - xy(u.pip_rect);
    const V2 size = zw(u.pip_rect);
    const V4 cam = fetch(pics.camera, to_v2(camera_point(u, pics.camera.width, pics.camera.height, {p.x, p.y})));
    if (!may(L, layer::pip_outside)) return cam;
    const V2 h = 0.5f * size;
    const float r = j ? 0.0f : clampf(bits_float(u.tail1), 0.0f, std::min(h.x, h.y));
    const float d = sd_round_box(local - h, h, r);
    const float shadow = sat(bits_float(u.tail2));
    if (may(L, layer::pip_shadow) && !j && shadow > 0.02f) {
      const float off = sd_round_box(local - h - V2{0.0f, 4.0f + 10.0f * shadow}, h, r);
      const float sh = cover(off, 6.0f + 28.0f * shadow) * (0.16f + 0.42f * shadow) * (1.0f - cover(d, 1.2f));
      col = mix(col, V4{0, 0, 0, 1}, sat(sh));
    }
    const float inside = cover(d, 1.2f) * combined_card_cover(p, j);
    const float on = inside < 0.001f ? 0.0f : 1.0f;
    float keyed = 1.0f;
    if (may(L, layer::key) && u.pad0[0] > 0.001f) {
      keyed = smoothstep(u.pad0[0], u.pad0[0] + 0.22f, distance3(cam.rgb(), V3{key[0], key[1], key[2]}));
    }
    col = mix(col, cam, on * inside * keyed * cam.w);
    if (may(L, layer::pip_border) && u.pip_border.w > 0.01f && !j) {
      const float w = std::max(u.motion_extra.z, 0.5f);
      float border = cover(std::fabs(d) - 0.5f * w, 1.2f) * (1.0f - cover(d - 0.5f * w, 1.0f)) * keyed;
      float hi = cover(std::fabs(d + 0.35f * w) - 0.8f, 1.0f) * inside * keyed;
      if (u.motion_extra.w > 0.5f) {
        const V2 c = local - h;
        const float along = u.pip_round != 0 ? std::atan2(c.y, c.x) * std::max(r, 1.0f) : rounded_box_along(c, h, r);
        const float mask = dash_mask(along, w, u.motion_extra.w);
        border *= mask;
        hi *= mask;
      }
      col = mix(col, v4(u.pip_border), on * sat(border));
      col = mix(col, V4{1, 1, 1, 1}, on * sat(0.14f * hi));
    }
    return col;
  }

  V4 draw_keystroke(V4 col, V2 p) const {
    if (!may(L, layer::keystroke) || u.has_keystroke != 1 || u.keystroke_rect.z < 2.0f || u.keystroke_rect.w < 2.0f) {
      return col;
    }
    const V2 local = (p - xy(u.keystroke_rect)) / zw(u.keystroke_rect);
    if (local.x < 0.0f || local.y < 0.0f || local.x > 1.0f || local.y > 1.0f) return col;
    const V4 s = fetch(pics.keystroke, local);
    col.set_rgb(mix(col.rgb(), s.rgb(), s.w));
    return col;
  }

  // What lies under the card's screen at a pixel (the background, the card's
  // shadow and device frame), and the card's cover there.
  struct Under {
    V4 col;
    Card card;
    float coverage = 1.0f;
  };

  Under under_card(V2 pixel, std::int32_t ix, std::int32_t iy, bool j) const {
    Under under;
    V4& col = under.col;
    col = v4(u.bg0);
    const V2 uvn = pixel / vmax(V2{u.out_size[0], u.out_size[1]}, 1.0f);
    if (may(L, layer::bg_texture) && u.bg_fill == 2) {
      col = may(L, layer::bg_resampled) ? fetch(pics.background, uvn) : texel(pics.background, ix, iy);
    } else if (may(L, layer::bg_gradient) && u.bg_fill == 1) {
      col = mix(v4(u.bg0), v4(u.bg1), uvn.y);
    }
    const Card card = map_card(pixel, j);
    const Box chrome = chrome_box(j);
    const float in_chrome = cover(box_distance(chrome, card.px), 1.2f);
    if (may(L, layer::shadow) && u.extra.y > 0.02f) {
      const float k = (u.extra.z > 1.01f && u.extra.z < 8.0f) ? u.extra.z : 1.0f;
      V2 offset{0.0f, (6.0f + 16.0f * u.extra.y) * k};
      if (plane_on()) {
        offset.x += u.cinematic.x * 18.0f;
        offset.y += 4.0f + std::fabs(u.cinematic.y) * 12.0f;
      }
      const Card shifted = map_card(pixel - offset, j);
      const float sh = cover(box_distance(chrome, shifted.px), (8.0f + 36.0f * u.extra.y) * k) *
                       (0.18f + 0.45f * u.extra.y);
      const float sa = sat(sh * (1.0f - in_chrome));
      col.set_rgb(mix(col.rgb(), V3{0, 0, 0}, sa));
      col.w = col.w + sa * (1.0f - col.w);
    }
    col = draw_device_chrome(col, card.px, j);
    under.card = card;
    under.coverage = card.inside * combined_card_cover(card.px, j);
    return under;
  }

  // The shader's fs_main. Where the caller has them already, the screen's
  // read at the pixel (a flat card reads it there) and what lies under the
  // card are given instead of worked out.
  V4 fs_main(std::int32_t ix, std::int32_t iy, const V4* screen, const Under* given) const {
    const V2 pixel{static_cast<float>(ix) + 0.5f, static_cast<float>(iy) + 0.5f};
    V4 col = v4(u.bg0);
    const bool j = may(L, layer::joined) && joined;
    Card card;
    card.px = pixel;
    float coverage = 1.0f;
    if (may(L, layer::outside)) {
      const Under under = given != nullptr ? *given : under_card(pixel, ix, iy, j);
      col = under.col;
      card = under.card;
      coverage = under.coverage;
    } else if (plane_on()) {
      card = map_card(pixel, j);  // inside a tilted card's opaque interior
    }
    const bool on_card = may(L, layer::video) && u.has_video != 0 && coverage > 0.001f;
    if (may(L, layer::video)) {
      const V4 s = screen != nullptr ? *screen : sample_video(card.px);
      col = may(L, layer::outside) ? mix(col, s, on_card ? coverage * sat(s.w) : 0.0f) : s;
    }
    if (may(L, layer::loupe | layer::overlays | layer::click | layer::cursor) && on_card) {
      if (loupe_on()) col = draw_glass_loupe(col, card.px);
      col = apply_overlays(col, card.px);
      col = draw_click(col, pixel);
      col = draw_cursor(col, pixel);
    }
    col = draw_pip(col, pixel, j);
    col = draw_keystroke(col, pixel);
    return col;
  }
};

std::uint8_t unorm8(float v) { return static_cast<std::uint8_t>(sat(v) * 255.0f + 0.5f); }

void store(V4 c, std::uint8_t* out) {
  out[0] = unorm8(c.z);
  out[1] = unorm8(c.y);
  out[2] = unorm8(c.x);
  out[3] = unorm8(c.w);
}

}  // namespace

Point screen_point(const Uniforms& u, Point p, bool loupe) {
  const V2 local = (V2{p.x, p.y} - xy(u.video_rect)) / vmax(zw(u.video_rect), V2{1.0f, 1.0f});
  const V2 uv = loupe ? local : xy(u.crop_uv) + local * zw(u.crop_uv);
  return {uv.x, uv.y};
}

Point camera_point(const Uniforms& u, std::uint32_t width, std::uint32_t height, Point p) {
  const V2 local = V2{p.x, p.y} - xy(u.pip_rect);
  const V2 size = zw(u.pip_rect);
  V2 uv = local / vmax(size, V2{1.0f, 1.0f});
  const V2 ts = vmax(V2{static_cast<float>(width), static_cast<float>(height)}, 1.0f);
  const float ca = ts.x / ts.y;
  const float pa = std::max(size.x, 1.0f) / std::max(size.y, 1.0f);
  if (ca > pa) uv.x = 0.5f + (uv.x - 0.5f) * pa / ca;
  else uv.y = 0.5f + (uv.y - 0.5f) * ca / pa;
  if (u.pip_mirror != 0) uv.x = 1.0f - uv.x;
  return {uv.x, uv.y};
}

Blur blur_of(const Uniforms& u, bool may_blur) {
  const int flags = may_blur ? static_cast<int>(u.motion_extra.y + 0.5f) : 0;
  Blur blur;
  blur.screen = (flags & 2) != 0;
  blur.zoom = (flags & 4) != 0;
  const float magnitude = length(zw(u.motion)) + std::fabs(u.motion_extra.x);
  blur.reads = (blur.screen || blur.zoom) && !(magnitude < 0.00015f) ? 5 : 1;
  return blur;
}

Point blur_point(const Uniforms& u, const Blur& blur, Point uv, int k) {
  const float t = static_cast<float>(k) / 4.0f;
  const V2 cc = xy(u.crop_uv) + 0.5f * zw(u.crop_uv);
  V2 q{uv.x, uv.y};
  if (blur.screen) q = q - zw(u.motion) * t * 0.65f;
  if (blur.zoom) q = cc + (q - cc) * (1.0f + u.motion_extra.x * t * 0.35f);
  q = clamp(q, 0.0f, 1.0f);
  return {q.x, q.y};
}

FrameShader::FrameShader(const Uniforms& u, const Pictures& pictures)
    : u_(u), pictures_(pictures), joined_(joined_test(u)), frame_kind_(raw_frame_kind(u)) {
  // The card's corners on its tilted plane, in the shader's order.
  const V2 h = 0.5f * vmax(zw(u.video_rect), V2{1.0f, 1.0f});
  const V2 centre = xy(u.video_rect) + 0.5f * zw(u.video_rect);
  const V2 local[4] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
  for (int i = 0; i < 4; ++i) {
    const V2 c = centre + rotate_plane(local[i], u.cinematic.x, u.cinematic.y, u.cinematic.z) * h;
    corners_.x[i] = c.x;
    corners_.y[i] = c.y;
  }
  // The key colour: the mean of the camera picture near its four corners.
  const Texels& camera = pictures.camera;
  const V3 key = 0.25f * (fetch_uniform(camera, {0.04f, 0.04f}).rgb() + fetch_uniform(camera, {0.96f, 0.04f}).rgb() +
                          fetch_uniform(camera, {0.04f, 0.96f}).rgb() + fetch_uniform(camera, {0.96f, 0.96f}).rgb());
  key_[0] = key.x;
  key_[1] = key.y;
  key_[2] = key.z;
}

void FrameShader::shade(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t layers, std::uint8_t* out,
                        const Known& known) const {
  const Pixel pixel{u_, pictures_, layers, joined_, corners_, frame_kind_, key_};
  const float* under = known.under;
  for (std::int32_t x = x0; x < x1; ++x, out += 4) {
    V4 screen;
    if (known.screen_in_out) screen = {out[2] / 255.0f, out[1] / 255.0f, out[0] / 255.0f, out[3] / 255.0f};
    Pixel::Under given;
    if (under != nullptr) {
      given.col = {under[0], under[1], under[2], under[3]};
      given.coverage = under[4];
      given.card.px = {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      under += kUnderFloats;
    }
    store(pixel.fs_main(x, y, known.screen_in_out ? &screen : nullptr, under != nullptr ? &given : nullptr), out);
  }
}

void FrameShader::under(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t layers, float* out) const {
  const Pixel pixel{u_, pictures_, layers, joined_, corners_, frame_kind_, key_};
  const bool j = may(layers, layer::joined) && joined_;
  for (std::int32_t x = x0; x < x1; ++x, out += kUnderFloats) {
    const Pixel::Under under = pixel.under_card({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f}, x, y, j);
    out[0] = under.col.x;
    out[1] = under.col.y;
    out[2] = under.col.z;
    out[3] = under.col.w;
    out[4] = under.coverage;
  }
}

namespace {

struct Mix {
  const compositor::MixUniforms& m;
  const Texels& a;
  const Texels& b;

  static V4 fetch_inside(const Texels& t, V2 uv) {
    if (uv.x < 0.0f || uv.y < 0.0f || uv.x > 1.0f || uv.y > 1.0f) return {0, 0, 0, 1};
    return fetch(t, uv);
  }

  V4 mix_blur(const Texels& t, V2 uv, float r) const {
    if (r < 0.35f) return fetch(t, uv);
    const V2 d = V2{r, r} / vmax(V2{m.out_size[0], m.out_size[1]}, 1.0f);
    V4 sum = fetch(t, uv);
    sum = V4{sum.x * 0.25f, sum.y * 0.25f, sum.z * 0.25f, sum.w * 0.25f};
    auto add = [&](float weight, V4 v) { sum = sum + V4{v.x * weight, v.y * weight, v.z * weight, v.w * weight}; };
    add(0.125f, fetch(t, uv + V2{d.x, 0.0f}) + fetch(t, uv - V2{d.x, 0.0f}) + fetch(t, uv + V2{0.0f, d.y}) +
                    fetch(t, uv - V2{0.0f, d.y}));
    add(0.0625f, fetch(t, uv + d) + fetch(t, uv - d) + fetch(t, uv + V2{d.x, -d.y}) + fetch(t, uv + V2{-d.x, d.y}));
    return sum;
  }

  V4 fs_mix(std::int32_t ix, std::int32_t iy) const {
    const V2 uv = V2{static_cast<float>(ix) + 0.5f, static_cast<float>(iy) + 0.5f} /
                  vmax(V2{m.out_size[0], m.out_size[1]}, 1.0f);
    const float p = sat(m.progress);
    const V4 black{0, 0, 0, 1};
    const int mode = m.mode;
    if (mode == 1 || mode == 2) {
      const V4 flat = mode == 1 ? black : V4{1, 1, 1, 1};
      return p < 0.5f ? mix(fetch(a, uv), flat, 2.0f * p) : mix(flat, fetch(b, uv), 2.0f * p - 1.0f);
    }
    if (mode == 3) return uv.x < 1.0f - p ? fetch(a, uv + V2{p, 0.0f}) : fetch(b, uv - V2{1.0f - p, 0.0f});
    if (mode == 4) return uv.x < p ? fetch(b, uv + V2{1.0f - p, 0.0f}) : fetch(a, uv - V2{p, 0.0f});
    if (mode == 5) return mix(black, fetch(b, uv), p);
    if (mode == 6) return mix(fetch(a, uv), black, p);
    if (mode >= 7 && mode <= 10) {
      const float off = 0.04f * (1.0f - p);
      const float aoff = 0.02f * p;
      const V2 bd = mode == 7 ? V2{0.0f, -off} : mode == 8 ? V2{0.0f, off} : mode == 9 ? V2{off, 0.0f} : V2{-off, 0.0f};
      const V2 ad = mode == 7 ? V2{0.0f, aoff} : mode == 8 ? V2{0.0f, -aoff} : mode == 9 ? V2{-aoff, 0.0f} : V2{aoff, 0.0f};
      return mix(fetch_inside(a, uv + ad), fetch_inside(b, uv + bd), p);
    }
    if (mode == 11) {
      const float sa = mixf(1.0f, 1.04f, p);
      const float sb = mixf(0.95f, 1.0f, p);
      const V4 va = fetch_inside(a, (uv - V2{0.5f, 0.5f}) / std::max(sa, 0.001f) + V2{0.5f, 0.5f});
      const V4 vb = fetch_inside(b, (uv - V2{0.5f, 0.5f}) / std::max(sb, 0.001f) + V2{0.5f, 0.5f});
      return mix(va, vb, p);
    }
    if (mode == 12) return mix(mix_blur(a, uv, 16.0f * p), mix_blur(b, uv, 16.0f * (1.0f - p)), p);
    return mix(fetch(a, uv), fetch(b, uv), p);
  }
};

}  // namespace

void mix_row(const compositor::MixUniforms& uniforms, const Texels& a, const Texels& b, std::int32_t y,
             std::int32_t x0, std::int32_t x1, std::uint8_t* out) {
  const Mix mix{uniforms, a, b};
  for (std::int32_t x = x0; x < x1; ++x, out += 4) store(mix.fs_mix(x, y), out);
}

}  // namespace pivra::media::cpu
