#include "model/screenshot/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/unique_fd.h"
#include "media/gif_encoder.h"
#include "media/still_image.h"

namespace pivra::screenshot {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Creates or truncates the file and writes the bytes whole.
std::expected<void, std::error_code> write_whole(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes) {
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(last_error());
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes = bytes.subspan(std::size_t(n));
  }
  if (::close(fd.release()) != 0) return std::unexpected(last_error());
  return {};
}

ShotResult<> write_encoded(const std::filesystem::path& path, media::still::Encoded encoded) {
  if (!encoded) return std::unexpected(ScreenshotError::encode(std::move(encoded.error())));
  if (auto w = write_whole(path, *encoded); !w)
    return std::unexpected(ScreenshotError::io(w.error()));
  return {};
}

bool holds(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  return pixels.size() >= std::size_t(width) * height * 4;
}

BgraImage copy_of(std::span<const std::uint8_t> pixels, std::uint32_t width,
                  std::uint32_t height) {
  return {std::vector<std::uint8_t>(pixels.begin(), pixels.end()), width, height};
}

std::uint32_t rounded_side(double v) { return std::max<std::uint32_t>(std::uint32_t(std::lround(v)), 1); }

// One pass along one axis: out[o] averages the inputs within one ratio of
// its centre, weighted linearly.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t in, std::uint32_t out) {
  std::vector<Taps> taps(out);
  const double ratio = double(in) / double(out);
  const double scale = std::max(ratio, 1.0);
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * ratio;
    const auto left = std::size_t(std::clamp(std::floor(centre - scale), 0.0, double(in - 1)));
    const auto right = std::size_t(std::clamp(std::ceil(centre + scale), double(left + 1), double(in)));
    double sum = 0;
    for (std::size_t i = left; i < right; ++i) {
      double w = std::max(0.0, 1.0 - std::abs((double(i) + 0.5 - centre) / scale));
      taps[o].weights.push_back(float(w));
      sum += w;
    }
    if (sum > 0) {
      for (auto& w : taps[o].weights) w = float(w / sum);
    } else {
      taps[o].weights.assign(taps[o].weights.size(), 0.0f);
      taps[o].weights[0] = 1.0f;
    }
    taps[o].first = left;
  }
  return taps;
}

}  // namespace

std::vector<std::uint8_t> flatten_on_white(std::span<const std::uint8_t> bgra) {
  std::vector<std::uint8_t> rgb(bgra.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 3 < bgra.size(); i += 4, o += 3) {
    const unsigned a = bgra[i + 3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = bgra[i + 2 - c];  // B, G, R in; R, G, B out
      rgb[o + c] = a == 255 ? std::uint8_t(v)
                   : a == 0 ? std::uint8_t(255)
                            : std::uint8_t((a * v + (255 - a) * 255) / 255);
    }
  }
  return rgb;
}

ShotResult<> save_image(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                        std::uint32_t width, std::uint32_t height, ShotExportFormat format,
                        std::uint8_t jpeg_quality) {
  switch (format) {
    case ShotExportFormat::png: {
      // The codec follows the file name; the pipeline always hands a ".png".
      if (settings::shot_export_format_from_path(path) != ShotExportFormat::png)
        return std::unexpected(
            ScreenshotError::encode("png: the file name has no image format extension"));
      return write_encoded(path, media::still::encode_png_bgra(pixels, width, height));
    }
    case ShotExportFormat::webp:
      if (!holds(pixels, width, height)) return std::unexpected(ScreenshotError::encode("webp"));
      return write_encoded(path, media::still::encode_webp_lossless_bgra(pixels, width, height));
    case ShotExportFormat::jpeg: {
      const auto rgb = flatten_on_white(pixels);
      if (rgb.size() < std::size_t(width) * height * 3)
        return std::unexpected(ScreenshotError::encode("jpeg"));
      return write_encoded(path, media::still::encode_jpeg_rgb(
                                     rgb, width, height, std::clamp<int>(jpeg_quality, 40, 100)));
    }
    case ShotExportFormat::gif: {
      const BgraFrame frame{pixels, width, height};
      if (auto g = encode_compare_gif(path, {&frame, 1}, 500); !g)
        return std::unexpected(ScreenshotError::encode(std::move(g.error())));
      return {};
    }
  }
  return std::unexpected(ScreenshotError::encode("unknown format"));
}

std::uint16_t gif_delay_cs(std::uint32_t delay_ms) {
  if (delay_ms >= 655360) return 65535;
  return std::uint16_t(std::max<std::uint32_t>(delay_ms, 20) / 10);
}

std::expected<void, std::string> encode_compare_gif(const std::filesystem::path& path,
                                                    std::span<const BgraFrame> frames,
                                                    std::uint32_t delay_ms) {
  if (frames.empty()) return std::unexpected(std::string("gif needs frames"));
  for (const auto& f : frames)
    if (!holds(f.pixels, f.width, f.height)) return std::unexpected(std::string("gif frame"));
  for (const auto& f : frames)
    if (f.width > 65535 || f.height > 65535)
      return std::unexpected(std::string("gif encoder: a frame is wider or taller than 65535"));
  auto encoder = media::gif::Encoder::create(
      {.quality = 100, .fast = false, .repeat = 0, .frame_delay_cs = gif_delay_cs(delay_ms)});
  if (!encoder) return std::unexpected(std::string("gif encoder: could not start"));
  std::string error;
  encoder->set_error_callback([&error](std::string_view text) {
    if (error.empty()) error = text;
  });
  auto failed = [&](std::string fallback) {
    return std::unexpected(error.empty() ? std::move(fallback) : error);
  };
  if (encoder->set_file_path(path.c_str()) != media::gif::Status::ok)
    return failed("gif encoder: cannot create the file");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    const std::size_t n = std::size_t(f.width) * f.height * 4;
    std::vector<std::uint8_t> rgba(f.pixels.begin(), f.pixels.begin() + std::ptrdiff_t(n));
    for (std::size_t p = 0; p < n; p += 4) std::swap(rgba[p], rgba[p + 2]);
    if (encoder->add_frame_rgba(std::uint32_t(i), f.width, f.height, std::move(rgba),
                                double(i) * delay_ms / 1000.0) != media::gif::Status::ok)
      return failed("gif encoder: could not add a frame");
  }
  if (encoder->finish() != media::gif::Status::ok) return failed("gif encoder: could not finish");
  return {};
}

std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> px, std::uint32_t w, std::uint32_t h,
                                          std::uint32_t nw, std::uint32_t nh) {
  const auto hx = triangle_taps(w, nw);
  const auto vy = triangle_taps(h, nh);
  std::vector<float> mid(std::size_t(nw) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < nw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < hx[x].weights.size(); ++k) {
        const std::uint8_t* s = &px[(std::size_t(y) * w + hx[x].first + k) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += hx[x].weights[k] * s[c];
      }
      std::copy(acc, acc + 4, &mid[(std::size_t(y) * nw + x) * 4]);
    }
  }
  std::vector<std::uint8_t> out(std::size_t(nw) * nh * 4);
  for (std::uint32_t y = 0; y < nh; ++y) {
    for (std::uint32_t x = 0; x < nw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < vy[y].weights.size(); ++k) {
        const float* s = &mid[((vy[y].first + k) * nw + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += vy[y].weights[k] * s[c];
      }
      for (int c = 0; c < 4; ++c) {
        out[(std::size_t(y) * nw + x) * 4 + c] = std::uint8_t(std::clamp(std::lround(acc[c]), 0L, 255L));
      }
    }
  }
  return out;
}

BgraImage scale_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height, float factor) {
  if (width == 0 || height == 0)
    return copy_of(pixels, std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
  factor = std::clamp(factor, 0.05f, 1.0f);
  if (factor >= 0.999f) return copy_of(pixels, width, height);
  const std::uint32_t ow = rounded_side(double(factor) * width);
  const std::uint32_t oh = rounded_side(double(factor) * height);
  if ((ow == width && oh == height) || !holds(pixels, width, height))
    return copy_of(pixels, width, height);

  return {resize_triangle(pixels, width, height, ow, oh), ow, oh};
}

BgraImage downscale_to_1x(std::span<const std::uint8_t> pixels, std::uint32_t width,
                          std::uint32_t height, double scale) {
  if (!(scale > 1.01) || !holds(pixels, width, height) || width == 0 || height == 0)
    return copy_of(pixels, width, height);
  const std::uint32_t ow = rounded_side(width / scale);
  const std::uint32_t oh = rounded_side(height / scale);
  // Box of output index i along a side of n source pixels: [lo, hi).
  auto box = [scale](std::uint32_t i, std::uint32_t n) {
    const auto lo = std::min<std::uint64_t>(std::uint64_t(std::floor(scale * i)), n - 1);
    const auto hi = std::max<std::uint64_t>(
        std::min<std::uint64_t>(n, std::uint64_t(std::floor(scale * (i + 1)))), lo + 1);
    return std::pair<std::uint32_t, std::uint32_t>(std::uint32_t(lo), std::uint32_t(hi));
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cols(ow);
  for (std::uint32_t x = 0; x < ow; ++x) cols[x] = box(x, width);

  BgraImage out{std::vector<std::uint8_t>(std::size_t(ow) * oh * 4), ow, oh};
  std::vector<std::uint32_t> sums(std::size_t(ow) * 4);
  for (std::uint32_t y = 0; y < oh; ++y) {
    const auto [y0, y1] = box(y, height);
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::uint32_t sy = y0; sy < y1; ++sy) {
      const std::uint8_t* src = pixels.data() + std::size_t(sy) * width * 4;
      for (std::uint32_t x = 0; x < ow; ++x) {
        std::uint32_t* s = &sums[std::size_t(x) * 4];
        // Contiguous bytes of one row: the compiler keeps the four channels in one register.
        for (const std::uint8_t* p = src + std::size_t(cols[x].first) * 4,
                                * end = src + std::size_t(cols[x].second) * 4;
             p < end; p += 4) {
          s[0] += p[0];
          s[1] += p[1];
          s[2] += p[2];
          s[3] += p[3];
        }
      }
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t(y) * ow * 4;
    for (std::uint32_t x = 0; x < ow; ++x) {
      const std::uint32_t count = (cols[x].second - cols[x].first) * (y1 - y0);
      for (int c = 0; c < 4; ++c) dst[std::size_t(x) * 4 + c] = std::uint8_t(sums[std::size_t(x) * 4 + c] / count);
    }
  }
  return out;
}

std::optional<std::string> copy_png_bytes(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, double points_width, bool one_per_point) {
  if (!width || !height || !holds(pixels, width, height)) return std::nullopt;
  const double scale = std::max(double(width) / std::max(points_width, 1.0), 1.0);
  const std::span<const std::uint8_t> whole = pixels.first(std::size_t(width) * height * 4);
  media::still::Encoded png;
  if (one_per_point && scale > 1.01) {
    const BgraImage one = downscale_to_1x(whole, width, height, scale);
    png = media::still::encode_png_bgra(one.pixels, one.width, one.height);
  } else {
    png = media::still::encode_png_bgra(whole, width, height);
  }
  if (!png) return std::nullopt;
  return std::string(png->begin(), png->end());
}

}  // namespace pivra::screenshot
