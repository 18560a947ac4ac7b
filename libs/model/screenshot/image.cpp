#include "model/screenshot/image.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/replace_file.h"
#include "base/user_folders.h"
#include "media/gif_encoder.h"
#include "media/still_image.h"

namespace pivra::screenshot {

namespace {

std::error_code io_code(const base::IoError& e) {
  return e.code ? e.code : std::make_error_code(std::errc::io_error);
}

// A shot is replaced whole or not at all: the bytes go to a temporary file
// beside it that is renamed over it, so a full disk keeps the old shot, and
// a link at the name is replaced rather than written through.
ShotResult<> write_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto r = base::replace_file(path, text); !r) return std::unexpected(ScreenshotError::io(io_code(r.error())));
  return {};
}

ShotResult<> write_encoded(const std::filesystem::path& path, media::still::Encoded encoded) {
  if (!encoded) return std::unexpected(ScreenshotError::encode(std::move(encoded.error())));
  return write_whole(path, *encoded);
}

// The removal of a private scratch folder when it goes out of scope.
struct ScratchFolder {
  std::filesystem::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// The GIF encoder writes to a file it opens itself: into a private scratch
// folder, and from there over `path` as every shot is.
constexpr std::size_t kGifReadBack = std::size_t{2} << 30;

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

ShotResult<> save_png(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                      std::uint32_t width, std::uint32_t height) {
  return write_encoded(path, media::still::encode_png_bgra(pixels, width, height));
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
      return save_png(path, pixels, width, height);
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
  auto scratch_path = base::make_private_folder("cobrune-gif-");
  if (!scratch_path) return std::unexpected(std::string("gif encoder: cannot make a scratch folder"));
  const ScratchFolder scratch{*scratch_path};
  const std::filesystem::path part = scratch.path / "shot.gif";
  if (encoder->set_file_path(part.c_str()) != media::gif::Status::ok)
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
  encoder.reset();
  auto bytes = base::read_file(part, {.max_bytes = kGifReadBack, .follow_link = false});
  if (!bytes) return std::unexpected(bytes.error().message());
  if (auto r = base::replace_file(path, *bytes); !r) return std::unexpected(r.error().message());
  return {};
}

namespace {

// Fixed point: weights in 1/16384ths, each output's summing to exactly 16384
// so that a flat picture stays flat; the vertical pass leaves 1/128ths of a
// level for the horizontal one. Both fit the 16-bit lanes of a multiply-add
// with 32-bit sums (x86-64's pmaddwd takes two taps at a time), and the
// weights err by under 1/30000, so the result stays within a level of exact.
constexpr int kWeightBits = 14;
constexpr int kMidBits = 7;

// Taps of one axis, two by two: pair j of output o weighs inputs
// first[o] + 2j and first[o] + 2j + 1 (the second weight 0 past the last tap).
struct TapPairs {
  std::vector<std::uint32_t> first;   // per output
  std::vector<std::uint32_t> pairs;   // per output
  std::vector<std::int16_t> weights;  // 2 * `width` per output
  std::uint32_t width = 0;            // pairs of the widest output
};

TapPairs tap_pairs(std::uint32_t in, std::uint32_t out) {
  const auto taps = triangle_taps(in, out);
  TapPairs f;
  for (const auto& t : taps) f.width = std::max<std::uint32_t>(f.width, std::uint32_t(t.weights.size() + 1) / 2);
  f.first.resize(out);
  f.pairs.resize(out);
  f.weights.assign(std::size_t(out) * f.width * 2, 0);
  for (std::uint32_t o = 0; o < out; ++o) {
    const auto& t = taps[o];
    f.first[o] = std::uint32_t(t.first);
    f.pairs[o] = std::uint32_t(t.weights.size() + 1) / 2;
    std::int16_t* w = &f.weights[std::size_t(o) * f.width * 2];
    int sum = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      w[k] = std::int16_t(std::lround(double(t.weights[k]) * (1 << kWeightBits)));
      sum += w[k];
      if (w[k] > w[largest]) largest = k;
    }
    w[largest] = std::int16_t(w[largest] + (1 << kWeightBits) - sum);
  }
  return f;
}

// One output row of the vertical pass: `bytes` bytes of the input rows the
// taps name, weighed into `mid` (1/128ths of a level; `mid` has 8 spare
// values at the end, left 0, for the horizontal pass's last pair).
void weigh_rows(const std::uint8_t* px, std::size_t bytes, std::uint32_t rows, const TapPairs& vy,
                std::uint32_t y, std::int16_t* mid) {
  constexpr std::int32_t half = 1 << (kWeightBits - kMidBits - 1);
  constexpr int shift = kWeightBits - kMidBits;
  const std::int16_t* w = &vy.weights[std::size_t(y) * vy.width * 2];
  const std::uint32_t pairs = vy.pairs[y];
  auto row = [&](std::size_t r) { return px + std::min<std::size_t>(r, rows - 1) * bytes; };
  // Past the last row the pair's second weight is 0: any row will do.
  auto first_of = [&](std::uint32_t j) { return row(vy.first[y] + 2 * std::size_t(j)); };
  auto second_of = [&](std::uint32_t j) { return row(vy.first[y] + 2 * std::size_t(j) + 1); };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= bytes; i += 16) {
    __m128i s0 = _mm_set1_epi32(half), s1 = s0, s2 = s0, s3 = s0;
    for (std::uint32_t j = 0; j < pairs; ++j) {
      const __m128i weights = _mm_set1_epi32(int(std::uint16_t(w[2 * j])) | int(std::uint16_t(w[2 * j + 1])) << 16);
      const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_of(j) + i));
      const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second_of(j) + i));
      const __m128i a_lo = _mm_unpacklo_epi8(ra, zero), a_hi = _mm_unpackhi_epi8(ra, zero);
      const __m128i b_lo = _mm_unpacklo_epi8(rb, zero), b_hi = _mm_unpackhi_epi8(rb, zero);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(a_lo, b_lo), weights));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(a_lo, b_lo), weights));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(a_hi, b_hi), weights));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(a_hi, b_hi), weights));
    }
    auto* out = reinterpret_cast<__m128i*>(mid + i);
    _mm_storeu_si128(out, _mm_packs_epi32(_mm_srai_epi32(s0, shift), _mm_srai_epi32(s1, shift)));
    _mm_storeu_si128(out + 1, _mm_packs_epi32(_mm_srai_epi32(s2, shift), _mm_srai_epi32(s3, shift)));
  }
#endif
  for (; i < bytes; ++i) {
    std::int32_t sum = half;
    for (std::uint32_t j = 0; j < pairs; ++j) sum += w[2 * j] * first_of(j)[i] + w[2 * j + 1] * second_of(j)[i];
    mid[i] = std::int16_t(sum >> shift);
  }
}

// One output row of the horizontal pass, from the vertical pass's row.
void weigh_columns(const std::int16_t* mid, const TapPairs& hx, std::uint8_t* dst) {
  constexpr std::int32_t half = 1 << (kWeightBits + kMidBits - 1);
  constexpr int shift = kWeightBits + kMidBits;
  const std::size_t outputs = hx.first.size();
  for (std::size_t x = 0; x < outputs; ++x) {
    const std::int16_t* w = &hx.weights[x * hx.width * 2];
    const std::int16_t* p = mid + std::size_t(hx.first[x]) * 4;
#if defined(__SSE2__)
    __m128i acc = _mm_set1_epi32(half);
    for (std::uint32_t j = 0; j < hx.pairs[x]; ++j, p += 8) {
      // Two pixels' channels, interleaved: c0 of both, c1 of both, ...
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i mixed = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
      const __m128i weights = _mm_set1_epi32(int(std::uint16_t(w[2 * j])) | int(std::uint32_t(std::uint16_t(w[2 * j + 1])) << 16));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(mixed, weights));
    }
    const __m128i levels = _mm_srai_epi32(acc, shift);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(levels, levels), _mm_setzero_si128());
    const int bgra = _mm_cvtsi128_si32(packed);
    std::memcpy(dst + x * 4, &bgra, 4);
#else
    std::int32_t acc[4] = {half, half, half, half};
    for (std::uint32_t j = 0; j < hx.pairs[x]; ++j, p += 8)
      for (int c = 0; c < 4; ++c) acc[c] += w[2 * j] * p[c] + w[2 * j + 1] * p[4 + c];
    for (int c = 0; c < 4; ++c) dst[x * 4 + c] = std::uint8_t(std::clamp(acc[c] >> shift, 0, 255));
#endif
  }
}

}  // namespace

std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> px, std::uint32_t w, std::uint32_t h,
                                          std::uint32_t nw, std::uint32_t nh) {
  std::vector<std::uint8_t> out(std::size_t(nw) * nh * 4);
  if (w == 0 || h == 0 || nw == 0 || nh == 0 || !holds(px, w, h)) return out;
  const TapPairs hx = tap_pairs(w, nw);
  const TapPairs vy = tap_pairs(h, nh);
  const std::size_t bytes = std::size_t(w) * 4;
  auto band = [&](std::uint32_t y0, std::uint32_t y1) {
    std::vector<std::int16_t> mid(bytes + 8, 0);
    for (std::uint32_t y = y0; y < y1; ++y) {
      weigh_rows(px.data(), bytes, h, vy, y, mid.data());
      weigh_columns(mid.data(), hx, out.data() + std::size_t(y) * nw * 4);
    }
  };
  // An area recording's frame takes a millisecond or two on one thread;
  // only pictures of several megapixels are worth the pool's hand-offs.
  constexpr std::size_t kPoolPixels = std::size_t(1) << 21;
  if (std::size_t(nw) * nh < kPoolPixels) {
    band(0, nh);
  } else {
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, nh, 64),
                      [&](const tbb::blocked_range<std::uint32_t>& r) { band(r.begin(), r.end()); });
  }
  return out;
}

std::uint32_t scaled_side(std::uint32_t side, float factor) {
  factor = std::clamp(factor, 0.05f, 1.0f);
  if (factor >= 0.999f || side == 0) return side;
  return rounded_side(double(factor) * side);
}

BgraImage scale_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height, float factor) {
  if (width == 0 || height == 0)
    return copy_of(pixels, std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
  const std::uint32_t ow = scaled_side(width, factor), oh = scaled_side(height, factor);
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
