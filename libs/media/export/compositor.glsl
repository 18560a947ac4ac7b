// The export compositor: one GLSL ES 3.00 program text with three entry
// points, vs_main (a full-frame triangle), fs_main (the composed frame) and
// fs_mix (two composed frames mixed for a transition). The engines compile it
// twice, once with PIVRA_FS_MAIN and once with PIVRA_FS_MIX defined after the
// version line.
//
// Coordinates: output pixels, origin at the top-left, y down. gl_FragCoord
// is used as it is, so GL row 0 is the top row: textures are uploaded and
// read back top row first and nothing is flipped. Every texture holds BGRA
// bytes in its RGBA channels; `fetch` swizzles on reading and the fragment
// writes `.bgra`, so the mix pass reads the composed frames the same way.

precision highp float;
precision highp int;

#ifdef PIVRA_VERTEX
void vs_main() {
  vec2 corner = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
  gl_Position = vec4(corner, 0.0, 1.0);
}
void main() { vs_main(); }
#else

out vec4 frag_color;

// No mipmaps: level 0 always, also inside loops and branches.
vec4 fetch(sampler2D s, vec2 uv) { return textureLod(s, uv, 0.0).bgra; }

float cover(float d, float feather) {
  float w = max(feather, 1.0);
  return 1.0 - smoothstep(-w, w, d);
}
float sd_round_box(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
float sd_circle(vec2 p, float r) { return length(p) - r; }
float cross2(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }
float sat(float x) { return clamp(x, 0.0, 1.0); }

#ifdef PIVRA_FS_MAIN

struct Overlay {
  vec4 geo;
  vec4 look;
  vec4 color;
  int shape;
  int mode;
  int p0;
  int p1;
};

layout(std140) uniform Uniforms {
  vec2 out_size;
  vec2 pad0;
  vec4 bg0;
  vec4 bg1;
  vec4 video_rect;
  vec4 crop_uv;
  vec4 pip_rect;
  vec4 pip_border;
  vec4 cursor_color;
  vec4 extra;
  vec4 cursor;
  vec4 motion;
  vec4 motion_extra;
  int bg_fill;
  int has_video;
  int has_camera;
  int pip_round;
  int pip_mirror;
  int has_cursor;
  int cursor_kind;
  int overlay_count;
  int pixel_scale;
  int tail0;
  int tail1;
  int tail2;
  vec4 cinematic;
  vec4 keystroke_rect;
  int has_keystroke;
  int ks_pad0;
  int ks_pad1;
  int ks_pad2;
  Overlay overlays[8];
} u;

uniform sampler2D tex_screen;  // unit 0
uniform sampler2D tex_camera;  // unit 1
uniform sampler2D tex_bg;      // unit 2
uniform sampler2D tex_marks;   // unit 3
uniform sampler2D tex_ks;      // unit 4

// The layers a frame may have (the bits of media/export/layer_plan.h).
// Mesa's software renderer runs both sides of every branch for all pixels,
// so the engines compile one program per set of layers they meet, the other
// layers' code folded away; each layer's own test on the parameters stays.
// Without the define every layer is decided per pixel.
#ifndef PIVRA_LAYERS
#define PIVRA_LAYERS 0x7fffffff
#endif
#define MAY(bit) ((PIVRA_LAYERS & (bit)) != 0)
const int L_VIDEO = 1, L_CAMERA = 2, L_PLANE = 4, L_SHADOW = 8, L_CHROME = 16, L_LOUPE = 32,
          L_OVERLAYS = 64, L_CURSOR = 128, L_CLICK = 256, L_MOTION_BLUR = 512,
          L_CURSOR_TRAIL = 1024, L_KEY = 2048, L_PIP_SHADOW = 4096, L_PIP_BORDER = 8192,
          L_KEYSTROKE = 16384, L_BG_TEXTURE = 32768, L_BG_GRADIENT = 65536, L_JOINED = 131072,
          L_OUTSIDE = 262144, L_BG_RESAMPLED = 524288, L_PIP_OUTSIDE = 1048576;

bool loupe_on() { return MAY(L_LOUPE) && u.tail0 == 1; }

// --- joined split layout -------------------------------------------------

bool split_joined() {
  if (!MAY(L_JOINED) || u.has_camera == 0 || u.has_video == 0) return false;
  vec4 c = u.pip_rect;
  vec4 v = u.video_rect;
  const float tol = 2.5;
  bool row = abs(c.w - v.w) <= tol && abs(c.y - v.y) <= tol &&
             (abs(c.x + c.z - v.x) <= tol || abs(v.x + v.z - c.x) <= tol);
  bool column = abs(c.z - v.z) <= tol && abs(c.x - v.x) <= tol &&
                (abs(c.y + c.w - v.y) <= tol || abs(v.y + v.w - c.y) <= tol);
  return row || column;
}

vec4 union_rect() {
  vec2 lo = min(u.video_rect.xy, u.pip_rect.xy);
  vec2 hi = max(u.video_rect.xy + u.video_rect.zw, u.pip_rect.xy + u.pip_rect.zw);
  return vec4(lo, max(hi - lo, vec2(1.0)));
}

float union_radius(vec4 r) { return clamp(u.extra.x, 0.0, 0.5 * min(r.z, r.w)); }

float combined_card_cover(vec2 p, bool joined) {
  if (!joined) return 1.0;
  vec4 r = union_rect();
  vec2 h = 0.5 * r.zw;
  return cover(sd_round_box(p - (r.xy + h), h, union_radius(r)), 1.2);
}

// --- card mapping --------------------------------------------------------

vec2 rotate_plane(vec2 p, float yaw, float pitch, float persp) {
  vec3 q = vec3(p.x, p.y * cos(pitch), p.y * sin(pitch));
  q = vec3(q.x * cos(yaw) + q.z * sin(yaw), q.y, -q.x * sin(yaw) + q.z * cos(yaw));
  float w = max(1.0 - q.z * persp, 0.18);
  return q.xy / w;
}

bool plane_on() { return MAY(L_PLANE) && u.cinematic.w >= 0.5; }

vec2 card_corner(vec2 local) {
  vec2 h = 0.5 * max(u.video_rect.zw, vec2(1.0));
  vec2 centre = u.video_rect.xy + 0.5 * u.video_rect.zw;
  return centre + rotate_plane(local, u.cinematic.x, u.cinematic.y, u.cinematic.z) * h;
}

float inv_bilinear_u(vec2 h, vec2 e, vec2 f, vec2 g, float v) {
  return (h.x - f.x * v) / max(e.x + g.x * v, 1e-5);
}

vec2 inv_bilinear(vec2 p, vec2 a, vec2 b, vec2 c, vec2 d) {
  vec2 e = b - a;
  vec2 f = d - a;
  vec2 g = a - b + c - d;
  vec2 h = p - a;
  float k2 = cross2(g, f);
  float k1 = cross2(e, f) + cross2(h, g);
  float k0 = cross2(h, e);
  if (abs(k2) < 1e-5) {
    float v = abs(k1) < 1e-5 ? 0.0 : -k0 / k1;
    return vec2(inv_bilinear_u(h, e, f, g, v), v);
  }
  float disc = k1 * k1 - 4.0 * k0 * k2;
  if (disc < 0.0) return vec2(-1.0);
  // The roots without cancellation: a card turned with no perspective is a
  // parallelogram whose k2 is rounding noise, where (-k1 + s) / 2k2 would
  // lose every digit and stretch the picture.
  float s = sqrt(disc);
  float q = -0.5 * (k1 + (k1 >= 0.0 ? s : -s));
  float far_root = q / k2;
  float near_root = q != 0.0 ? k0 / q : 0.0;
  float v1 = k1 >= 0.0 ? far_root : near_root;  // (-k1 - s) / 2k2
  vec2 first = vec2(inv_bilinear_u(h, e, f, g, v1), v1);
  if (all(greaterThanEqual(first, vec2(-0.08))) && all(lessThanEqual(first, vec2(1.08)))) {
    return first;
  }
  float v2 = k1 >= 0.0 ? near_root : far_root;  // (-k1 + s) / 2k2
  return vec2(inv_bilinear_u(h, e, f, g, v2), v2);
}

struct Card {
  vec2 uv;
  vec2 px;  // flat card pixel
  float inside;
};

float card_radius(bool joined) {
  return joined ? 0.0 : clamp(u.extra.x, 0.0, 0.5 * min(u.video_rect.z, u.video_rect.w));
}

Card map_card(vec2 pixel, bool joined) {
  vec4 r = u.video_rect;
  vec2 h = 0.5 * r.zw;
  float rad = card_radius(joined);
  Card c;
  if (!plane_on()) {
    c.uv = (pixel - r.xy) / max(r.zw, vec2(1.0));
    c.px = pixel;
    c.inside = cover(sd_round_box(pixel - (r.xy + h), h, rad), 1.2);
  } else {
    c.uv = inv_bilinear(pixel, card_corner(vec2(-1.0, -1.0)), card_corner(vec2(1.0, -1.0)),
                        card_corner(vec2(1.0, 1.0)), card_corner(vec2(-1.0, 1.0)));
    c.px = r.xy + c.uv * r.zw;
    c.inside = cover(sd_round_box(c.uv * r.zw - h, h, rad), 1.2);
  }
  return c;
}

vec2 source_to_pixel(vec2 src) {
  vec4 r = u.video_rect;
  if (loupe_on()) return r.xy + src * r.zw;
  vec2 local = (src - u.crop_uv.xy) / max(u.crop_uv.zw, vec2(0.0001));
  if (!plane_on()) return r.xy + local * r.zw;
  vec2 top = mix(card_corner(vec2(-1.0, -1.0)), card_corner(vec2(1.0, -1.0)), local.x);
  vec2 bottom = mix(card_corner(vec2(-1.0, 1.0)), card_corner(vec2(1.0, 1.0)), local.x);
  return mix(top, bottom, local.y);
}

// --- device frame --------------------------------------------------------

int frame_kind() {
  float k = u.pad0.y;
  if (!MAY(L_CHROME) || k < 0.5) return 0;
  if (k < 1.5) return 1;
  if (k < 2.5) return 2;
  if (k < 3.5) return 3;
  if (k < 4.5) return 4;
  return 5;
}

float frame_bar(int kind, float m) {
  if (kind == 1) return clamp(28.0 * m / 800.0, 22.0, 40.0);
  if (kind == 2) return clamp(18.0 * m / 390.0, 12.0, 32.0);
  if (kind == 3) return clamp(14.0 * m / 600.0, 10.0, 24.0);
  if (kind == 4) return clamp(54.0 * m / 800.0, 42.0, 72.0);
  if (kind == 5) return clamp(50.0 * m / 800.0, 38.0, 68.0);
  return 0.0;
}

// top, right, bottom, left
vec4 frame_insets(int kind) {
  float b = frame_bar(kind, min(u.video_rect.z, u.video_rect.w));
  if (kind == 1 || kind >= 4) return vec4(b, 1.0, 1.0, 1.0);
  if (kind == 2 || kind == 3) return vec4(b);
  return vec4(0.0);
}

struct Box {
  vec2 origin;
  vec2 size;
  float radius;
};

Box chrome_box(bool joined) {
  Box b;
  if (joined) {
    vec4 r = union_rect();
    b.origin = r.xy;
    b.size = r.zw;
    b.radius = union_radius(r);
    return b;
  }
  int kind = frame_kind();
  vec4 i = frame_insets(kind);
  vec4 r = u.video_rect;
  b.origin = r.xy - vec2(i.w, i.x);
  b.size = r.zw + vec2(i.w + i.y, i.x + i.z);
  float s = clamp(u.extra.x, 0.0, 0.5 * min(r.z, r.w));
  if (kind == 0) b.radius = s;
  else if (kind == 1) b.radius = max(s, i.x * 0.35);
  else if (kind == 2) b.radius = max(s, i.y * 2.1);
  else if (kind == 3) b.radius = max(s, i.y * 1.35);
  else b.radius = max(s, 8.0);
  return b;
}

float box_distance(Box b, vec2 p) {
  vec2 h = 0.5 * b.size;
  return sd_round_box(p - (b.origin + h), h, b.radius);
}

vec4 dots(vec4 col, vec2 first, float radius, float spacing, vec3 c0, vec3 c1, vec3 c2, vec2 p,
          float weight) {
  for (int i = 0; i < 3; ++i) {
    vec3 c = i == 0 ? c0 : (i == 1 ? c1 : c2);
    vec2 centre = first + vec2(float(i) * spacing * radius, 0.0);
    col = mix(col, vec4(c, 1.0), cover(sd_circle(p - centre, radius), 1.0) * weight);
  }
  return col;
}

vec4 draw_device_chrome(vec4 col, vec2 p, bool joined) {
  int kind = frame_kind();
  if (kind == 0 || joined) return col;
  Box b = chrome_box(false);
  float od = box_distance(b, p);
  float outer = cover(od, 1.2);
  if (outer < 0.001) return col;
  vec4 r = u.video_rect;
  vec2 rh = 0.5 * r.zw;
  float s = clamp(u.extra.x, 0.0, min(rh.x, rh.y));
  float in_screen = cover(sd_round_box(p - (r.xy + rh), rh, s), 1.2);
  float bezel = sat(outer * (1.0 - in_screen));
  vec3 frame = kind == 1 ? vec3(0.890, 0.890, 0.910)
             : kind == 2 ? vec3(0.078, 0.078, 0.082)
             : kind == 3 ? vec3(0.110, 0.110, 0.118)
             : kind == 4 ? vec3(0.871, 0.878, 0.890)
                         : vec3(0.949, 0.949, 0.969);
  col = mix(col, vec4(frame, 1.0), bezel);
  float rim = cover(abs(od) - 0.7, 1.0) * bezel;
  col = mix(col, vec4(1.0), 0.16 * rim);
  vec4 ins = frame_insets(kind);
  float bar = ins.x;
  float m = min(r.z, r.w);
  vec3 red = vec3(1.00, 0.37, 0.34), amber = vec3(1.00, 0.74, 0.18), green = vec3(0.16, 0.78, 0.25);
  if (kind == 1) {
    col = dots(col, b.origin + vec2(0.42, 0.50) * bar, 0.14 * bar, 2.7, red, amber, green, p, outer);
  } else if (kind == 2) {
    float iw = min(0.30 * r.z, 126.0 * m / 390.0);
    float ih = min(0.62 * bar, 34.0 * m / 390.0);
    vec2 centre = vec2(r.x + rh.x, r.y + 0.62 * ih);
    float pill = cover(sd_round_box(p - centre, vec2(0.5 * iw, 0.5 * ih), 0.5 * ih), 1.0);
    col = mix(col, vec4(0.0, 0.0, 0.0, 1.0), pill);
  } else if (kind == 3) {
    vec2 centre = vec2(r.x + rh.x, b.origin.y + 0.5 * bar);
    float dot_ = cover(sd_circle(p - centre, max(0.14 * bar, 2.2)), 1.0);
    col = mix(col, vec4(0.02, 0.02, 0.03, 1.0), dot_);
  } else if (kind == 4) {
    col = dots(col, b.origin + vec2(0.36, 0.28) * bar, max(0.065 * bar, 3.0), 2.8,
               vec3(0.92, 0.26, 0.21), vec3(0.98, 0.75, 0.18), vec3(0.20, 0.73, 0.35), p, outer);
    vec2 half_field = vec2(0.42 * r.z, 0.16 * bar);
    vec2 centre = vec2(b.origin.x + 0.5 * b.size.x, b.origin.y + 0.68 * bar);
    float field = cover(sd_round_box(p - centre, half_field, half_field.y), 1.0);
    col = mix(col, vec4(1.0), field * bezel);
  } else {
    col = dots(col, b.origin + vec2(0.42, 0.32) * bar, 0.12 * bar, 2.7, red, amber, green, p, outer);
    vec2 half_field = vec2(0.38 * r.z, 0.18 * bar);
    vec2 centre = vec2(b.origin.x + 0.5 * b.size.x, b.origin.y + 0.70 * bar);
    float field = cover(sd_round_box(p - centre, half_field, half_field.y), 1.0);
    col = mix(col, vec4(1.0), field * bezel);
  }
  return col;
}

// --- screen contents -----------------------------------------------------

vec2 crop_centre() { return u.crop_uv.xy + 0.5 * u.crop_uv.zw; }

vec4 sample_video(vec2 p) {
  vec2 local = (p - u.video_rect.xy) / max(u.video_rect.zw, vec2(1.0));
  bool loupe = loupe_on();
  vec2 uv = loupe ? local : u.crop_uv.xy + local * u.crop_uv.zw;
  int flags = MAY(L_MOTION_BLUR) ? int(u.motion_extra.y + 0.5) : 0;
  bool screen_blur = (flags & 2) != 0;
  bool zoom_blur = (flags & 4) != 0;
  float magnitude = length(u.motion.zw) + abs(u.motion_extra.x);
  vec4 still = fetch(tex_screen, clamp(uv, 0.0, 1.0));
  if (loupe || (!screen_blur && !zoom_blur)) return still;
  // Chosen, not branched on: the software renderer treats the test as a
  // per-pixel branch (see fs_main).
  bool sharp = magnitude < 0.00015;
  vec4 sum = fetch(tex_screen, uv);
  vec2 cc = crop_centre();
  for (int i = 1; i <= 4; ++i) {
    float t = float(i) / 4.0;
    vec2 q = uv;
    if (screen_blur) q -= u.motion.zw * t * 0.65;
    if (zoom_blur) q = cc + (q - cc) * (1.0 + u.motion_extra.x * t * 0.35);
    sum += fetch(tex_screen, clamp(q, 0.0, 1.0));
  }
  return sharp ? still : sum / 5.0;
}

vec4 draw_glass_loupe(vec4 col, vec2 p) {
  float zoom = 1.0 / max(max(u.crop_uv.z, u.crop_uv.w), 0.05);
  float amount = sat((zoom - 1.0) / 0.75);
  if (amount < 0.02) return col;
  vec4 r = u.video_rect;
  vec2 cc = crop_centre();
  vec2 centre = r.xy + cc * r.zw;
  float radius = min(r.z, r.w) * (0.17 + 0.11 * amount);
  vec2 d = p - centre;
  float dist = length(d);
  float under = cover(dist - 1.04 * radius, 0.28 * radius) * (1.0 - cover(dist - radius, 1.6));
  col = mix(col, vec4(0.0, 0.0, 0.0, 1.0), sat(under * 0.28 * amount));
  float inside = cover(dist - radius, 1.6);
  if (inside > 0.001) {
    vec2 n = d / max(radius, 1.0);
    vec2 warped = n * (1.0 + 0.06 * dot(n, n));
    vec4 s = fetch(tex_screen, clamp(cc + warped * u.crop_uv.zw * 0.5, 0.0, 1.0));
    s.rgb = mix(s.rgb, s.rgb * vec3(0.97, 0.99, 1.03), 0.18);
    col = mix(col, s, sat(inside * amount));
  }
  float rim = cover(abs(dist - radius) - 1.1, 2.2) * amount;
  col = mix(col, vec4(0.82, 0.90, 1.0, 1.0), sat(rim * 0.55));
  float bevel = cover(abs(dist - (radius - 3.2)) - 0.7, 1.4) * amount;
  col = mix(col, vec4(0.12, 0.14, 0.18, 1.0), sat(bevel * 0.22));
  vec2 spot = centre + vec2(-0.38, -0.42) * radius;
  float band = cover(length(p - spot) - 0.20 * radius, 0.16 * radius);
  float on_glass = cover(dist - 0.82 * radius, 0.18 * radius);
  col = mix(col, vec4(1.0), sat(band * on_glass * amount * 0.38));
  return col;
}

// --- annotation overlays -------------------------------------------------

float dash_pattern(float pat, float a, float b, float c, float d, float e, float f) {
  // alternating on/off lengths: a on, b off, c on, d off, e on, f off
  if (pat < a) return 1.0;
  if (pat < a + b) return 0.0;
  if (pat < a + b + c) return 1.0;
  if (pat < a + b + c + d) return 0.0;
  if (pat < a + b + c + d + e) return 1.0;
  return 0.0;
}

float dash_mask(float along, float stroke, float style) {
  if (style < 0.5) return 1.0;
  int s = int(style + 0.5);
  float dash = 0.0, gap = 0.0;
  if (s == 1) {
    dash = max(2.4 * stroke, 8.0);
    gap = 0.65 * dash;
  } else if (s == 2) {
    float period = max(1.6 * stroke, 5.0);
    return mod(along + 10000.0, period) < max(0.55 * stroke, 1.6) ? 1.0 : 0.0;
  } else if (s == 4) {
    dash = max(5.5 * stroke, 18.0);
    gap = max(1.8 * stroke, 6.0);
  } else if (s == 5) {
    dash = max(1.2 * stroke, 4.0);
    gap = max(0.9 * stroke, 3.0);
  } else {
    dash = max(3.2 * stroke, 10.0);
    float dot_ = max(0.7 * stroke, 2.0);
    gap = max(1.1 * stroke, 4.0);
    if (s == 3) {
      return dash_pattern(mod(along + 10000.0, dash + 2.0 * gap + dot_), dash, gap, dot_, gap, 0.0, 0.0);
    }
    return dash_pattern(mod(along + 10000.0, dash + 3.0 * gap + 2.0 * dot_), dash, gap, dot_, gap, dot_, gap);
  }
  return mod(along + 10000.0, dash + gap) < dash ? 1.0 : 0.0;
}

float rounded_box_along(vec2 p, vec2 b, float r) {
  r = clamp(r, 0.0, min(b.x, b.y));
  vec2 inner = max(b - r, vec2(0.0));
  float sx = 2.0 * inner.x;
  float sy = 2.0 * inner.y;
  float arc = 1.57079637 * r;
  if (abs(p.x) > inner.x && abs(p.y) > inner.y) {
    vec2 corner = vec2(sign(p.x), sign(p.y)) * inner;
    vec2 q = p - corner;
    // angle measured clockwise (y down) from the direction the path arrives in
    if (p.x > 0.0 && p.y < 0.0) return sx + clamp(atan(q.x, -q.y), 0.0, 1.5707964) * r;
    if (p.x > 0.0) return sx + arc + sy + clamp(atan(q.y, q.x), 0.0, 1.5707964) * r;
    if (p.y > 0.0) return 2.0 * sx + 2.0 * arc + sy + clamp(atan(-q.x, q.y), 0.0, 1.5707964) * r;
    return 2.0 * sx + 3.0 * arc + 2.0 * sy + clamp(atan(-q.y, -q.x), 0.0, 1.5707964) * r;
  }
  if (abs(p.y) * inner.x >= abs(p.x) * inner.y) {
    if (p.y < 0.0) return clamp(p.x + inner.x, 0.0, sx);
    return sx + arc + sy + arc + clamp(inner.x - p.x, 0.0, sx);
  }
  if (p.x > 0.0) return sx + arc + clamp(p.y + inner.y, 0.0, sy);
  return sx + arc + sy + arc + sx + arc + clamp(inner.y - p.y, 0.0, sy);
}

float sd_segment(vec2 p, vec2 a, vec2 b) {
  vec2 pa = p - a;
  vec2 ba = b - a;
  float h = clamp(dot(pa, ba) / max(dot(ba, ba), 0.0001), 0.0, 1.0);
  return length(pa - ba * h);
}

float sd_triangle(vec2 p, vec2 p0, vec2 p1, vec2 p2) {
  vec2 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
  vec2 v0 = p - p0, v1 = p - p1, v2 = p - p2;
  vec2 q0 = v0 - e0 * clamp(dot(v0, e0) / max(dot(e0, e0), 1e-6), 0.0, 1.0);
  vec2 q1 = v1 - e1 * clamp(dot(v1, e1) / max(dot(e1, e1), 1e-6), 0.0, 1.0);
  vec2 q2 = v2 - e2 * clamp(dot(v2, e2) / max(dot(e2, e2), 1e-6), 0.0, 1.0);
  float s = sign(e0.x * e2.y - e0.y * e2.x);
  vec2 d = min(min(vec2(dot(q0, q0), s * cross2(v0, e0)), vec2(dot(q1, q1), s * cross2(v1, e1))),
               vec2(dot(q2, q2), s * cross2(v2, e2)));
  return -sqrt(d.x) * sign(d.y);
}

float line_coverage(Overlay o, vec2 p, vec2 origin) {
  vec2 a = origin + o.geo.xy;
  vec2 b = origin + o.geo.zw;
  float len = max(length(b - a), 1.0);
  vec2 dir = length(b - a) > 0.0 ? normalize(b - a) : vec2(1.0, 0.0);
  vec2 n = vec2(-dir.y, dir.x);
  float stroke = max(o.look.w, 2.0);
  float head = max(2.4 * stroke, 10.0);
  int kind = o.p0;
  if (kind == 7) {
    float tail = max(0.10 * stroke, 0.6);
    float neck = max(0.58 * stroke, tail + 0.5);
    float wing = max(2.55 * stroke, 2.2 * neck);
    float head_len = clamp(max(3.4 * stroke, 11.0), 0.18 * len, 0.45 * len);
    vec2 nk = b - dir * head_len;
    float shaft = min(sd_triangle(p, a + n * tail, a - n * tail, nk - n * neck),
                      sd_triangle(p, a + n * tail, nk - n * neck, nk + n * neck));
    float tip = sd_triangle(p, b, nk + n * wing, nk - n * wing);
    return cover(min(shaft, tip), 1.0);
  }
  float along = clamp(dot(p - a, dir), 0.0, len);
  float c = cover(sd_segment(p, a, b) - 0.5 * stroke, 1.2);
  if (o.color.w > 0.5) c *= dash_mask(along, stroke, o.color.w);
  vec2 e1 = b - dir * head - n * 0.55 * head;
  vec2 e2 = b - dir * head + n * 0.55 * head;
  if (kind == 1) {
    float chevron = min(sd_segment(p, b, e1), sd_segment(p, b, e2)) - 0.5 * stroke;
    c = max(c, cover(chevron, 1.2));
  } else if (kind == 2 || kind == 3) {
    c = max(c, cover(sd_triangle(p, b, e1, e2), 1.0));
    if (kind == 3) {
      vec2 s1 = a + dir * head - n * 0.55 * head;
      vec2 s2 = a + dir * head + n * 0.55 * head;
      c = max(c, cover(sd_triangle(p, a, s1, s2), 1.0));
    }
  } else if (kind == 4) {
    vec2 l1 = b - dir * 1.35 * head - n * 0.38 * head;
    vec2 l2 = b - dir * 1.35 * head + n * 0.38 * head;
    float chevron = min(sd_segment(p, b, l1), sd_segment(p, b, l2)) - 0.45 * stroke;
    c = max(c, cover(chevron, 1.2));
  } else if (kind == 5) {
    vec2 q = abs(p - b);
    c = max(c, cover(q.x + q.y - 0.42 * head, 1.0));
  } else if (kind == 6) {
    c = max(c, cover(sd_circle(p - b, 0.28 * head), 1.0));
  }
  return c;
}

vec4 apply_overlays(vec4 col, vec2 p) {
  vec2 origin = u.video_rect.xy;
  int count = MAY(L_OVERLAYS) ? min(u.overlay_count, 8) : 0;
  for (int i = 0; i < count; ++i) {
    Overlay o = u.overlays[i];
    vec4 tint = vec4(o.color.rgb, 1.0);
    if (o.mode == 3) {
      col = mix(col, tint, sat(line_coverage(o, p, origin) * o.look.x));
      continue;
    }
    vec2 centre = origin + o.geo.xy;
    vec2 h = 0.5 * o.geo.zw;
    float m = min(h.x, h.y);
    vec2 q = p - centre;
    float radius = o.shape == 0 ? m : (o.shape == 1 ? m * clamp(o.look.z, 0.0, 0.5) : 0.0);
    float d = o.shape == 0 ? sd_circle(q, m) : sd_round_box(q, h, radius);
    float inside = cover(d, 1.0 + o.look.y * m);
    if (o.mode == 0) {
      col = mix(col, tint, inside * o.look.x);
    } else if (o.mode == 1) {
      col.rgb *= 1.0 - o.look.x * (1.0 - inside);
    } else if (o.mode == 2) {
      float stroke = max(o.look.w, 1.5);
      float ring = cover(abs(d) - 0.5 * stroke, 1.2);
      if (o.color.w > 0.5) {
        float along = o.shape == 0 ? atan(q.y, q.x) * max(h.x + h.y, 1.0)
                                   : rounded_box_along(q, h, radius);
        ring *= dash_mask(along, stroke, o.color.w);
      }
      col = mix(col, tint, ring * o.look.x);
    } else if (o.mode == 4) {
      // Blocks on the card's grid; the edge is the shape's own, feather 1.
      float bs = max(o.look.y, 6.0);
      vec2 cell = (floor((p - origin) / bs) + 0.5) * bs + origin;
      float edge = cover(d, 1.0);
      col = mix(col, sample_video(cell), edge * o.look.x);
    } else if (o.mode == 5) {
      float radius_px = max(o.look.w, 4.0);
      vec4 sum = vec4(0.0);
      for (int y = -2; y <= 2; ++y) {
        for (int x = -2; x <= 2; ++x) {
          sum += sample_video(p + vec2(float(x), float(y)) * 0.45 * radius_px);
        }
      }
      col = mix(col, sum / 25.0, inside * o.look.x);
    } else if (o.mode == 6) {
      float a = sat(inside * o.look.x);
      vec3 stained = col.rgb * mix(vec3(1.0), tint.rgb, 0.62) + 0.14 * tint.rgb;
      col.rgb = mix(col.rgb, stained, a);
    } else if (o.mode == 7) {
      // The lens: the screen about its centre, enlarged; its ring over it.
      float z = clamp(float(o.p0) / 1000.0, 1.5, 8.0);
      col = mix(col, sample_video(centre + q / z), cover(d, 1.0));
      if (o.p1 == 1) col = mix(col, tint, cover(abs(d) - 0.5 * max(o.look.w, 1.0), 1.0) * o.look.x);
    } else if (o.mode == 8 && o.p1 == 1) {
      // A mark: its box reads its own rows of the marks picture, pixel for pixel.
      vec2 local = q + h;
      if (all(greaterThanEqual(local, vec2(0.0))) && all(lessThan(local, o.geo.zw))) {
        vec4 s = fetch(tex_marks, (local + vec2(0.0, float(o.p0))) / max(vec2(textureSize(tex_marks, 0)), vec2(1.0)));
        col = col * (1.0 - s.a) + s;
      }
    }
  }
  return col;
}

// --- click and cursor ----------------------------------------------------

// Pixels of this frame per pixel of the produced video.
float frame_scale() { return u.pixel_scale == 0 ? 1.0 : intBitsToFloat(u.pixel_scale); }

vec4 draw_click(vec4 col, vec2 p) {
  if (!MAY(L_CLICK) || u.extra.w <= 0.001) return col;
  vec2 centre = source_to_pixel(u.cursor.zw);
  float t = sat(u.extra.w);
  float k = frame_scale();
  float radius = (12.0 + 46.0 * t) * k;
  float a = (1.0 - t) * cover(abs(length(p - centre) - radius) - 2.0 * k, 2.5 * k);
  return mix(col, vec4(1.0), sat(0.7 * a));
}

float cursor_mask(vec2 p, float s) {
  int kind = u.cursor_kind;
  if (kind == 1) return cover(sd_circle(p, 0.28 * s), 1.2);
  if (kind == 2) {
    float h = sd_round_box(p, vec2(0.45 * s, 0.08 * s), 0.0);
    float v = sd_round_box(p, vec2(0.08 * s, 0.45 * s), 0.0);
    return max(cover(h, 0.8), cover(v, 0.8));
  }
  if (kind == 3) return cover(abs(sd_circle(p, 0.42 * s)), 2.2);
  if (kind == 4) {
    float stem = sd_round_box(p, vec2(0.07 * s, 0.38 * s), 0.0);
    float top = sd_round_box(p - vec2(0.0, -0.38 * s), vec2(0.22 * s, 0.07 * s), 0.0);
    float bottom = sd_round_box(p - vec2(0.0, 0.38 * s), vec2(0.22 * s, 0.07 * s), 0.0);
    return cover(min(stem, min(top, bottom)), 0.8);
  }
  if (kind == 5) {
    vec2 q = p + vec2(0.08 * s, 0.12 * s);
    float palm = sd_round_box(q - vec2(0.04 * s, 0.10 * s), vec2(0.20 * s, 0.28 * s), 4.0);
    float finger = sd_round_box(q - vec2(-0.02 * s, -0.28 * s), vec2(0.08 * s, 0.22 * s), 2.0);
    return cover(min(palm, finger), 1.0);
  }
  if (kind == 6) return cover(sd_circle(p - vec2(0.0, 0.04 * s), 0.32 * s), 1.2);
  if (kind == 7) return cover(sd_round_box(p - vec2(0.0, 0.04 * s), vec2(0.28 * s, 0.24 * s), 6.0), 1.2);
  // The pointer: its tip, the top-left corner of its body, at the position.
  vec2 q = p - vec2(0.18 * s, 0.27 * s);
  float body = sd_round_box(q - vec2(0.0, 0.15 * s), vec2(0.18 * s, 0.42 * s), 2.0);
  return cover(min(body, sd_circle(q, 0.16 * s)), 1.0);
}

vec4 draw_cursor(vec4 col, vec2 p) {
  if (!MAY(L_CURSOR) || u.has_cursor == 0) return col;
  vec2 pos = source_to_pixel(u.cursor.xy);
  float s = max(u.extra.z, 8.0);
  int flags = int(u.motion_extra.y + 0.5);
  if (MAY(L_CURSOR_TRAIL) && (flags & 1) != 0) {
    vec2 move = pos - source_to_pixel(u.motion.xy);
    if (length(move) > 1.5) {
      for (int i = 4; i >= 1; --i) {
        float t = float(i) / 5.0;
        float a = cursor_mask(p - (pos - move * t), s) * (1.0 - t) * 0.45;
        col = mix(col, u.cursor_color, a);
      }
    }
  }
  return mix(col, u.cursor_color, cursor_mask(p - pos, s));
}

// --- camera picture and keystroke HUD ------------------------------------

vec4 draw_pip(vec4 col, vec2 p, bool joined) {
  if (!MAY(L_CAMERA) || u.has_camera == 0) return col;
  vec2 local = p - u.pip_rect.xy;
  vec2 size = u.pip_rect.zw;
  vec2 uv = local / max(size, vec2(1.0));
  vec2 ts = max(vec2(textureSize(tex_camera, 0)), vec2(1.0));
  float ca = ts.x / ts.y;
  float pa = max(size.x, 1.0) / max(size.y, 1.0);
  if (ca > pa) uv.x = 0.5 + (uv.x - 0.5) * pa / ca;
  else uv.y = 0.5 + (uv.y - 0.5) * ca / pa;
  if (u.pip_mirror != 0) uv.x = 1.0 - uv.x;
  vec4 cam = fetch(tex_camera, uv);
  // Without L_PIP_OUTSIDE every pixel drawn lies inside an opaque, unkeyed
  // camera picture, clear of its edge and border: the picture is all there is.
  if (!MAY(L_PIP_OUTSIDE)) return cam;
  vec2 h = 0.5 * size;
  float r = joined ? 0.0 : clamp(intBitsToFloat(u.tail1), 0.0, min(h.x, h.y));
  float d = sd_round_box(local - h, h, r);
  float shadow = sat(intBitsToFloat(u.tail2));
  if (MAY(L_PIP_SHADOW) && !joined && shadow > 0.02) {
    float off = sd_round_box(local - h - vec2(0.0, 4.0 + 10.0 * shadow), h, r);
    float sh = cover(off, 6.0 + 28.0 * shadow) * (0.16 + 0.42 * shadow) * (1.0 - cover(d, 1.2));
    col = mix(col, vec4(0.0, 0.0, 0.0, 1.0), sat(sh));
  }
  float inside = cover(d, 1.2) * combined_card_cover(p, joined);
  // Off the bubble every weight below is 0 (mix with 0 keeps the colour
  // exactly) instead of a per-pixel return, which the software renderer pays
  // for in every pixel.
  float on = inside < 0.001 ? 0.0 : 1.0;
  float keyed = 1.0;
  if (MAY(L_KEY) && u.pad0.x > 0.001) {
    vec3 key = 0.25 * (fetch(tex_camera, vec2(0.04, 0.04)).rgb + fetch(tex_camera, vec2(0.96, 0.04)).rgb +
                       fetch(tex_camera, vec2(0.04, 0.96)).rgb + fetch(tex_camera, vec2(0.96, 0.96)).rgb);
    keyed = smoothstep(u.pad0.x, u.pad0.x + 0.22, distance(cam.rgb, key));
  }
  col = mix(col, cam, on * inside * keyed * cam.a);
  if (MAY(L_PIP_BORDER) && u.pip_border.a > 0.01 && !joined) {
    float w = max(u.motion_extra.z, 0.5);
    float border = cover(abs(d) - 0.5 * w, 1.2) * (1.0 - cover(d - 0.5 * w, 1.0)) * keyed;
    float hi = cover(abs(d + 0.35 * w) - 0.8, 1.0) * inside * keyed;
    if (u.motion_extra.w > 0.5) {
      vec2 c = local - h;
      float along = u.pip_round != 0 ? atan(c.y, c.x) * max(r, 1.0) : rounded_box_along(c, h, r);
      float mask = dash_mask(along, w, u.motion_extra.w);
      border *= mask;
      hi *= mask;
    }
    col = mix(col, u.pip_border, on * sat(border));
    col = mix(col, vec4(1.0), on * sat(0.14 * hi));
  }
  return col;
}

vec4 draw_keystroke(vec4 col, vec2 p) {
  if (!MAY(L_KEYSTROKE) || u.has_keystroke != 1 || u.keystroke_rect.z < 2.0 || u.keystroke_rect.w < 2.0) return col;
  vec2 local = (p - u.keystroke_rect.xy) / u.keystroke_rect.zw;
  if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0)))) return col;
  vec4 s = fetch(tex_ks, local);
  col.rgb = mix(col.rgb, s.rgb, s.a);
  return col;
}

vec4 fs_main() {
  vec2 pixel = gl_FragCoord.xy;
  vec2 uvn = pixel / max(u.out_size, vec2(1.0));
  vec4 col = u.bg0;
  bool joined = split_joined();
  Card card;
  card.uv = vec2(0.0);
  card.px = pixel;
  card.inside = 1.0;
  float coverage = 1.0;
  // Without L_OUTSIDE every pixel drawn lies inside a card showing an opaque
  // screen, which hides the background, the shadow and the device frame:
  // none of them is worked out.
  if (MAY(L_OUTSIDE)) {
    // A background the frame's size is read pixel for pixel, unfiltered
    // (the same values, for less work).
    if (MAY(L_BG_TEXTURE) && u.bg_fill == 2) {
      col = MAY(L_BG_RESAMPLED) ? fetch(tex_bg, uvn) : texelFetch(tex_bg, ivec2(pixel), 0).bgra;
    }
    else if (MAY(L_BG_GRADIENT) && u.bg_fill == 1) col = mix(u.bg0, u.bg1, uvn.y);

    card = map_card(pixel, joined);
    Box chrome = chrome_box(joined);
    float in_chrome = cover(box_distance(chrome, card.px), 1.2);

    if (MAY(L_SHADOW) && u.extra.y > 0.02) {
      float k = (u.extra.z > 1.01 && u.extra.z < 8.0) ? u.extra.z : 1.0;
      vec2 offset = vec2(0.0, (6.0 + 16.0 * u.extra.y) * k);
      if (plane_on()) {
        offset.x += u.cinematic.x * 18.0;
        offset.y += 4.0 + abs(u.cinematic.y) * 12.0;
      }
      Card shifted = map_card(pixel - offset, joined);
      float sh = cover(box_distance(chrome, shifted.px), (8.0 + 36.0 * u.extra.y) * k) *
                 (0.18 + 0.45 * u.extra.y);
      float sa = sat(sh * (1.0 - in_chrome));
      col.rgb = mix(col.rgb, vec3(0.0), sa);
      col.a = col.a + sa * (1.0 - col.a);
    }

    col = draw_device_chrome(col, card.px, joined);
    coverage = card.inside * combined_card_cover(card.px, joined);
  } else if (plane_on()) {
    // Inside a tilted card's opaque interior the pixel still finds its point on the card.
    card = map_card(pixel, joined);
  }

  bool on_card = MAY(L_VIDEO) && u.has_video != 0 && coverage > 0.001;
  // The screen is sampled outside any branch and weighted 0 off the card (the
  // same picture), and the branch below is compiled only for layers that need
  // it: the software renderer pays for a per-pixel branch in every pixel, many
  // times over for the texture reads under it.
  if (MAY(L_VIDEO)) {
    vec4 s = sample_video(card.px);
    // Inside the card's opaque interior the screen is all there is.
    col = MAY(L_OUTSIDE) ? mix(col, s, on_card ? coverage * sat(s.a) : 0.0) : s;
  }
  if (MAY(L_LOUPE | L_OVERLAYS | L_CLICK | L_CURSOR) && on_card) {
    if (loupe_on()) col = draw_glass_loupe(col, card.px);
    col = apply_overlays(col, card.px);
    col = draw_click(col, pixel);
    col = draw_cursor(col, pixel);
  }

  col = draw_pip(col, pixel, joined);
  col = draw_keystroke(col, pixel);
  return col;
}

void main() { frag_color = fs_main().bgra; }

#endif  // PIVRA_FS_MAIN

#ifdef PIVRA_FS_MIX

layout(std140) uniform MixUniforms {
  int mode;
  float progress;
  vec2 out_size;
} m;

uniform sampler2D tex_a;  // unit 0
uniform sampler2D tex_b;  // unit 1

// Shifted and scaled samples show opaque black outside the frame.
vec4 fetch_inside(sampler2D s, vec2 uv) {
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return vec4(0.0, 0.0, 0.0, 1.0);
  return fetch(s, uv);
}

vec4 mix_blur(sampler2D s, vec2 uv, float r) {
  if (r < 0.35) return fetch(s, uv);
  vec2 d = r / max(m.out_size, vec2(1.0));
  vec4 sum = 0.25 * fetch(s, uv);
  sum += 0.125 * (fetch(s, uv + vec2(d.x, 0.0)) + fetch(s, uv - vec2(d.x, 0.0)) +
                  fetch(s, uv + vec2(0.0, d.y)) + fetch(s, uv - vec2(0.0, d.y)));
  sum += 0.0625 * (fetch(s, uv + d) + fetch(s, uv - d) + fetch(s, uv + vec2(d.x, -d.y)) +
                   fetch(s, uv + vec2(-d.x, d.y)));
  return sum;
}

vec4 fs_mix() {
  vec2 uv = gl_FragCoord.xy / max(m.out_size, vec2(1.0));
  float p = sat(m.progress);
  const vec4 black = vec4(0.0, 0.0, 0.0, 1.0);
  int mode = m.mode;
  if (mode == 1 || mode == 2) {
    vec4 flat_ = mode == 1 ? black : vec4(1.0);
    return p < 0.5 ? mix(fetch(tex_a, uv), flat_, 2.0 * p) : mix(flat_, fetch(tex_b, uv), 2.0 * p - 1.0);
  }
  if (mode == 3) {
    return uv.x < 1.0 - p ? fetch(tex_a, uv + vec2(p, 0.0)) : fetch(tex_b, uv - vec2(1.0 - p, 0.0));
  }
  if (mode == 4) {
    return uv.x < p ? fetch(tex_b, uv + vec2(1.0 - p, 0.0)) : fetch(tex_a, uv - vec2(p, 0.0));
  }
  if (mode == 5) return mix(black, fetch(tex_b, uv), p);
  if (mode == 6) return mix(fetch(tex_a, uv), black, p);
  if (mode >= 7 && mode <= 10) {
    float off = 0.04 * (1.0 - p);
    float aoff = 0.02 * p;
    vec2 bd = mode == 7 ? vec2(0.0, -off) : mode == 8 ? vec2(0.0, off) : mode == 9 ? vec2(off, 0.0) : vec2(-off, 0.0);
    vec2 ad = mode == 7 ? vec2(0.0, aoff) : mode == 8 ? vec2(0.0, -aoff) : mode == 9 ? vec2(-aoff, 0.0) : vec2(aoff, 0.0);
    return mix(fetch_inside(tex_a, uv + ad), fetch_inside(tex_b, uv + bd), p);
  }
  if (mode == 11) {
    float sa = mix(1.0, 1.04, p);
    float sb = mix(0.95, 1.0, p);
    vec4 a = fetch_inside(tex_a, (uv - 0.5) / max(sa, 0.001) + 0.5);
    vec4 b = fetch_inside(tex_b, (uv - 0.5) / max(sb, 0.001) + 0.5);
    return mix(a, b, p);
  }
  if (mode == 12) return mix(mix_blur(tex_a, uv, 16.0 * p), mix_blur(tex_b, uv, 16.0 * (1.0 - p)), p);
  return mix(fetch(tex_a, uv), fetch(tex_b, uv), p);
}

void main() { frag_color = fs_mix().bgra; }

#endif  // PIVRA_FS_MIX
#endif  // PIVRA_VERTEX
