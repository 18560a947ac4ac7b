#include "render/background_bake.h"

#include <algorithm>
#include <cmath>
#include <limits>

// oneTBB before Qt: its headers use a name Qt defines as a macro.
#include <tbb/parallel_for.h>

#include <QImage>
#include <QPainter>
#include <QString>

#include "base/replace_file.h"
#include "render/desktop_pictures.h"
#include "render/heif_decode.h"
#include "render/mesh_gradient.h"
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

// The wallpaper a style names: the desktop's picture of that name, or one
// of the built-in packs'.
std::optional<Rgba> builtin_wallpaper_image(const project::BackgroundStyle& style, std::uint32_t w, std::uint32_t h) {
  if (!style.wallpaper_key) return std::nullopt;
  if (style.wallpaper_pack == project::WallpaperPack::macos) {
    if (const auto* picture = desktop_pictures::find(*style.wallpaper_key))
      if (auto image = load_image_file(picture->path, w, h, style.image_fit, parse_hex_rgb(style.color))) return image;
  }
  const auto preset = project::builtin_wallpaper(style.wallpaper_pack, *style.wallpaper_key);
  if (!preset) return std::nullopt;
  return gradient_image(preset->style, preset->color, preset->color2, w, h);
}

std::optional<Rgba> picture_fill(const project::BackgroundStyle& style, std::uint32_t w, std::uint32_t h) {
  if (!style.wallpaper || style.wallpaper->empty()) return std::nullopt;
  return load_image_file(*style.wallpaper, w, h, style.image_fit, parse_hex_rgb(style.color));
}


// One pass along lines of `length` pixels, `step` floats apart, lines
// `line_stride` floats apart, edges extended: a box of radius r.
void box_pass(const std::vector<float>& from, std::vector<float>& to, std::uint32_t lines, std::uint32_t length,
              std::size_t line_stride, std::size_t step, int r) {
  tbb::parallel_for(std::uint32_t{0}, lines, [&](std::uint32_t line) {
    const float* in = from.data() + line * line_stride;
    float* out = to.data() + line * line_stride;
    const auto index = [&](long i) { return std::size_t(std::clamp<long>(i, 0, long(length) - 1)) * step; };
    const double scale = 1.0 / (2 * r + 1);
    std::array<double, 4> sum{};
    for (long i = -r; i <= r; ++i)
      for (int c = 0; c < 4; ++c) sum[c] += in[index(i) + c];
    for (std::uint32_t i = 0; i < length; ++i) {
      for (int c = 0; c < 4; ++c) out[i * step + c] = float(sum[c] * scale);
      const std::size_t leave = index(long(i) - r), enter = index(long(i) + r + 1);
      for (int c = 0; c < 4; ++c) sum[c] += in[enter + c] - in[leave + c];
    }
  });
}

// The same with a sampled Gaussian kernel, for the small deviations a box
// approximates poorly.
void kernel_pass(const std::vector<float>& from, std::vector<float>& to, std::uint32_t lines, std::uint32_t length,
                 std::size_t line_stride, std::size_t step, const std::vector<float>& kernel) {
  const long r = long(kernel.size() / 2);
  tbb::parallel_for(std::uint32_t{0}, lines, [&](std::uint32_t line) {
    const float* in = from.data() + line * line_stride;
    float* out = to.data() + line * line_stride;
    for (std::uint32_t i = 0; i < length; ++i) {
      std::array<float, 4> acc{};
      for (long k = -r; k <= r; ++k) {
        const float* p = in + std::size_t(std::clamp<long>(long(i) + k, 0, long(length) - 1)) * step;
        const float wgt = kernel[std::size_t(k + r)];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * wgt;
      }
      for (int c = 0; c < 4; ++c) out[i * step + c] = acc[c];
    }
  });
}

// Radii of three successive boxes whose result has deviation sigma.
std::array<int, 3> box_radii(double sigma) {
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3.0 * 3) / (-4.0 * lower - 4));
  std::array<int, 3> radii{};
  for (int i = 0; i < 3; ++i) radii[i] = ((i < m ? lower : upper) - 1) / 2;
  return radii;
}

void gaussian(Rgba& image, double sigma) {
  const std::uint32_t w = image.width, h = image.height;
  std::vector<float> a(image.pixels.begin(), image.pixels.end()), b(a.size());
  const auto both_ways = [&](auto pass) {
    pass(a, b, h, w, std::size_t{w} * 4, 4);   // rows
    pass(b, a, w, h, 4, std::size_t{w} * 4);   // columns
  };
  if (sigma < 3) {
    const int r = int(std::ceil(sigma * 3));
    std::vector<float> kernel(std::size_t(2 * r + 1));
    double total = 0;
    for (int k = -r; k <= r; ++k) total += kernel[std::size_t(k + r)] = float(std::exp(-k * k / (2 * sigma * sigma)));
    for (float& k : kernel) k = float(k / total);
    both_ways([&](auto& from, auto& to, auto lines, auto length, auto stride, auto step) {
      kernel_pass(from, to, lines, length, stride, step, kernel);
    });
  } else {
    for (int r : box_radii(sigma))
      both_ways([&](auto& from, auto& to, auto lines, auto length, auto stride, auto step) {
        box_pass(from, to, lines, length, stride, step, r);
      });
  }
  for (std::size_t i = 0; i < a.size(); ++i) image.pixels[i] = std::uint8_t(std::clamp(std::lround(a[i]), 0L, 255L));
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

Rgba solid_image(std::string_view color, std::uint32_t width, std::uint32_t height) {
  return gradient_image(project::WallpaperStyle::linear, color, color, width, height);
}

std::optional<Rgba> decode_picture(const std::filesystem::path& path) {
  auto bytes = base::read_file(path, base::kPictureRead);
  if (!bytes) return std::nullopt;
  return decode_picture_bytes({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

std::optional<Rgba> decode_picture_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) return std::nullopt;
  QImage image = QImage::fromData(bytes.data(), int(bytes.size()));
  if (image.isNull()) return decode_heif(bytes);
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

BlurPlan blur_plan(float blur, std::uint32_t width, std::uint32_t height) {
  const double sigma = double(std::clamp(blur, 0.0f, 1.0f)) * 48;
  if (sigma < 0.12) return {0, width, height};
  const std::uint32_t longest = std::max(width, height);
  if (longest <= 960) return {sigma, width, height};
  const double s = 960.0 / longest;
  return {std::max(sigma * s, 0.4), std::max<std::uint32_t>(std::uint32_t(std::lround(width * s)), 1),
          std::max<std::uint32_t>(std::uint32_t(std::lround(height * s)), 1)};
}

Rgba blur_rgba(Rgba image, float blur) {
  const BlurPlan plan = blur_plan(blur, image.width, image.height);
  if (plan.sigma <= 0 || image.pixels.size() < std::size_t(image.width) * image.height * 4) return image;
  if (plan.width == image.width && plan.height == image.height) {
    gaussian(image, plan.sigma);
    return image;
  }
  Rgba small = from_qimage(scaled(view_of(image), plan.width, plan.height));
  gaussian(small, plan.sigma);
  return from_qimage(scaled(view_of(small), image.width, image.height));
}

std::optional<Rgba> render_fill(const project::BackgroundStyle& style, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  using project::BackgroundFill;
  using project::WallpaperPack;
  using project::WallpaperStyle;
  switch (style.fill) {
    case BackgroundFill::solid: return solid_image(style.color, width, height);
    case BackgroundFill::gradient: return mesh_gradient::render_gradient_fill(style, width, height);
    case BackgroundFill::wallpaper:
      if (auto image = style.wallpaper_pack == WallpaperPack::unsplash ? picture_fill(style, width, height)
                                                                      : builtin_wallpaper_image(style, width, height))
        return image;
      return gradient_image(WallpaperStyle::radial, style.color, style.color2, width, height);
    case BackgroundFill::image:
      if (auto image = picture_fill(style, width, height)) return image;
      return solid_image(style.color, width, height);
    case BackgroundFill::transparent:
      return Rgba{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
    case BackgroundFill::blur: break;
  }
  return std::nullopt;
}

std::optional<Rgba> bake_background_rgba(const project::BackgroundStyle& style, std::uint32_t width,
                                         std::uint32_t height) {
  using project::BackgroundFill;
  if (style.fill != BackgroundFill::gradient && style.fill != BackgroundFill::wallpaper &&
      style.fill != BackgroundFill::image)
    return std::nullopt;
  auto fill = render_fill(style, width, height);
  if (!fill) return std::nullopt;
  return blur_rgba(std::move(*fill), style.blur);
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
