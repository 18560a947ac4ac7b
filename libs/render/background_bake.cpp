#include "render/background_bake.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QImage>
#include <QPainter>
#include <QString>

#include "model/project/mesh_gradients.h"
#include "render/heif_decode.h"
#include "render/scene.h"

namespace pivra::bg_bake {
namespace {

constexpr std::uint32_t kFallbackRgb = 0x1C1C1E;
constexpr std::uint32_t kMaxPictureSide = 16384;

std::uint8_t channel(double from, double to, double t) {
  return static_cast<std::uint8_t>(std::min(std::lround(from + (to - from) * t), 255L));
}

// A QImage over the pixels (no copy): the buffer must outlive it.
QImage view_of(const Rgba& image) {
  return QImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                static_cast<int>(image.width) * 4, QImage::Format_RGBA8888);
}

Rgba from_qimage(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  Rgba out{std::vector<std::uint8_t>(std::size_t(rgba.width()) * rgba.height() * 4), std::uint32_t(rgba.width()),
           std::uint32_t(rgba.height())};
  for (int y = 0; y < rgba.height(); ++y)
    std::copy_n(rgba.constScanLine(y), std::size_t(rgba.width()) * 4, out.pixels.data() + std::size_t(y) * rgba.width() * 4);
  return out;
}

// The triangle-filtered scale of a picture to exactly w x h.
QImage scaled(const QImage& image, std::uint32_t w, std::uint32_t h) {
  if (std::uint32_t(image.width()) == w && std::uint32_t(image.height()) == h) return image;
  return image.scaled(int(w), int(h), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Star dots: a fixed sequence of the MMIX generator seeded by the size and
// the two colours, so a starfield is the same picture on every run.
void add_stars(Rgba& image, Rgb from, Rgb to) {
  constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
  const std::uint64_t w = image.width, h = image.height;
  std::uint64_t seed = w * 40503 + h + 17 * std::uint64_t(from[0]) + 31 * std::uint64_t(to[2]);
  const std::uint32_t n = std::max<std::uint32_t>(std::uint32_t(image.width * image.height) / 40, 8);
  for (std::uint32_t i = 0; i < n; ++i) {
    seed = seed * kMultiplier + 1;
    const std::uint64_t x = seed % w;
    seed = seed * kMultiplier + 1;
    const std::uint64_t y = seed % h;
    std::uint8_t* p = image.pixels.data() + (y * w + x) * 4;
    p[0] = p[1] = p[2] = 255;
  }
}

// The wallpaper a style names, when it is one of the built-in packs'.
std::optional<Rgba> builtin_wallpaper_image(const project::BackgroundStyle& style, std::uint32_t w, std::uint32_t h) {
  if (!style.wallpaper_key) return std::nullopt;
  const auto preset = project::builtin_wallpaper(style.wallpaper_pack, *style.wallpaper_key);
  if (!preset) return std::nullopt;
  return gradient_image(preset->style, preset->color, preset->color2, w, h);
}

std::optional<Rgba> picture_fill(const project::BackgroundStyle& style, std::uint32_t w, std::uint32_t h) {
  if (!style.wallpaper || style.wallpaper->empty()) return std::nullopt;
  return load_image_file(*style.wallpaper, w, h, style.image_fit, parse_hex_rgb(style.color));
}

}  // namespace

Rgb parse_hex_rgb(std::string_view text) {
  const std::uint32_t v = scene::parse_rgb_value(text).value_or(kFallbackRgb);
  return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

Rgba gradient_image(project::WallpaperStyle style, std::string_view from, std::string_view to, std::uint32_t width,
                    std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  const Rgb a = parse_hex_rgb(from), b = parse_hex_rgb(to);
  Rgba out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  const bool linear = style == project::WallpaperStyle::linear;
  const double cx = width / 2.0, cy = height / 2.0, r = std::max(std::hypot(cx, cy), 1e-9);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.pixels.data() + std::size_t{y} * width * 4;
    const double down = height > 1 ? static_cast<double>(y) / (height - 1) : 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double t = linear ? down : std::min(std::hypot(x - cx, y - cy) / r, 1.0);
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = channel(a[c], b[c], t);
      row[x * 4 + 3] = 255;
    }
  }
  if (style == project::WallpaperStyle::starfield) add_stars(out, a, b);
  return out;
}

Rgba gradient_image(int kind, std::string_view from, std::string_view to, std::uint32_t width, std::uint32_t height) {
  const auto style = kind == 1 ? project::WallpaperStyle::linear
                     : kind == 2 ? project::WallpaperStyle::starfield
                                 : project::WallpaperStyle::radial;
  return gradient_image(style, from, to, width, height);
}

Rgba mesh_gradient_image(std::size_t index, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  const project::MeshGradient& g = project::mesh_gradients()[std::min(index, project::kMeshGradientCount - 1)];
  const Rgb base = parse_hex_rgb(g.base);
  std::array<Rgb, 4> colors{};
  for (std::size_t i = 0; i < g.points.size(); ++i) colors[i] = parse_hex_rgb(g.points[i].color);
  // Distances in units of the longer side, so that a blot stays round.
  const double unit = std::max(width, height);
  Rgba out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::array<double, 3> c{double(base[0]), double(base[1]), double(base[2])};
      for (std::size_t i = 0; i < g.points.size(); ++i) {
        const auto& p = g.points[i];
        const double d = std::hypot((x - p.x * (width - 1)) / unit, (y - p.y * (height - 1)) / unit) / p.reach;
        if (d >= 1) continue;
        const double k = (1 - d) * (1 - d) * (3 - 2 * (1 - d));  // smooth fall-off toward the reach
        for (int ch = 0; ch < 3; ++ch) c[ch] += (colors[i][ch] - c[ch]) * k;
      }
      for (int ch = 0; ch < 3; ++ch) row[x * 4 + ch] = std::uint8_t(std::clamp(std::lround(c[ch]), 0L, 255L));
      row[x * 4 + 3] = 255;
    }
  }
  return out;
}

Rgba custom_gradient_image(const project::CustomGradient& gradient, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  const auto stops = project::CustomGradient::sorted_stops(gradient.stops);
  if (stops.size() < 2) return solid_image(stops.empty() ? std::string_view("#1C1C1E") : stops.front().second, width, height);
  // The colours along the gradient, sampled once.
  constexpr int kSteps = 1024;
  std::vector<Rgb> ramp(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) ramp[i] = parse_hex_rgb(project::CustomGradient::color_at(gradient.stops, float(i) / kSteps));
  const double w = width, h = height;
  const bool radial = gradient.spread == project::GradientSpread::radial;
  const double a = gradient.angle * std::numbers::pi / 180;
  const double dx = std::sin(a), dy = -std::cos(a);
  const double span = std::max(std::fabs(w * dx) + std::fabs(h * dy), 1e-9);
  const double cx = std::clamp(gradient.cx, 0.0f, 1.0f) * w, cy = std::clamp(gradient.cy, 0.0f, 1.0f) * h;
  const double far = std::max({std::hypot(cx, cy), std::hypot(w - cx, cy), std::hypot(cx, h - cy), std::hypot(w - cx, h - cy)});
  const double reach = std::max(far * std::max(gradient.size, 0.01f), 1e-9);
  Rgba out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double t = radial ? std::hypot(px - cx, py - cy) / reach : 0.5 + ((px - w / 2) * dx + (py - h / 2) * dy) / span;
      const Rgb& c = ramp[std::size_t(std::lround(std::clamp(t, 0.0, 1.0) * kSteps))];
      for (int ch = 0; ch < 3; ++ch) row[x * 4 + ch] = c[ch];
      row[x * 4 + 3] = 255;
    }
  }
  return out;
}

Rgba solid_image(std::string_view color, std::uint32_t width, std::uint32_t height) {
  return gradient_image(project::WallpaperStyle::linear, color, color, width, height);
}

std::optional<Rgba> decode_picture(const std::filesystem::path& path) {
  QImage image(QString::fromStdString(path.string()));
  if (image.isNull()) return decode_heif(path);
  if (std::uint32_t(image.width()) > kMaxPictureSide || std::uint32_t(image.height()) > kMaxPictureSide)
    return std::nullopt;
  return from_qimage(image);
}

Rgba fit_image(const Rgba& picture, std::uint32_t width, std::uint32_t height, bool contain, Rgb fill) {
  const std::uint32_t W = std::max<std::uint32_t>(width, 1), H = std::max<std::uint32_t>(height, 1);
  const auto color = [&] {
    return QColor(fill[0], fill[1], fill[2]);
  };
  if (picture.width == 0 || picture.height == 0 || picture.pixels.size() < std::size_t(picture.width) * picture.height * 4) {
    QImage canvas(int(W), int(H), QImage::Format_RGBA8888);
    canvas.fill(color());
    return from_qimage(canvas);
  }
  const QImage source = view_of(picture);
  const double pw = picture.width, ph = picture.height;
  if (contain) {
    const double s = std::min(W / pw, H / ph);
    const auto sw = std::clamp<long>(std::lround(s * pw), 1, long(W));
    const auto sh = std::clamp<long>(std::lround(s * ph), 1, long(H));
    QImage canvas(int(W), int(H), QImage::Format_RGBA8888);
    canvas.fill(color());
    {
      QPainter painter(&canvas);
      painter.drawImage(int((W - sw) / 2), int((H - sh) / 2), scaled(source, std::uint32_t(sw), std::uint32_t(sh)));
    }
    return from_qimage(canvas);
  }
  const double r = double(W) / H;
  long cw = long(picture.width), ch = long(picture.height);
  if (pw / ph > r) cw = std::clamp<long>(std::lround(r * ph), 1, long(picture.width));
  else ch = std::clamp<long>(std::lround(pw / r), 1, long(picture.height));
  const QImage crop = source.copy(int((picture.width - cw) / 2), int((picture.height - ch) / 2), int(cw), int(ch));
  return from_qimage(scaled(crop, W, H));
}

std::optional<Rgba> load_image_file(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                                    project::ImageFit fit, Rgb fill) {
  const auto picture = decode_picture(path);
  if (!picture) return std::nullopt;
  return fit_image(*picture, width, height, fit == project::ImageFit::contain, fill);
}

std::optional<Rgba> bake_background_rgba(const project::BackgroundStyle& style, std::uint32_t width,
                                         std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  using project::BackgroundFill;
  using project::WallpaperPack;
  using project::WallpaperStyle;
  switch (style.fill) {
    case BackgroundFill::gradient:
      if (style.gradient_id) return mesh_gradient_image(*style.gradient_id, width, height);
      if (style.custom_gradient && style.custom_gradient->stops.size() >= 2)
        return custom_gradient_image(*style.custom_gradient, width, height);
      return gradient_image(WallpaperStyle::linear, style.color, style.color2, width, height);
    case BackgroundFill::wallpaper:
      if (auto image = style.wallpaper_pack == WallpaperPack::unsplash ? picture_fill(style, width, height)
                                                                      : builtin_wallpaper_image(style, width, height))
        return image;
      return gradient_image(WallpaperStyle::radial, style.color, style.color2, width, height);
    case BackgroundFill::image:
      if (auto image = picture_fill(style, width, height)) return image;
      return solid_image(style.color, width, height);
    default: return std::nullopt;
  }
}

project::BackgroundStyle bake_inputs(const project::BackgroundStyle& style) {
  project::BackgroundStyle in;
  in.fill = style.fill;
  in.color = style.color;
  in.color2 = style.color2;
  in.gradient_id = style.gradient_id;
  in.custom_gradient = style.custom_gradient;
  in.wallpaper = style.wallpaper;
  in.wallpaper_pack = style.wallpaper_pack;
  in.wallpaper_key = style.wallpaper_key;
  in.blur = style.blur;
  in.image_fit = style.image_fit;
  return in;
}

}  // namespace pivra::bg_bake
