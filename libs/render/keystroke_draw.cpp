#include "render/keystroke_draw.h"

#include "base/ascii.h"
#include "base/diag.h"
#include "recognize/text_fit.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

namespace pivra {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kCapBase{0x11, 0x11, 0x11};
constexpr Rgb kCapFace{0xC8, 0xC8, 0xC8};
constexpr Rgb kCapOutline{0x2A, 0x2A, 0x2A};
constexpr Rgb kLabel{0x1A, 0x1A, 0x1A};
constexpr Rgb kFallbackPanel{0x32, 0x32, 0x32};
constexpr Rgb kDarkPanel{0x33, 0x33, 0x33};
constexpr float kPanelOpacity = 232.0f / 255.0f;

// A value that is not a number takes the low end, so no size or position
// derived from it can be NaN.
float clampf(float v, float lo, float hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }
float smoothstep(float u) { return u * u * (3 - 2 * u); }
float cube(float v) { return v * v * v; }
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::min(std::round(v), 255.0f)); }

// Source over destination, straight alpha.
void blend(std::uint8_t* px, Rgb c, float alpha) {
  float a = std::min(alpha, 1.0f);
  float out = a + (1 - a) * static_cast<float>(px[3]) / 255.0f;
  if (out < 0.001f) {
    px[0] = px[1] = px[2] = px[3] = 0;
    return;
  }
  float k = a / out;
  px[0] = channel(c.r * k + px[0] * (1 - k));
  px[1] = channel(c.g * k + px[1] * (1 - k));
  px[2] = channel(c.b * k + px[2] * (1 - k));
  px[3] = channel(out * 255.0f);
}

float rounded_rect_distance(float px, float py, float cx, float cy, float hw, float hh, float r) {
  float qx = std::fabs(px - cx) - hw + r;
  float qy = std::fabs(py - cy) - hh + r;
  return std::min(std::max(qx, qy), 0.0f) + std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) - r;
}

// Visits the pixels of a box grown by `grow`, clipped to the image.
template <class Fn>
void for_box(RgbaImage& image, float cx, float cy, float hw, float hh, float grow, Fn&& fn) {
  if (image.width == 0 || image.height == 0) return;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(hw) || !std::isfinite(hh)) return;
  auto lo = [](float v) { return static_cast<long>(std::max(std::floor(v), 0.0f)); };
  long y0 = lo(cy - hh - grow), x0 = lo(cx - hw - grow);
  long y1 = std::min(static_cast<long>(std::ceil(cy + hh + grow)), static_cast<long>(image.height) - 1);
  long x1 = std::min(static_cast<long>(std::ceil(cx + hw + grow)), static_cast<long>(image.width) - 1);
  for (long y = y0; y <= y1; ++y)
    for (long x = x0; x <= x1; ++x)
      fn(image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), static_cast<float>(x) + 0.5f,
         static_cast<float>(y) + 0.5f);
}

void stroke_rounded_rect(RgbaImage& image, Rgb c, float cx, float cy, float hw, float hh, float radius,
                         float half_width, float opacity) {
  if (opacity <= 0) return;
  float r = clampf(radius, 0, std::min(hw, hh));
  for_box(image, cx, cy, hw, hh, 2, [&](std::uint8_t* px, float x, float y) {
    float d = rounded_rect_distance(x, y, cx, cy, hw, hh, r);
    float coverage = 1 - smoothstep(clampf((std::fabs(d) - half_width + 0.7f) / 1.4f, 0, 1));
    if (coverage > 0) blend(px, c, std::min(opacity * coverage, 1.0f));
  });
}

// "#RRGGBB" with any number of leading signs and surrounding white space.
std::optional<Rgb> parse_rgb(std::string_view text) {
  std::string_view s = base::trim_space(text);
  while (s.starts_with('#')) s.remove_prefix(1);
  unsigned v = 0;
  if (s.size() != 6) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + 6, v, 16);
  if (ec != std::errc{} || end != s.data() + 6) return std::nullopt;
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

unsigned weight(Rgb c) { return 3u * c.r + 6u * c.g + c.b; }  // 0 (black) to 2550 (white)

Rgb panel_colour(std::string_view bg) {
  Rgb c = parse_rgb(bg).value_or(kFallbackPanel);
  if (weight(c) < 280) c = kDarkPanel;
  return c;
}

// The caps' face, outline and legend. The default colour (white) keeps the
// light caps with their near-black legend; any other colour is the legend's,
// on light caps when it is dark and on dark caps when it is light, so it
// always reads.
struct CapColours {
  Rgb face = kCapFace, outline = kCapOutline, legend = kLabel;
};
constexpr Rgb kDarkCapFace{0x4A, 0x4A, 0x4C};
constexpr Rgb kDarkCapOutline{0x6A, 0x6A, 0x6C};
constexpr unsigned kLightLegend = 1275;  // half of white's weight

CapColours cap_colours(std::string_view color) {
  const std::optional<Rgb> legend = parse_rgb(color);
  if (!legend || (legend->r == 0xFF && legend->g == 0xFF && legend->b == 0xFF)) return {};
  if (weight(*legend) < kLightLegend) return {kCapFace, kCapOutline, *legend};
  return {kDarkCapFace, kDarkCapOutline, *legend};
}

std::size_t utf8_chars(std::string_view s);

// Space and the caps whose names are long words are wider than a letter's.
float cap_width(std::string_view key, float base) {
  if (key == "space") return 1.55f * base;
  const std::size_t chars = utf8_chars(keystroke::pretty_key(key));
  if (chars >= 6) return 1.55f * base;  // "CapsLock", "Backspace"
  if (chars >= 4 || key == "shift" || key == "return") return 1.12f * base;
  return base;
}

std::size_t utf8_chars(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

struct Cap {
  std::string_view key;
  float x, y, w, h, opacity, press;
};

void draw_label(RgbaImage& image, const Cap& cap, float yf, float face, float s, const HudFonts& fonts, Rgb ink) {
  const auto text = [&](std::string_view t, float y, float h, float px) {
    keystroke_draw::draw_text_centered(image, t, fonts, cap.x, y, cap.w, h, px, cap.opacity, {ink.r, ink.g, ink.b});
  };
  const std::string label = keystroke::pretty_key(cap.key);
  if (std::string_view symbol = keystroke::key_symbol(cap.key); !symbol.empty()) {
    text(symbol, yf + 0.08f * face, 0.48f * face, 13 * s);
    text(label, yf + 0.5f * face, 0.42f * face, 10.5f * s);
    return;
  }
  const std::size_t chars = utf8_chars(label);
  text(label, yf, face, chars == 1 ? 22 * s : chars <= 5 ? 13 * s : 11.5f * s);
}

}  // namespace

const HudFonts& hud_fonts() {
  static std::mutex mutex;
  static std::optional<HudFonts> fonts;
  std::lock_guard lock(mutex);
  if (fonts) return *fonts;
  static const HudFonts kNone;
  if (!QGuiApplication::instance()) {
    // Try again once an application exists; say once why the caps are bare.
    static std::once_flag warned;
    std::call_once(warned, [] { diag::warn(kHudNeedsApplication); });
    return kNone;
  }
  // Latin text first, then the families that hold the key symbols, then CJK.
  static constexpr const char* kCandidates[] = {"Noto Sans",           "DejaVu Sans",     "Noto Sans Symbols",
                                                "Noto Sans Symbols 2", "Noto Sans Math",  "DejaVu Sans Mono",
                                                "Noto Sans CJK SC"};
  const QStringList installed = QFontDatabase::families();
  fonts.emplace();
  for (const char* family : kCandidates)
    if (installed.contains(QString::fromUtf8(family))) fonts->families.emplace_back(family);
  if (fonts->families.empty()) diag::warn(kHudNeedsFonts);
  return *fonts;
}

namespace keystroke_draw {

using store::KeystrokePosition;

void fill_rounded_rect(RgbaImage& image, std::uint8_t r, std::uint8_t g, std::uint8_t b, float cx, float cy,
                       float half_w, float half_h, float radius, float opacity) {
  if (opacity <= 0) return;
  float rr = clampf(radius, 0, std::min(half_w, half_h));
  for_box(image, cx, cy, half_w, half_h, 1, [&](std::uint8_t* px, float x, float y) {
    float d = rounded_rect_distance(x, y, cx, cy, half_w, half_h, rr);
    float coverage = 1 - smoothstep(clampf((d + 0.85f) / 1.7f, 0, 1));
    if (coverage > 0) blend(px, {r, g, b}, std::min(opacity * coverage, 1.0f));
  });
}

void draw_text_centered(RgbaImage& image, std::string_view text, const HudFonts& fonts, float box_x, float box_y,
                        float box_w, float box_h, float pixel_size, float opacity, TextColour colour) {
  if (text.empty() || !(pixel_size >= 4) || !std::isfinite(pixel_size) || fonts.families.empty() || image.width == 0 || image.height == 0) return;
  QStringList families;
  for (const std::string& f : fonts.families) families << QString::fromStdString(f);
  QFont font;
  font.setFamilies(families);
  // At a fractional size (a small stage's, a scaled screen's) as large as
  // asked, so the legends keep their size against the caps and the frame.
  const recognize::text_raster::TextFit sized = recognize::text_raster::text_fit(pixel_size);
  font.setPixelSize(static_cast<int>(sized.whole));
  font.setKerning(false);
  // The line is drawn at the target's own pixels, whatever the screen's
  // scale: left to its default, Qt turns hinting off on a scaled desktop
  // and the small legends of a frame's caps come out grey and soft.
  font.setHintingPreference(QFont::PreferVerticalHinting);
  const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));

  // Coverage mask of the line, drawn at its pen positions.
  QImage mask(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  QFontMetricsF metrics(font, &mask);
  const qreal advance = metrics.horizontalAdvance(qtext) * sized.fit;
  const qreal tallest = metrics.tightBoundingRect(qtext).height() * sized.fit;
  const QPointF baseline(box_x + (box_w - advance) / 2, box_y + (box_h + tallest) / 2);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    recognize::text_raster::draw_fitted(painter, sized, baseline,
                                        [&](QPainter& p, QPointF at) { p.drawText(at, qtext); });
  }
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(static_cast<int>(y)));
    for (std::uint32_t x = 0; x < image.width; ++x) {
      float alpha = opacity * static_cast<float>(qAlpha(row[x])) / 255.0f;
      if (alpha >= 0.01f) blend(image.at(x, y), {colour.r, colour.g, colour.b}, alpha);
    }
  }
}

namespace {
// A cap moves for 260 ms after it appears (its press is over at 250); the
// fade-out takes the last 180 ms of the hold.
constexpr std::uint64_t kCapMotionMs = 260;
constexpr std::uint64_t kFadeMs = 180;
}  // namespace

std::optional<store::KeystrokeHudState> still_hud(const store::KeystrokeHudState& hud,
                                                  const store::KeystrokeStyle& style) {
  const std::uint64_t since = hud.t_ms > hud.last_ms ? hud.t_ms - hud.last_ms : 0;
  if (since + kFadeMs > keystroke::hold_ms(style)) return std::nullopt;
  store::KeystrokeHudState still;
  still.position = hud.position;
  for (const store::HudKey& k : hud.keys) {
    if (k.appear_ms > hud.t_ms) continue;
    if (hud.t_ms - k.appear_ms < kCapMotionMs) return std::nullopt;
    still.keys.push_back({k.key, 0, 0});
  }
  return still;
}

std::optional<KeystrokeHudImage> rasterize_hud(const store::KeystrokeHudState& hud,
                                               const store::KeystrokeStyle& style,
                                               bool captions_visible, float frame_width,
                                               float frame_height, float scale) {
  // Sizes and margins are given for a 1080-line frame and follow the frame's
  // height, held for a very short or tall one. The stage draws the file's
  // frame smaller: the HUD of the file's frame, scaled as its picture is,
  // so that the HUD is as large and as placed on the stage as in the file
  // however small the stage (its own height would meet the hold sooner).
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  const float frame = clampf(frame_height / 1080.0f, 0.35f, 3.0f) * scale;
  frame_width *= scale;
  frame_height *= scale;
  const float s = frame * clampf(style.size, 0.8f, 2.5f);
  const float base = 50 * s, depth = 5.2f * s;
  const std::uint64_t hold = keystroke::hold_ms(style);
  const std::uint64_t since = hud.t_ms > hud.last_ms ? hud.t_ms - hud.last_ms : 0;
  const float g = static_cast<float>(hold) - static_cast<float>(since);
  constexpr float fade_ms = kFadeMs;
  const float fade = g >= fade_ms ? 1.0f : 1 - cube(1 - clampf(g / fade_ms, 0, 1));

  std::vector<Cap> caps;
  float run_x = 10 * s;
  float right = 0;  // right edge of the widest-reaching cap
  for (const store::HudKey& k : hud.keys) {
    if (k.appear_ms > hud.t_ms) continue;
    const float dt = static_cast<float>(hud.t_ms - k.appear_ms);
    const float e = 1 - cube(1 - std::min(dt / static_cast<float>(kCapMotionMs), 1.0f));
    const float press = dt <= 90 ? 1.0f : cube(1 - clampf((dt - 90) / 160, 0, 1));
    const float w = cap_width(k.key, base);
    Cap cap{k.key, 0, 0, w, base + depth, clampf(fade * e, 0, 1), press};
    if (caps.empty()) {
      cap.x = run_x;
      cap.y = 9 * s + 5 * s * (1 - e);
    } else {
      run_x += 7 * s * e;
      cap.x = run_x - 18 * s * (1 - e);
      cap.y = 9 * s;
    }
    run_x += std::max(e, 0.02f) * w;
    right = std::max(right, cap.x + w);
    caps.push_back(cap);
  }
  if (caps.empty()) return std::nullopt;

  const float hf = base + depth + 18 * s;
  // A cap popping in has its whole width while the layout has advanced only
  // part of it: the image reaches past its right edge so it is never cut
  // off. Settled caps end where the layout does, so this changes nothing
  // for them.
  const float wf = std::max(std::max(run_x, right) + 10 * s, 0.7f * hf);
  const auto W = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(wf)), 2);
  const auto H = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(hf)), 2);
  KeystrokeHudImage out{RgbaImage(W, H), 0, 0};
  RgbaImage& img = out.image;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);

  const Rgb panel = panel_colour(style.bg);
  fill_rounded_rect(img, panel.r, panel.g, panel.b, fw / 2, fh / 2, fw / 2, fh / 2, std::min(hf / 2, fh / 2),
                    fade * kPanelOpacity);

  const HudFonts& fonts = hud_fonts();
  const CapColours colours = cap_colours(style.color);
  const float radius = 11 * s;
  for (auto it = caps.rbegin(); it != caps.rend(); ++it) {  // earlier caps end up on top
    const Cap& cap = *it;
    if (cap.opacity < 0.01f) continue;
    const float face = cap.h - depth;
    const float yf = cap.y + cap.press * (depth - 1.3f * s);
    const float cx = cap.x + cap.w / 2;
    fill_rounded_rect(img, kCapBase.r, kCapBase.g, kCapBase.b, cx, cap.y + depth + face / 2, cap.w / 2, face / 2,
                      radius, cap.opacity);
    fill_rounded_rect(img, colours.face.r, colours.face.g, colours.face.b, cx, yf + face / 2, cap.w / 2, face / 2,
                      radius, cap.opacity);
    stroke_rounded_rect(img, colours.outline, cx, yf + face / 2, cap.w / 2, face / 2, radius, 0.6f * std::max(s, 0.7f),
                        cap.opacity);
    if (!fonts.families.empty()) draw_label(img, cap, yf, face, s, fonts, colours.legend);
  }

  const float edge = 12 * frame;
  switch (hud.position) {
    case KeystrokePosition::top_left:
    case KeystrokePosition::bottom_left: out.x = edge; break;
    case KeystrokePosition::top_center:
    case KeystrokePosition::bottom_center: out.x = std::max((frame_width - fw) / 2, edge); break;
    case KeystrokePosition::top_right:
    case KeystrokePosition::bottom_right: out.x = std::max(frame_width - fw - edge, edge); break;
  }
  const float margin = (captions_visible ? 52.0f : 14.0f) * frame;
  const bool top = hud.position == KeystrokePosition::top_left || hud.position == KeystrokePosition::top_center ||
                   hud.position == KeystrokePosition::top_right;
  out.y = top ? margin : std::max(frame_height - fh - margin, margin);
  return out;
}

}  // namespace keystroke_draw

}  // namespace pivra
