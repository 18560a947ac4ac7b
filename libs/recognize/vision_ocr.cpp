#include "recognize/vision_ocr.h"

#include <omp.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include <ZXing/ReadBarcode.h>
#include <fmt/format.h>

#include "base/thread_name.h"
#include "recognize/unicode_space.h"

namespace pivra::recognize::vision_ocr {

namespace {

constexpr std::uint32_t kBorder = 16;
constexpr std::uint32_t kMinSide = 320;

// One recognised region: its text and its box as fractions of the canvas,
// origin at the bottom left.
struct Observation {
  std::string text;
  double x = 0, y = 0, width = 0, height = 0;
};

struct PixelBox {
  float x = 0, y = 0, width = 1, height = 1;
};

PixelBox to_input_pixels(const Observation& o, const PreparedImage& image) {
  const double cw = image.width, ch = image.height;
  const double f = std::max<std::uint32_t>(image.scale, 1);
  const double w = std::max<std::uint32_t>(image.input_width, 1);
  const double h = std::max<std::uint32_t>(image.input_height, 1);
  const double px = std::clamp(o.x * cw / f - kBorder, 0.0, w);
  const double py = std::clamp((1.0 - o.y - o.height) * ch / f - kBorder, 0.0, h);
  const double pw = std::min(std::max(o.width * cw / f, 1.0), std::max(w - px, 1.0));
  const double ph = std::min(std::max(o.height * ch / f, 1.0), std::max(h - py, 1.0));
  return {static_cast<float>(px), static_cast<float>(py), static_cast<float>(pw),
          static_cast<float>(ph)};
}

Observation from_canvas_box(std::string text, double left, double top, double right,
                            double bottom, const PreparedImage& image) {
  const double cw = image.width, ch = image.height;
  return {std::move(text), left / cw, 1.0 - bottom / ch, (right - left) / cw, (bottom - top) / ch};
}

struct TessDeleter {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};

// Loading a language model takes a while, so each thread keeps its engines.
tesseract::TessBaseAPI* engine(const std::string& languages) {
  thread_local std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI, TessDeleter>> engines;
  auto it = engines.find(languages);
  if (it == engines.end()) {
    std::unique_ptr<tesseract::TessBaseAPI, TessDeleter> api(new tesseract::TessBaseAPI());
    if (api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
      return nullptr;
    }
    api->SetVariable("debug_file", "/dev/null");
    it = engines.emplace(languages, std::move(api)).first;
  }
  return it->second.get();
}

// A few threads that read text lines beside the caller; reading a line is the
// slow part of recognition, and lines are independent.
class LinePool {
 public:
  static LinePool& instance() {
    static LinePool pool;
    return pool;
  }

  std::size_t size() const { return threads_.size(); }

  std::future<void> submit(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    ready_.notify_one();
    return done;
  }

 private:
  LinePool() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = std::clamp(cores / 4, 1u, 3u);
    for (unsigned i = 0; i < helpers; ++i) {
      threads_.emplace_back([this](std::stop_token stop) { run(stop); });
    }
  }

  ~LinePool() {
    {
      // Under the mutex, so that no thread misses the wake-up between its check and its wait.
      std::lock_guard lock(mutex_);
      for (auto& t : threads_) {
        t.request_stop();
      }
    }
    ready_.notify_all();
  }

  void run(std::stop_token stop) {
    base::set_current_thread_name("pivra-ocr");
    for (;;) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stop.stop_requested() || !jobs_.empty(); });
      if (stop.stop_requested()) {
        return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<void()>> jobs_;
  std::vector<std::jthread> threads_;
};

struct LineBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Reads the given lines of the grey canvas with this thread's engine.
// Returns false when the engine cannot be loaded.
bool read_lines(const std::vector<std::uint8_t>& grey, const PreparedImage& image,
                const std::string& languages, std::span<const LineBox> boxes,
                std::span<std::string> texts) {
  // The engine's own OpenMP teams only spin against each other once lines are
  // read side by side; the batches are the parallelism (a per-thread setting).
  omp_set_max_active_levels(0);
  tesseract::TessBaseAPI* api = engine(languages);
  if (api == nullptr) {
    return false;
  }
  api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  api->SetImage(grey.data(), static_cast<int>(image.width), static_cast<int>(image.height), 1,
                static_cast<int>(image.width));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // The engine reads a line far better with some background around it.
    const LineBox& b = boxes[i];
    const int pad = std::max(4, (b.bottom - b.top) / 3);
    const int left = std::max(b.left - pad, 0), top = std::max(b.top - pad, 0);
    const int right = std::min<int>(b.right + pad, static_cast<int>(image.width));
    const int bottom = std::min<int>(b.bottom + pad, static_cast<int>(image.height));
    api->SetRectangle(left, top, right - left, bottom - top);
    std::unique_ptr<char[]> text(api->GetUTF8Text());
    texts[i] = text ? text.get() : "";
    while (!texts[i].empty() && (texts[i].back() == '\n' || texts[i].back() == '\r')) {
      texts[i].pop_back();  // the engine ends every line with a line feed
    }
  }
  api->Clear();
  return true;
}

// One recognition pass over the canvas: the layout finds the text lines, which
// are then read in parallel batches.
std::expected<std::vector<Observation>, CaptureError> text_pass(const PreparedImage& image,
                                                                const std::string& languages) {
  const auto missing = [&] {
    return std::unexpected(CaptureError::encoder(fmt::format(
        "Tesseract OCR failed: the language data \"{}\" is not installed", languages)));
  };
  tesseract::TessBaseAPI* api = engine(languages);
  if (api == nullptr) {
    return missing();
  }
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = &image.bgra[i * 4];
    grey[i] = static_cast<std::uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
  }
  // Screens hold scattered labels more than pages of prose; lines are grouped afterwards.
  api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  api->SetImage(grey.data(), static_cast<int>(image.width), static_cast<int>(image.height), 1,
                static_cast<int>(image.width));
  std::vector<LineBox> boxes;
  {
    std::unique_ptr<tesseract::PageIterator> layout(api->AnalyseLayout());
    if (layout) {
      do {
        LineBox b;
        if (layout->BoundingBox(tesseract::RIL_TEXTLINE, &b.left, &b.top, &b.right, &b.bottom) &&
            b.right > b.left && b.bottom > b.top) {
          boxes.push_back(b);
        }
      } while (layout->Next(tesseract::RIL_TEXTLINE));
    }
  }
  api->Clear();

  // Contiguous batches: the caller reads the first, the pool the others.
  std::vector<std::string> texts(boxes.size());
  LinePool& pool = LinePool::instance();
  constexpr std::size_t kMinLinesPerBatch = 3;
  const std::size_t batches =
      std::clamp<std::size_t>(boxes.size() / kMinLinesPerBatch, 1, pool.size() + 1);
  const std::size_t per_batch = (boxes.size() + batches - 1) / batches;
  std::vector<std::future<void>> pending;
  std::atomic<bool> all_loaded{true};
  auto batch = [&](std::size_t k) {
    const std::size_t begin = std::min(k * per_batch, boxes.size());
    const std::size_t end = std::min(begin + per_batch, boxes.size());
    if (!read_lines(grey, image, languages, std::span(boxes).subspan(begin, end - begin),
                    std::span(texts).subspan(begin, end - begin))) {
      all_loaded = false;
    }
  };
  for (std::size_t k = 1; k < batches; ++k) {
    pending.push_back(pool.submit([&batch, k] { batch(k); }));
  }
  batch(0);
  for (auto& p : pending) {
    p.get();
  }
  if (!all_loaded) {
    return missing();
  }
  std::vector<Observation> observations;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (is_blank(texts[i])) {
      continue;
    }
    const LineBox& b = boxes[i];
    observations.push_back(
        from_canvas_box(std::move(texts[i]), b.left, b.top, b.right, b.bottom, image));
  }
  return observations;
}

std::vector<OcrLine> group_lines(std::vector<Observation> observations,
                                 const PreparedImage& image) {
  std::stable_sort(observations.begin(), observations.end(),
                   [](const Observation& a, const Observation& b) { return a.y > b.y; });
  std::vector<std::vector<Observation>> groups;
  for (auto& o : observations) {
    if (!groups.empty()) {
      const Observation& first = groups.back().front();
      if (std::abs(o.y - first.y) <= 0.5 * std::max(first.height, o.height)) {
        groups.back().push_back(std::move(o));
        continue;
      }
    }
    groups.push_back({std::move(o)});
  }
  std::vector<OcrLine> lines;
  for (auto& group : groups) {
    std::stable_sort(group.begin(), group.end(),
                     [](const Observation& a, const Observation& b) { return a.x < b.x; });
    std::string text;
    float left = 0, top = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
      const PixelBox box = to_input_pixels(group[i], image);
      if (i == 0) {
        left = box.x;
        top = box.y;
        right = box.x + box.width;
        bottom = box.y + box.height;
      } else {
        text += ' ';
        left = std::min(left, box.x);
        top = std::min(top, box.y);
        right = std::max(right, box.x + box.width);
        bottom = std::max(bottom, box.y + box.height);
      }
      text += group[i].text;
    }
    if (is_blank(text)) {
      continue;
    }
    lines.push_back({std::move(text), left, top, std::max(right - left, 1.0f),
                     std::max(bottom - top, 1.0f)});
  }
  return lines;
}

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

std::expected<OcrLayout, CaptureError> recognize_layout(std::span<const std::uint8_t> pixels,
                                                        std::uint32_t width,
                                                        std::uint32_t height) {
  auto image = prepare_image(pixels, width, height, "ocr image buffer is empty or too small");
  if (!image) {
    return std::unexpected(image.error());
  }
  // First pass with the Chinese and English models together; when it finds
  // nothing (or the Chinese data is missing), English alone.
  auto first = text_pass(*image, "chi_sim+eng");
  std::vector<Observation> observations;
  if (first && !first->empty()) {
    observations = std::move(*first);
  } else {
    auto second = text_pass(*image, "eng");
    if (second) {
      observations = std::move(*second);
    } else if (!first) {
      return std::unexpected(second.error());
    }
  }
  return OcrLayout{group_lines(std::move(observations), *image)};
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

std::expected<OcrLayout, CaptureError> recognize_qr_layout(std::span<const std::uint8_t> pixels,
                                                           std::uint32_t width,
                                                           std::uint32_t height) {
  auto image = prepare_image(pixels, width, height, "qr image buffer is empty or too small");
  if (!image) {
    return std::unexpected(image.error());
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  const ZXing::ImageView view(image->bgra.data(), static_cast<int>(image->width),
                              static_cast<int>(image->height), ZXing::ImageFormat::BGRX);
  std::vector<Observation> codes;
  for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
    if (!result.isValid()) {
      continue;
    }
    std::string payload = result.text();
    if (is_blank(payload)) {
      continue;
    }
    const auto& corners = result.position();
    double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const auto& p : corners) {
      left = std::min<double>(left, p.x);
      right = std::max<double>(right, p.x);
      top = std::min<double>(top, p.y);
      bottom = std::max<double>(bottom, p.y);
    }
    codes.push_back(from_canvas_box(std::move(payload), left, top, right + 1, bottom + 1, *image));
  }
  std::stable_sort(codes.begin(), codes.end(), [](const Observation& a, const Observation& b) {
    return a.y != b.y ? a.y > b.y : a.x < b.x;
  });
  OcrLayout layout;
  for (const auto& code : codes) {
    const PixelBox box = to_input_pixels(code, *image);
    auto lines = layout_qr_payload(code.text, box.x, box.y, box.width,
                                   static_cast<float>(image->input_width),
                                   static_cast<float>(image->input_height));
    std::move(lines.begin(), lines.end(), std::back_inserter(layout.lines));
  }
  return layout;
}

}  // namespace pivra::recognize::vision_ocr

namespace pivra::recognize {

std::expected<std::string, CaptureError> recognize_text(std::span<const std::uint8_t> pixels,
                                                        std::uint32_t width,
                                                        std::uint32_t height) {
  auto layout = vision_ocr::recognize_layout(pixels, width, height);
  if (!layout) {
    return std::unexpected(layout.error());
  }
  return layout->text();
}

}  // namespace pivra::recognize
