#include "recognize/vision_ocr.h"

#include <algorithm>
#include <string_view>

#include "recognize/unicode_space.h"

namespace pivra::recognize::vision_ocr {

namespace {

constexpr std::uint32_t kBorder = 16;
constexpr std::uint32_t kMinSide = 320;

// Decodes the UTF-8 text into scalar values, one std::string per scalar.
std::vector<std::string_view> scalars(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xc0) == 0x80) {
      ++n;
    }
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

bool is_break_character(std::string_view c) {
  return c.size() == 1 && std::string_view(" &-/=?_").find(c[0]) != std::string_view::npos;
}

}  // namespace

std::expected<PreparedImage, CaptureError> prepare_image(std::span<const std::uint8_t> pixels,
                                                         std::uint32_t width,
                                                         std::uint32_t height,
                                                         const char* too_small_message) {
  if (width < 2 || height < 2 ||
      pixels.size() / 4 / width < height) {  // division keeps huge sizes from overflowing
    return std::unexpected(CaptureError::target_unavailable(too_small_message));
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  std::uint64_t sum[3] = {0, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      sum[c] += pixels[i * 4 + c];
    }
  }
  const std::uint8_t mean[4] = {static_cast<std::uint8_t>(sum[0] / count),
                                static_cast<std::uint8_t>(sum[1] / count),
                                static_cast<std::uint8_t>(sum[2] / count), 255};
  const std::uint32_t cw = width + 2 * kBorder, ch = height + 2 * kBorder;
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(cw) * ch * 4);
  for (std::size_t i = 0; i < canvas.size(); i += 4) {
    std::copy(mean, mean + 4, &canvas[i]);
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = &pixels[static_cast<std::size_t>(y) * width * 4];
    std::uint8_t* dst = &canvas[((static_cast<std::size_t>(y) + kBorder) * cw + kBorder) * 4];
    std::copy(src, src + static_cast<std::size_t>(width) * 4, dst);
    for (std::uint32_t x = 0; x < width; ++x) {
      dst[x * 4 + 3] = 255;
    }
  }
  PreparedImage image;
  image.input_width = width;
  image.input_height = height;
  const std::uint32_t m = std::max(cw, ch);
  if (m >= kMinSide) {
    image.bgra = std::move(canvas);
    image.width = cw;
    image.height = ch;
    return image;
  }
  const std::uint32_t f = std::max<std::uint32_t>((m + kMinSide - 1) / m, 2);
  image.scale = f;
  image.width = cw * f;
  image.height = ch * f;
  image.bgra.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = &canvas[static_cast<std::size_t>(y / f) * cw * 4];
    std::uint8_t* dst = &image.bgra[static_cast<std::size_t>(y) * image.width * 4];
    for (std::uint32_t x = 0; x < image.width; ++x) {
      std::copy(src + (x / f) * 4, src + (x / f) * 4 + 4, dst + x * 4);
    }
  }
  return image;
}

std::vector<OcrLine> layout_qr_payload(std::string_view payload, float px, float py, float pw,
                                       float width, float height) {
  const float w = std::max(width, 1.0f), h = std::max(height, 1.0f);
  const float y0 = std::min(py, std::max(h - 22.0f, 0.0f));
  const float x0 = std::min(px, std::max(w - 8.0f, 0.0f));
  const float line_width = std::max(std::min(std::max(w - x0 - 12.0f, pw), w - x0), 48.0f);
  const std::size_t n = std::clamp<std::size_t>(static_cast<std::size_t>(line_width / 11.0f), 12, 96);
  const std::size_t threshold = n * 86 / 256;
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start <= payload.size()) {
    const std::size_t end = std::min(payload.find('\n', start), payload.size());
    const auto piece = scalars(payload.substr(start, end - start));
    for (std::size_t at = 0; at < piece.size();) {
      std::size_t take = std::min(n, piece.size() - at);
      if (at + take < piece.size()) {  // more text follows: prefer a natural break
        for (std::size_t k = take; k-- > threshold + 1;) {
          if (is_break_character(piece[at + k])) {
            take = k + 1;
            break;
          }
        }
      }
      std::string chunk;
      for (std::size_t k = 0; k < take; ++k) {
        chunk += piece[at + k];
      }
      texts.push_back(std::move(chunk));
      at += take;
    }
    start = end + 1;
  }
  if (texts.empty()) {
    const auto trimmed = trim_unicode_space(payload);
    if (!trimmed.empty()) {
      texts.emplace_back(trimmed);
    }
  }
  std::vector<OcrLine> lines;
  float y = y0;
  for (auto& text : texts) {
    if (!lines.empty()) {
      y = std::min(y + 26.0f, std::max(h - 22.0f, 0.0f));
    }
    lines.push_back({std::move(text), x0, y, line_width, 22.0f});
  }
  return lines;
}

}  // namespace pivra::recognize::vision_ocr
