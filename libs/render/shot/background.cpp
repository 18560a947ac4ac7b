#include "render/shot/background.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/rename_no_replace.h"
#include "base/unique_fd.h"
#include "media/export/pixels.h"
#include "media/still_image.h"
#include "model/project/edit_decision.h"
#include "model/screenshot/library.h"
#include "model/screenshot/naming.h"
#include "render/background_bake.h"
#include "render/layout.h"
#include "render/scene.h"
#include "render/shot/effects_3d.h"
#include "render/shot/watermark.h"
#include "render/still_render.h"

namespace pivra::shot_background {

namespace {

using project::BackgroundFill;
using transform3d::Transform3dPose;

constexpr std::uint32_t kMaxCanvasWidth = 16384;
constexpr std::uint32_t kMaxCanvasHeight = 32768;
constexpr std::uint32_t kGradientBakeSide = 1280;
constexpr std::uint64_t kCachedBakeLimit = 67'108'864;
// Corners and card radii are given for a 1600-px picture and grow with it.
constexpr float kChromeSide = 1600;

Transform3dPose pose_of(const CardParams& c) { return {c.yaw, c.pitch, c.perspective, c.offset_x, c.offset_y, c.scale}; }

float chrome_scale(std::uint32_t w, std::uint32_t h) { return std::max(float(std::max(w, h)) / kChromeSide, 1.0f); }

// A side with its padding, in the padding's own (float) precision: a 0.1
// padding around 800 pixels gives 1000, not 1001.
std::uint64_t padded(std::uint32_t side, double p) {
  return std::uint64_t(std::ceil(float(side) / (1.0f - 2.0f * float(p))));
}

// Step 4 of the composition: the canvas around a w × h card.
std::pair<std::uint32_t, std::uint32_t> canvas_for(std::uint32_t w, std::uint32_t h, float padding,
                                                   std::optional<OutSize> out_size) {
  const double p = std::clamp(double(padding), 0.0, 0.4);
  std::uint64_t cw = std::max<std::uint64_t>(padded(w, p), 2);
  std::uint64_t ch = std::max<std::uint64_t>(padded(h, p), 2);
  if (out_size && (out_size->first || out_size->second)) {
    std::uint64_t ow = out_size->first, oh = out_size->second;
    if (!ow) ow = oh * cw / std::max<std::uint64_t>(ch, 1);
    if (!oh) oh = ow * ch / std::max<std::uint64_t>(cw, 1);
    cw = ow;
    ch = oh;
  }
  return {std::uint32_t(std::clamp<std::uint64_t>(cw, 2, kMaxCanvasWidth)),
          std::uint32_t(std::clamp<std::uint64_t>(ch, 2, kMaxCanvasHeight))};
}

// ---- the bake cache: the last background picture, while its key and size hold

struct BakeCache {
  std::mutex mutex;
  std::string key;
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
};
BakeCache& bake_cache() {
  static BakeCache cache;
  return cache;
}

std::string bake_key(const BackgroundStyle& s) {
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", int(s.fill), int(s.wallpaper_pack), s.wallpaper_key.value_or(""),
                     s.wallpaper.value_or(""), int(s.image_fit), s.color, s.color2,
                     s.gradient_id ? int(*s.gradient_id) : -1, s.blur,
                     s.custom_gradient ? project::CustomGradient::bake_key(*s.custom_gradient) : "");
}

struct BakedBackground {
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
  std::uint32_t width = 0, height = 0;
};

std::optional<BakedBackground> background_picture(const BackgroundStyle& style, std::uint32_t cw, std::uint32_t ch) {
  if (style.fill != BackgroundFill::gradient && style.fill != BackgroundFill::wallpaper &&
      style.fill != BackgroundFill::image)
    return std::nullopt;
  std::uint32_t bw = cw, bh = ch;
  // A gradient is smooth: a smaller bake stretched over the canvas looks the same.
  if (style.fill == BackgroundFill::gradient && ch <= still_render::kTextureLimit &&
      (cw > kGradientBakeSide || ch > kGradientBakeSide)) {
    const double k = std::min({double(kGradientBakeSide) / cw, double(kGradientBakeSide) / ch, 1.0});
    bw = std::max<std::uint32_t>(std::uint32_t(std::lround(cw * k)), 2);
    bh = std::max<std::uint32_t>(std::uint32_t(std::lround(ch * k)), 2);
  }
  const std::string key = bake_key(style);
  BakeCache& cache = bake_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.rgba && cache.key == key && cache.width == bw && cache.height == bh)
      return BakedBackground{cache.rgba, bw, bh};
  }
  // Baked outside the lock: two threads may bake the same key; the later one stays.
  auto baked = bg_bake::bake_background_rgba(style, bw, bh);
  if (!baked) return std::nullopt;
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(baked->pixels));
  if (std::uint64_t(bw) * bh <= kCachedBakeLimit) {
    std::lock_guard lock(cache.mutex);
    cache.key = key;
    cache.width = bw;
    cache.height = bh;
    cache.rgba = shared;
  }
  return BakedBackground{std::move(shared), bw, bh};
}

layout::Rect rect_of(const scene::Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// The card's corners, projected: (u, v) over the corners TL, TR, BR, BL.
std::array<Vec2, 4> project_corners(const layout::Rect& r, const CardParams& card) {
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const float hw = std::max(r.w, 1.0f) / 2, hh = std::max(r.h, 1.0f) / 2;
  return layout::tilted_card_corners(cx, cy, hw, hh, card.yaw, card.pitch, std::clamp(card.perspective, 0.0f, 1.0f));
}

NormRect normalised(const layout::Rect& r, std::uint32_t cw, std::uint32_t ch) {
  return {r.x / float(cw), r.y / float(ch), r.w / float(cw), r.h / float(ch)};
}

}  // namespace

bool CardParams::trivial() const {
  constexpr float e = 0.001f;
  return perspective <= e && std::abs(yaw) <= e && std::abs(pitch) <= e && std::abs(offset_x) <= e &&
         std::abs(offset_y) <= e && std::abs(scale - 1) <= e;
}

CardParams card_params(const std::optional<Shot3d>& three_d) {
  if (!three_d) return {};
  const Shot3d& s = *three_d;
  CardParams c;
  c.yaw = std::clamp(s.yaw_deg, -50.0f, 50.0f) / 50 * 0.9f;
  c.pitch = std::clamp(s.pitch_deg, -35.0f, 35.0f) / 35 * 0.5f;
  const float t = std::clamp((200 - std::clamp(s.focal_mm, 16.0f, 200.0f)) / 184, 0.0f, 1.0f);
  c.perspective = std::clamp(0.7f * std::pow(t, 1.15f), 0.04f, 0.7f);
  c.offset_x = std::clamp(s.offset_x, -0.35f, 0.35f);
  c.offset_y = std::clamp(s.offset_y, -0.35f, 0.35f);
  c.scale = std::clamp(0.88f + 0.4f * std::clamp(s.height, 0.0f, 1.0f), 0.55f, 1.35f);
  return c;
}

BackgroundStyle still_style(BackgroundStyle style) {
  style.aspect = project::CanvasAspect::original;
  style.aspect_label_key.reset();
  style.inset = 0;
  style.frame = project::DeviceFrame::none;
  return style;
}

BackgroundStyle stage_style_3d(const std::optional<BackgroundStyle>& style, const Shot3d& three_d) {
  BackgroundStyle s;
  if (style) {
    s = *style;
    s.shadow = three_d.shadow;
    s.padding = std::max(s.padding, 0.08f);
  } else {
    s.fill = BackgroundFill::transparent;
    s.color = "#1C1C1E";
    s.color2 = "#3A2A6A";
    s.radius = 12;
    s.canvas_radius = 0;
    s.shadow = three_d.shadow;
    s.padding = std::clamp(0.14f + 0.1f * three_d.height, 0.1f, 0.36f);
    s.blur = 0;
    s.align = project::BackgroundAlign::center;
    s.gradient_id.reset();
    s.custom_gradient.reset();
    s.wallpaper.reset();
    s.wallpaper_key.reset();
    s.wallpaper_random = false;
  }
  return layout::cinematic_stage(still_style(std::move(s)), pose_of(card_params(three_d)));
}

namespace {
// Where the content lies inside dark borders worth cutting: left, top, width, height.
struct TrimBox {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
};
std::optional<TrimBox> dark_border_box(std::span<const std::uint8_t> px, std::uint32_t w, std::uint32_t h) {
  if (w < 8 || h < 8 || px.size() < std::size_t(w) * h * 4) return std::nullopt;
  auto content = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
    return p[3] != 0 && (p[0] > 8 || p[1] > 8 || p[2] > 8);
  };
  auto column_has = [&](std::uint32_t x) {
    for (std::uint32_t y = 0; y < h; ++y)
      if (content(x, y)) return true;
    return false;
  };
  auto row_has = [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < w; ++x)
      if (content(x, y)) return true;
    return false;
  };
  std::uint32_t left = 0;
  while (left < w && !column_has(left)) ++left;
  if (left == w) return std::nullopt;  // nothing but border
  std::uint32_t right = w - 1;
  while (right > left && !column_has(right)) --right;
  std::uint32_t top = 0;
  while (top < h && !row_has(top)) ++top;
  std::uint32_t bottom = h - 1;
  while (bottom > top && !row_has(bottom)) --bottom;
  const std::uint32_t bw = right - left + 1, bh = bottom - top + 1;
  if ((bw == w && bh == h) || bw <= 7 || bh <= 7 || std::uint64_t(bw) * bh * 10 < std::uint64_t(w) * h)
    return std::nullopt;
  return TrimBox{left, top, bw, bh};
}
}  // namespace

std::optional<bgra::Image> trim_dark_borders(std::span<const std::uint8_t> px, std::uint32_t w, std::uint32_t h) {
  const auto box = dark_border_box(px, w, h);
  if (!box) return std::nullopt;
  bgra::Image out{std::vector<std::uint8_t>(std::size_t(box->width) * box->height * 4), box->width, box->height};
  for (std::uint32_t y = 0; y < box->height; ++y)
    std::copy_n(px.data() + (std::size_t(box->top + y) * w + box->left) * 4, std::size_t(box->width) * 4,
                out.pixels.data() + std::size_t(y) * box->width * 4);
  return out;
}

std::pair<std::uint32_t, std::uint32_t> trimmed_size(std::span<const std::uint8_t> px, std::uint32_t w,
                                                     std::uint32_t h) {
  if (const auto box = dark_border_box(px, w, h)) return {box->width, box->height};
  return {w, h};
}

std::pair<std::uint32_t, std::uint32_t> composed_canvas(std::uint32_t w, std::uint32_t h,
                                                        const std::optional<BackgroundStyle>& style,
                                                        std::optional<OutSize> out_size,
                                                        const std::optional<Shot3d>& three_d) {
  w = std::max(w, 1u);
  h = std::max(h, 1u);
  if (three_d) return canvas_for(w, h, stage_style_3d(style, *three_d).padding, out_size);
  if (!style) return {w, h};
  return canvas_for(w, h, still_style(*style).padding, out_size);
}

Placement place_shot(const BackgroundStyle& style, std::uint32_t w, std::uint32_t h, std::uint32_t cw, std::uint32_t ch,
                     const CardParams& card) {
  const std::uint32_t ow = std::max(cw, 1u), oh = std::max(ch, 1u);
  const layout::FrameLayout frame =
      layout::layout_frame(ow, oh, std::max(w, 1u), std::max(h, 1u), store::CaptureRect{}, still_style(style),
                           zoom::ZoomViewport{}, project::SourceCrop{});
  Placement out;
  if (card.trivial()) {
    out.rect = normalised(frame.card, ow, oh);
    return out;
  }
  const layout::Rect placed = layout::cinematic_place_card(frame.card, pose_of(card), float(ow), float(oh));
  out.rect = normalised(placed, ow, oh);
  out.has_quad = true;
  out.quad_px = project_corners(placed, card);
  return out;
}

void round_mask_corners(std::span<std::uint8_t> cells, std::uint32_t w, std::uint32_t h, float r) {
  if (w <= 1 || h <= 1 || std::max(r, 0.0f) < 0.5f) return;
  r = std::min(r, float(std::min(w, h)) / 2);
  const auto n = std::uint32_t(std::ceil(r));
  auto clear = [&](std::uint32_t x, std::uint32_t y) {
    if (x >= w || y >= h) return;
    const std::size_t at = (std::size_t(y) * w + x) * 4;
    if (at + 4 <= cells.size()) std::fill_n(cells.begin() + at, 4, 0);
  };
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) {
      const float di = r - float(i) - 0.5f, dj = r - float(j) - 0.5f;
      if (di * di + dj * dj <= r * r) continue;
      clear(j, i);
      clear(w - 1 - j, i);
      clear(j, h - 1 - i);
      clear(w - 1 - j, h - 1 - i);
    }
}

std::vector<std::uint8_t> blit_rounded_image(std::span<const std::uint8_t> canvas, std::uint32_t cw, std::uint32_t ch,
                                             std::span<const std::uint8_t> image, std::uint32_t iw, float radius,
                                             std::uint32_t ih, const NormRect& rect) {
  std::vector<std::uint8_t> out(canvas.begin(), canvas.end());
  if (!cw || !ch || !iw || !ih || out.size() < std::size_t(cw) * ch * 4 || image.size() < std::size_t(iw) * ih * 4)
    return out;
  const auto x0 = std::uint32_t(std::max<long>(std::lround(rect.x * cw), 0));
  const auto x1 = std::uint32_t(std::clamp<long>(std::lround((rect.x + rect.width) * cw), 0, long(cw)));
  const auto y0 = std::uint32_t(std::max<long>(std::lround(rect.y * ch), 0));
  const auto y1 = std::uint32_t(std::clamp<long>(std::lround((rect.y + rect.height) * ch), 0, long(ch)));
  if (x1 <= x0 || y1 <= y0) return out;
  const std::uint32_t bw = x1 - x0, bh = y1 - y0;
  const float hx = std::max(bw / 2.0f, 0.5f), hy = std::max(bh / 2.0f, 0.5f);
  const float r = std::min({radius, bw / 2.0f, bh / 2.0f});
  for (std::uint32_t i = 0; i < bh; ++i)
    for (std::uint32_t j = 0; j < bw; ++j) {
      const std::uint8_t* src = image.data() + (std::size_t(i) * ih / bh * iw + std::size_t(j) * iw / bw) * 4;
      float coverage = 1;
      if (radius > 0.5f) {
        // Signed distance of the pixel centre to the rounded box.
        const float px = std::abs(j + 0.5f - bw / 2.0f) - (hx - r), py = std::abs(i + 0.5f - bh / 2.0f) - (hy - r);
        const float outside = std::hypot(std::max(px, 0.0f), std::max(py, 0.0f));
        const float d = outside + std::min(std::max(px, py), 0.0f) - r;
        coverage = std::clamp(0.6f - d, 0.0f, 1.0f);
      }
      coverage *= src[3] / 255.0f;
      if (coverage <= 0.001f) continue;
      std::uint8_t* dst = out.data() + (std::size_t(y0 + i) * cw + x0 + j) * 4;
      if (coverage >= 0.999f) {
        std::copy_n(src, 4, dst);
        continue;
      }
      const int k = int(std::lround(coverage * 255));
      for (int c = 0; c < 4; ++c) dst[c] = std::uint8_t((src[c] * k + dst[c] * (255 - k)) / 255);
    }
  return out;
}

std::uint8_t out_size_class(std::optional<OutSize> out_size) {
  if (!out_size) return 0;
  struct Class {
    std::uint8_t id;
    std::initializer_list<OutSize> sizes;
  };
  static const Class kClasses[] = {
      {0, {{1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}}},
      {1, {{1320, 2868}, {1206, 2622}, {1179, 2556}}},
      {2, {{2064, 2752}, {1668, 2420}, {1488, 2266}}},
      {3, {{1080, 2400}, {1600, 2560}}},
      {4, {{3024, 1964}, {2880, 1920}}},
  };
  const OutSize turned{out_size->second, out_size->first};
  for (const Class& c : kClasses)
    for (const OutSize& s : c.sizes)
      if (s == *out_size || s == turned) return c.id;
  return 5;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas_size(std::uint32_t width, std::uint32_t height,
                                                                   const std::optional<BackgroundStyle>& style,
                                                                   std::optional<OutSize> out_size,
                                                                   const std::optional<Shot3d>& three_d) {
  if (!style && !three_d) return std::nullopt;
  const BackgroundStyle s = three_d ? stage_style_3d(style, *three_d) : still_style(*style);
  auto [cw, ch] = canvas_for(std::max(width, 1u), std::max(height, 1u), s.padding, out_size);
  // The preview's own cap, on the canvas before its clamp.
  const double p = std::clamp(double(s.padding), 0.0, 0.4);
  double uw = double(padded(std::max(width, 1u), p)), uh = double(padded(std::max(height, 1u), p));
  if (out_size && (out_size->first || out_size->second)) {
    uw = cw;
    uh = ch;
  }
  if (uw > 2048 || uh > 16384) {
    const double k = std::min({2048.0 / cw, 16384.0 / ch, 1.0});
    cw = std::max<std::uint32_t>(std::uint32_t(std::round(cw * k)), 2);
    ch = std::max<std::uint32_t>(std::uint32_t(std::round(ch * k)), 2);
  }
  return std::pair{cw, ch};
}

std::expected<ComposedShot, std::string> compose_shot(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                      std::uint32_t height, const std::optional<BackgroundStyle>& style,
                                                      std::optional<OutSize> out_size,
                                                      const std::optional<Shot3d>& three_d,
                                                      const ComposeOptions& options) {
  // The caller's pixels are read as they are unless trimmed or rolled (a
  // 4K shot is 33 MB, not copied for nothing).
  std::optional<bgra::Image> own = trim_dark_borders(pixels, width, height);
  const std::uint32_t w = std::max(own ? own->width : width, 1u), h = std::max(own ? own->height : height, 1u);
  if (h > kMaxCanvasHeight) return std::unexpected(fmt::format("image too tall for background: {}px", h));
  std::span<const std::uint8_t> screen = own ? std::span<const std::uint8_t>(own->pixels) : pixels;
  if (screen.size() < std::size_t(w) * h * 4) return std::unexpected(std::string("shot buffer too short"));
  screen = screen.first(std::size_t(w) * h * 4);

  CardParams card;
  BackgroundStyle rendered;
  if (three_d) {
    if (std::abs(three_d->roll_deg) > 0.15f) {
      own = bgra::Image{shot_3d::roll_bgra(screen, w, h, three_d->roll_deg), w, h};
      screen = own->pixels;
    }
    card = card_params(three_d);
    rendered = stage_style_3d(style, *three_d);
  } else if (!style) {
    return ComposedShot{std::vector<std::uint8_t>(screen.begin(), screen.end()), {}, false, {}, w, h};
  } else {
    rendered = still_style(*style);
  }

  const auto [cw, ch] = composed_canvas(w, h, style, out_size, three_d);
  const auto picture = background_picture(rendered, cw, ch);

  project::EditDecision edit;
  edit.bg = rendered;
  scene::SceneFrame frame{.source_width = w,
                          .source_height = h,
                          .edit = edit,
                          .output_width = cw,
                          .output_height = ch,
                          .background_texture_available = picture.has_value()};
  scene::Uniforms u = scene::evaluate(frame);
  u.extra.y = std::clamp(rendered.shadow, 0.0f, 1.0f);
  const float s = chrome_scale(w, h);
  if (s > 1.01f) {
    u.extra.x *= s;
    if (u.has_cursor == 0) u.extra.z = s;
  }
  if (!card.trivial()) {
    const layout::Rect placed = layout::cinematic_place_card(rect_of(u.video_rect), pose_of(card), float(cw), float(ch));
    u.video_rect = {placed.x, placed.y, placed.w, placed.h};
    const bool tilted = card.perspective > 0.001f || std::abs(card.yaw) > 0.001f || std::abs(card.pitch) > 0.001f;
    u.cinematic = tilted ? scene::Vec4{card.yaw, card.pitch, std::clamp(card.perspective, 0.0f, 1.0f), 1}
                         : scene::Vec4{0, 0, 0, 0};
  }

  still_render::StillRequest request;
  // One still is drawn faster by GL even where GL shades on the processor
  // (a 4K shot with a tilted card: 0.13 s on llvmpipe against 0.53 s on the
  // CPU compositor, with four times its CPU); the CPU compositor stands in
  // where GL cannot open.
  const bool automatic = options.compositor == media::CompositorKind::automatic;
  request.compositor = automatic ? media::CompositorKind::gpu : options.compositor;
  request.screen = screen;
  request.screen_width = w;
  request.screen_height = h;
  request.uniforms = u;
  request.output_width = cw;
  request.output_height = ch;
  if (picture) request.background = still_render::BackgroundImage{*picture->rgba, picture->width, picture->height};
  auto drawn = still_render::try_still_pixels(request);
  if (!drawn && automatic) {
    request.compositor = media::CompositorKind::cpu;
    drawn = still_render::try_still_pixels(request);
  }
  if (!drawn) return std::unexpected(drawn.error());
  std::vector<std::uint8_t> canvas = std::move(*drawn);
  // The compositor's pictures are premultiplied; a shot's pixels are not.
  media::unpremultiply(canvas.data(), std::size_t(cw) * ch);

  const Placement placement = place_shot(rendered, w, h, cw, ch, card);
  if (three_d && placement.has_quad) {
    if (three_d->reflection > 0.02f) shot_3d::apply_reflection(canvas, cw, ch, placement.quad_px, three_d->reflection);
    if (three_d->aperture < 7.4f) shot_3d::apply_dof(canvas, cw, ch, placement.quad_px, card.yaw, card.pitch, *three_d);
  }
  round_mask_corners(canvas, cw, ch, std::min(std::max(rendered.canvas_radius, 0.0f), 48.0f) * chrome_scale(cw, ch));

  ComposedShot out{std::move(canvas), placement.rect, placement.has_quad, {}, cw, ch};
  for (std::size_t i = 0; i < 4; ++i) out.quad[i] = {placement.quad_px[i][0] / float(cw), placement.quad_px[i][1] / float(ch)};
  return out;
}

bool plain_background(const ShotBgLast& b) {
  return !b.bg && b.canvas_radius < 0.5f && !b.watermark && !b.transform.changes_image() && !b.three_d;
}

namespace {

// The PNG bytes as a new file of the folder: written under a private name,
// then moved to the next free shot name without ever replacing a file.
std::expected<std::filesystem::path, std::string> write_new_shot(const std::filesystem::path& folder,
                                                                 std::span<const std::uint8_t> png) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string temp = (folder / ".cobrune-compose-XXXXXX").string();
  base::UniqueFd fd(::mkstemp(temp.data()));
  if (!fd) return std::unexpected(fmt::format("cannot create a file in {}", folder.string()));
  ::fchmod(fd.get(), 0644);
  for (std::size_t done = 0; done < png.size();) {
    const ssize_t n = ::write(fd.get(), png.data() + done, png.size() - done);
    if (n <= 0) {
      ::unlink(temp.c_str());
      return std::unexpected(fmt::format("cannot write {}", temp));
    }
    done += std::size_t(n);
  }
  fd.reset();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path target = screenshot::next_shot_path(folder);
    auto moved = base::rename_no_replace(temp, target);
    if (moved) return target;
    if (moved.error().kind != base::RenameError::Kind::Exists) {
      ::unlink(temp.c_str());
      return std::unexpected(moved.error().message());
    }
  }
  ::unlink(temp.c_str());
  return std::unexpected(std::string("no free shot name"));
}

std::uint64_t unix_now() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
}

}  // namespace

ComposedExport export_composed_shot(const ShotInput& in, const settings::Settings& settings, const ShotBgLast& opening,
                                    const ComposeOptions& options) {
  ComposedExport unchanged{false, in.pixels, in.width, in.height, in.path, in.capture_rect};
  if (in.baked || in.has_uncomposed || !in.pixels || plain_background(opening)) return unchanged;
  if (in.pixels->size() < std::size_t(in.width) * in.height * 4 || !in.width || !in.height) return unchanged;

  bgra::Image image{*in.pixels, in.width, in.height};
  capture::CaptureRect rect = in.capture_rect;
  if (opening.transform.changes_image()) {
    image = opening.transform.apply_bgra(image.pixels, image.width, image.height);
    if (opening.transform.sideways())
      std::swap(rect.width, rect.height);
  }
  if (opening.watermark) shot_annotate::burn_watermark(image.pixels, image.width, image.height, *opening.watermark);

  ComposedExport out{true, nullptr, 0, 0, in.path, rect};
  if (!opening.bg && !opening.three_d) {
    if (opening.canvas_radius >= 0.5f)
      round_mask_corners(image.pixels, image.width, image.height,
                         std::min(opening.canvas_radius, 48.0f) * chrome_scale(image.width, image.height));
    out.width = image.width;
    out.height = image.height;
    out.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image.pixels));
    return out;  // kept in memory only
  }
  auto composed = compose_shot(image.pixels, image.width, image.height, opening.bg, opening.out_size, opening.three_d,
                               options);
  if (!composed) {
    diag::log("shot default look: " + composed.error());
    return unchanged;
  }
  out.width = composed->width;
  out.height = composed->height;
  out.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(composed->pixels));

  // A shot that was saved, or would be: the composed picture becomes a file of its own.
  if (!(in.path && !in.path->empty()) && !settings.screenshot.auto_save_to_file) return out;
  auto png = media::still::encode_png_bgra(*out.pixels, out.width, out.height);
  if (!png) {
    diag::log("shot persist composed: " + png.error());
    return out;
  }
  const std::filesystem::path folder = settings.screenshot.screenshot_dir();
  auto written = write_new_shot(folder, *png);
  if (!written) {
    diag::log("shot persist composed: " + written.error());
    return out;
  }
  out.path = *written;
  screenshot::ShotEntry entry{*written, unix_now(), out.width, out.height, in.mode, std::nullopt, true};
  std::lock_guard lock(screenshot::ScreenshotLibrary::process_mutex());
  auto library = screenshot::ScreenshotLibrary::read(folder, std::max(settings.screenshot.history_retention_days, 1u));
  library.record(std::move(entry));
  return out;
}

}  // namespace pivra::shot_background
