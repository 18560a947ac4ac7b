#include "media/still_image.h"

#include <libdeflate.h>
#include <tbb/parallel_for.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pivra::media::still {

namespace {

constexpr std::uint32_t kMaxSide = 65535;
constexpr std::uint32_t kMaxPngSide = 0x7fffffff;

bool short_buffer(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                  std::size_t channels) {
  return bytes.size() < std::size_t(width) * height * channels;
}

// libdeflate's effort, 1..12. At 7 a 1920x1080 desktop of terminals comes out
// a fifth smaller than zlib's level 6 with libpng's filter choice, in about
// half the time; 8 and above cost twice as much again for a few percent.
constexpr int kDeflateLevel = 7;
// PNG caps a chunk at 2^31 - 1 bytes; big images are split well below that.
constexpr std::size_t kMaxIdat = std::size_t{1} << 24;

bool all_opaque(std::span<const std::uint8_t> bgra, std::size_t pixels) {
  std::uint8_t alpha = 255;
  for (std::size_t i = 0; i < pixels; ++i) alpha &= bgra[i * 4 + 3];
  return alpha == 255;
}

// One row as PNG samples: R, G, B (and A) from B, G, R, A.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void row_samples(
    const std::uint8_t* __restrict bgra, std::uint8_t* __restrict out, std::uint32_t width,
    bool alpha) {
  if (alpha) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out[x * 4] = bgra[x * 4 + 2];
      out[x * 4 + 1] = bgra[x * 4 + 1];
      out[x * 4 + 2] = bgra[x * 4];
      out[x * 4 + 3] = bgra[x * 4 + 3];
    }
  } else {
    for (std::uint32_t x = 0; x < width; ++x) {
      out[x * 3] = bgra[x * 4 + 2];
      out[x * 3 + 1] = bgra[x * 4 + 1];
      out[x * 3 + 2] = bgra[x * 4];
    }
  }
}

// Sum of |residual| of a filtered row, its bytes read as signed: libpng's
// measure of how well a filter predicts a row.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) std::size_t residual_sum(
    const std::uint8_t* __restrict row, std::size_t n) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int v = static_cast<std::int8_t>(row[i]);
    sum += static_cast<std::size_t>(v < 0 ? -v : v);
  }
  return sum;
}

// The four predicting PNG filters of one row (`bpp` bytes a pixel, `prev` the
// row above, zeros for the first).
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void filter_row(
    const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev, std::size_t n,
    std::size_t bpp, std::uint8_t* __restrict sub, std::uint8_t* __restrict up,
    std::uint8_t* __restrict avg, std::uint8_t* __restrict paeth) {
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    sub[i] = static_cast<std::uint8_t>(cur[i] - a);
    up[i] = static_cast<std::uint8_t>(cur[i] - b);
    avg[i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
    paeth[i] = static_cast<std::uint8_t>(cur[i] - predicted);
  }
}

// Rows decided together: enough for deflate's window to show which way packs
// better, few enough to follow a screen from text to photo and back.
constexpr std::uint32_t kBandRows = 32;
// The fast effort the two ways of a band are tried at.
constexpr int kTrialLevel = 1;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// Rows [y0, y1) behind their filter type bytes into `out` (the whole image's
// filtered rows). Two ways are tried per band, and the one deflate packs
// smaller is kept. Text, icons and flat panels repeat exactly: unfiltered rows
// keep those repeats for deflate to find, where predicting filters turn a
// glyph into residuals that change with what stands left of and above it.
// Photographs and gradients predict well: each row takes the filter with the
// smallest residual sum, as libpng does.
void filter_band(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t y0,
                 std::uint32_t y1, bool alpha, std::uint8_t* out) {
  const std::size_t bpp = alpha ? 4 : 3, n = std::size_t{width} * bpp, stride = n + 1;
  std::vector<std::uint8_t> scratch(n * 6, 0);
  std::uint8_t* prev = scratch.data();
  std::uint8_t* cur = prev + n;
  std::uint8_t* candidate[4];
  for (int f = 0; f < 4; ++f) candidate[f] = cur + n * (1 + f);
  // The unfiltered way goes into `out`, the predicted way beside it.
  std::vector<std::uint8_t> predicted(stride * (y1 - y0));
  if (y0 > 0) row_samples(bgra.data() + std::size_t{y0 - 1} * width * 4, prev, width, alpha);
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::uint8_t* plain = out + stride * y;
    plain[0] = 0;
    row_samples(bgra.data() + std::size_t{y} * width * 4, plain + 1, width, alpha);
    std::memcpy(cur, plain + 1, n);
    filter_row(cur, prev, n, bpp, candidate[0], candidate[1], candidate[2], candidate[3]);
    int chosen = 0;
    std::size_t smallest = residual_sum(cur, n);
    for (int f = 0; f < 4; ++f)
      if (const std::size_t sum = residual_sum(candidate[f], n); sum < smallest) {
        smallest = sum;
        chosen = f + 1;
      }
    std::uint8_t* row = &predicted[stride * (y - y0)];
    row[0] = static_cast<std::uint8_t>(chosen);
    std::memcpy(row + 1, chosen == 0 ? cur : candidate[chosen - 1], n);
    std::swap(prev, cur);
  }
  // Without a compressor (out of memory) the band stays unfiltered: valid, only larger.
  const Compressor trial(libdeflate_alloc_compressor(kTrialLevel));
  if (!trial) return;
  const std::size_t bytes = predicted.size();
  std::vector<std::uint8_t> packed(libdeflate_deflate_compress_bound(trial.get(), bytes));
  const std::size_t plain_size =
      libdeflate_deflate_compress(trial.get(), out + stride * y0, bytes, packed.data(), packed.size());
  const std::size_t predicted_size =
      libdeflate_deflate_compress(trial.get(), predicted.data(), bytes, packed.data(), packed.size());
  if (predicted_size < plain_size) std::memcpy(out + stride * y0, predicted.data(), bytes);
}

// Every row behind its filter type byte, bands side by side on the pool.
std::vector<std::uint8_t> filtered_rows(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                        std::uint32_t height, bool alpha) {
  const std::size_t stride = std::size_t{width} * (alpha ? 4 : 3) + 1;
  std::vector<std::uint8_t> out(stride * height);
  const std::uint32_t bands = (height + kBandRows - 1) / kBandRows;
  tbb::parallel_for(std::uint32_t{0}, bands, [&](std::uint32_t band) {
    const std::uint32_t y0 = band * kBandRows;
    filter_band(bgra, width, y0, std::min(height, y0 + kBandRows), alpha, out.data());
  });
  return out;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t be[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                              std::uint8_t(v)};
  out.insert(out.end(), be, be + 4);
}

// Length, type, data and the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  put_u32(out, libdeflate_crc32(0, out.data() + start, size + 4));
}

}  // namespace

Encoded encode_png_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                        std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("png: empty image"));
  if (width > kMaxPngSide || height > kMaxPngSide)
    return std::unexpected(std::string("png: image size must be at most 2^31 - 1 pixels a side"));
  if (short_buffer(bgra, width, height, 4))
    return std::unexpected(std::string("png: pixel buffer too short"));
  const bool alpha = !all_opaque(bgra, std::size_t{width} * height);
  const std::vector<std::uint8_t> rows = filtered_rows(bgra, width, height, alpha);
  const Compressor compressor(libdeflate_alloc_compressor(kDeflateLevel));
  if (!compressor) return std::unexpected(std::string("png: out of memory"));
  // Left uninitialised: only the compressed bytes are ever touched.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rows.size());
  const auto stream = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
  const std::size_t packed =
      libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), stream.get(), bound);
  if (packed == 0) return std::unexpected(std::string("png: compression failed"));

  std::vector<std::uint8_t> png;
  png.reserve(packed + 64 + packed / kMaxIdat * 12);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.insert(png.end(), kSignature, kSignature + 8);
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  // 8 bits a sample, RGB (2) or RGBA (6), deflate, adaptive filters, not interlaced.
  header.insert(header.end(), {8, std::uint8_t(alpha ? 6 : 2), 0, 0, 0});
  put_chunk(png, "IHDR", header.data(), header.size());
  for (std::size_t at = 0; at < packed; at += kMaxIdat)
    put_chunk(png, "IDAT", stream.get() + at, std::min(kMaxIdat, packed - at));
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

Encoded encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                        std::uint32_t height, int quality) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return std::unexpected(std::string("jpeg: image size must be 1 to 65535 pixels a side"));
  if (short_buffer(rgb, width, height, 3))
    return std::unexpected(std::string("jpeg: pixel buffer too short"));
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
  if (!tj) return std::unexpected(std::string("jpeg: ") + tjGetErrorStr2(nullptr));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.get(), rgb.data(), int(width), 0, int(height), TJPF_RGB, &out,
                             &size, TJSAMP_444, quality < 1 ? 1 : quality > 100 ? 100 : quality,
                             TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0) return std::unexpected(std::string("jpeg: ") + tjGetErrorStr2(tj.get()));
  return std::vector<std::uint8_t>(out, out + size);
}

Encoded encode_webp_lossless_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                  std::uint32_t height) {
  if (width == 0 || height == 0 || width > 16383 || height > 16383)
    return std::unexpected(std::string("webp: image size must be 1 to 16383 pixels a side"));
  if (short_buffer(bgra, width, height, 4)) return std::unexpected(std::string("webp"));
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), int(width), int(height),
                                                  int(width * 4), &out);
  std::unique_ptr<std::uint8_t, void (*)(void*)> owned(out, WebPFree);
  if (size == 0) return std::unexpected(std::string("webp: the encoder failed"));
  return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace pivra::media::still
