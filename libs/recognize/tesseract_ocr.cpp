#include "recognize/ocr_engines.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <span>

#include <ZXing/ReadBarcode.h>
#include <fmt/format.h>

#include "base/diag.h"
#include "base/thread_name.h"
#include "recognize/contrast_grey.h"
#include "recognize/engine_pool.h"
#include "recognize/line_readings.h"
#include "recognize/reading_order.h"
#include "recognize/unicode_space.h"
#include "recognize/vision_ocr.h"

namespace pivra::recognize::vision_ocr {

namespace {

constexpr std::uint32_t kBorder = 16;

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

// One model for Latin text, and the Chinese one for the lines whose Latin
// reading shows Chinese script in it (calls_for_chinese), however sure the
// Latin model was of the letters it made of it: a plainly Latin line is read
// once. The Chinese model reads the Latin words of a mixed line as well:
// the Chinese and English models together would read every line twice over,
// taking a third more time and 14 MB more per engine, while the plain Latin
// lines already have their English reading.
constexpr std::string_view kLatin = "eng";
constexpr std::string_view kChinese = "chi_sim";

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

std::size_t reader_count() { return LinePool::instance().size() + 1; }

// Calls `read(reader, k)` for every k in 0..count on up to `readers`
// readers: reader 0 is the caller, the others helpers of the pool that start
// only when `start(reader)` says they have something to read with. Each
// reader takes the next unread line until none is left, so the lines are
// shared out among as many readers as got going.
void share_out(std::size_t count, std::size_t readers, const std::function<bool(std::size_t)>& start,
               const std::function<void(std::size_t, std::size_t)>& read) {
  std::atomic<std::size_t> next{0};
  auto read_on = [&](std::size_t reader) {
    for (std::size_t k = next++; k < count; k = next++) {
      read(reader, k);
    }
  };
  std::vector<std::future<void>> pending;
  for (std::size_t r = 1; r < readers; ++r) {
    pending.push_back(LinePool::instance().submit([&, r] {
      // A helper that comes late finds nothing left and loads no engine.
      if (next.load() < count && start(r)) {
        read_on(r);
      }
    }));
  }
  read_on(0);
  for (auto& p : pending) {
    p.get();
  }
}

// The engine's own OpenMP teams only spin against each other once lines are
// read side by side; the readers are the parallelism. The setting belongs to
// the thread, so the caller's is put back afterwards.
class NoNestedTeams {
 public:
  NoNestedTeams() : saved_(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
  ~NoNestedTeams() { omp_set_max_active_levels(saved_); }
  NoNestedTeams(const NoNestedTeams&) = delete;
  NoNestedTeams& operator=(const NoNestedTeams&) = delete;

 private:
  int saved_;
};

std::string_view package_of(std::string_view language) {
  return language == "chi_sim" ? "tesseract-ocr-chi-sim" : "tesseract-ocr-eng";
}

// Names the language data that is missing from the data folder, and how to install it.
CaptureError missing_data() {
  const std::string folder = engine_pool::data_folder();
  std::vector<std::string_view> missing;
  for (std::string_view language : {std::string_view("eng"), std::string_view("chi_sim")}) {
    std::error_code ec;
    if (!std::filesystem::exists(
            std::filesystem::path(folder) / fmt::format("{}.traineddata", language), ec)) {
      missing.push_back(language);
    }
  }
  if (missing.empty()) {
    return CaptureError::other(fmt::format(
        "Tesseract OCR failed: the language data \"{}\" in {} could not be loaded", kLatin, folder));
  }
  std::string names, packages;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    names += fmt::format("{}\"{}\"", i == 0 ? "" : " and ", missing[i]);
    packages += fmt::format("{}{}", i == 0 ? "" : " ", package_of(missing[i]));
  }
  return CaptureError::other(fmt::format(
      "Tesseract OCR failed: the language data {} is not installed in {} (install it with `sudo "
      "apt install {}`)",
      names, folder, packages));
}

struct LineBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The pieces of text of the canvas, found in its grey image chosen region by
// region: coloured text on a dark theme and every band of a coloured screen
// come out dark on white, where one threshold for the screen loses some.
std::expected<std::vector<LineBox>, CaptureError> find_pieces(const PreparedImage& image) {
  engine_pool::Lease api = engine_pool::lease(kLatin, reader_count());
  if (!api) {
    return std::unexpected(missing_data());
  }
  const NoNestedTeams no_nested_teams;
  // Screens hold scattered labels more than pages of prose; lines are grouped afterwards.
  api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  const auto grey =
      regional_contrast_grey(image.bgra, std::size_t{image.width} * 4, image.width, image.height);
  api->SetImage(grey.data(), static_cast<int>(image.width), static_cast<int>(image.height), 1,
                static_cast<int>(image.width));
  std::vector<LineBox> boxes;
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
  return boxes;
}

using Reading = LineReading;

Reading read_grey_line(tesseract::TessBaseAPI& api, std::span<const std::uint8_t> grey, std::uint32_t padded_width,
                       std::uint32_t padded_height, std::uint32_t pad, std::uint32_t height);

// Reads one line from its own grey image: the line's box, cut out of the
// canvas, and a white margin around it, since the engine reads a line far
// better with some background around it. The margin is drawn rather than cut
// out with the line, which would bring in the edges of the lines above and
// below in tightly set text.
Reading read_line(tesseract::TessBaseAPI& api, const PreparedImage& image, const LineBox& b) {
  const int left = std::max(b.left - 1, 0), top = std::max(b.top - 1, 0);
  const int right = std::min<int>(b.right + 1, static_cast<int>(image.width));
  const int bottom = std::min<int>(b.bottom + 1, static_cast<int>(image.height));
  const auto width = static_cast<std::uint32_t>(right - left);
  const auto height = static_cast<std::uint32_t>(bottom - top);
  const std::size_t stride = std::size_t{image.width} * 4;
  const auto line = contrast_grey(
      std::span(image.bgra).subspan(static_cast<std::size_t>(top) * stride + left * 4), stride,
      width, height);
  const std::uint32_t pad = std::max<std::uint32_t>(4, height / 3);
  const std::uint32_t padded_width = width + 2 * pad, padded_height = height + 2 * pad;
  std::vector<std::uint8_t> grey(std::size_t{padded_width} * padded_height, 255);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::copy_n(&line[std::size_t{y} * width], width,
                &grey[std::size_t{y + pad} * padded_width + pad]);
  }
  api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  Reading reading = read_grey_line(api, grey, padded_width, padded_height, pad, height);
  // A check box read as text: glued to the label's capital it reads as
  // letters before it ("VIInclude") and spoils the word after it
  // ("VIIndude"); a pixel or two away, as a word of its own ("wv) Show the
  // pointer"). Judged by its shape, it is left out of the line (and what was
  // read of it, a tick breaking out of the box), which is read again without
  // it.
  if (const auto mark = box_mark(reading)) {
    // A theme's light outline is no ink to the layout, which may have cut
    // the line at the tick and the label, inside the box's top and bottom
    // edges: the box is looked for in a taller cut.
    const int reach = std::max(2, int(height) / 4);
    const int tall_top = std::max(top - reach, 0);
    const int tall_bottom = std::min(bottom + reach, static_cast<int>(image.height));
    const auto tall_height = static_cast<std::uint32_t>(tall_bottom - tall_top);
    const auto tall = contrast_grey(
        std::span(image.bgra).subspan(static_cast<std::size_t>(tall_top) * stride + left * 4), stride, width,
        tall_height);
    // From the line's start, within a line's height of it or the text after
    // the mark: the engine's boxes of such marks are loose.
    if (const auto end = box_outline_end(tall, width, tall_height, 0, std::max(mark->text_left, int(height)),
                                         int(height))) {
      auto blank_to = [&](int blank) {
        for (std::uint32_t y = 0; y < height; ++y)
          std::fill_n(&grey[std::size_t{y + pad} * padded_width + pad],
                      std::min<std::uint32_t>(std::uint32_t(std::max(blank, 0)), width), std::uint8_t{255});
        reading = read_grey_line(api, grey, padded_width, padded_height, pad, height);
      };
      const int blank = std::max(*end, std::min(mark->mark_right + 1, mark->text_left));
      blank_to(blank);
      // A tick breaking out of the box's right edge leaves a stroke past it,
      // read as a mark of its own ("¢ Show") or glued to the label ("“show").
      if (const auto rest = mark_after_box(reading, blank, int(height))) {
        blank_to(*rest);
      }
    }
  }
  return reading;
}

// Reads a line's padded grey image (the engine set to read one line).
Reading read_grey_line(tesseract::TessBaseAPI& api, std::span<const std::uint8_t> grey, std::uint32_t padded_width,
                       std::uint32_t padded_height, std::uint32_t pad, std::uint32_t height) {
  api.SetImage(grey.data(), static_cast<int>(padded_width), static_cast<int>(padded_height), 1,
               static_cast<int>(padded_width));
  Reading reading;
  if (api.Recognize(nullptr) != 0) {
    return reading;
  }
  std::unique_ptr<char[]> text(api.GetUTF8Text());
  reading.text = text ? text.get() : "";
  while (!reading.text.empty() && (reading.text.back() == '\n' || reading.text.back() == '\r')) {
    reading.text.pop_back();  // the engine ends every line with a line feed
  }
  reading.mean_confidence = static_cast<float>(api.MeanTextConf());
  reading.height = static_cast<int>(height);
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  std::optional<float> least;
  auto piece_at = [&](tesseract::PageIteratorLevel level) {
    ReadPiece p;
    std::unique_ptr<char[]> t(it->GetUTF8Text(level));
    p.text = t ? t.get() : "";
    p.confidence = it->Confidence(level);
    if (it->BoundingBox(level, &p.left, &p.top, &p.right, &p.bottom)) {
      p.left -= static_cast<int>(pad);
      p.right -= static_cast<int>(pad);
      p.top -= static_cast<int>(pad);
      p.bottom -= static_cast<int>(pad);
    }
    return p;
  };
  if (it) {
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
        ReadWord w;
        static_cast<ReadPiece&>(w) = piece_at(tesseract::RIL_WORD);
        least = least ? std::min(*least, w.confidence) : w.confidence;
        reading.words.push_back(std::move(w));
      }
      if (!reading.words.empty()) reading.words.back().symbols.push_back(piece_at(tesseract::RIL_SYMBOL));
    } while (it->Next(tesseract::RIL_SYMBOL));
  }
  reading.least_confidence = least.value_or(0);
  // Where the reading's text has a space between two words (Chinese words
  // often have none).
  std::size_t at = 0;
  for (std::size_t i = 0; i < reading.words.size(); ++i) {
    ReadWord& w = reading.words[i];
    const std::size_t found = w.text.empty() ? std::string::npos : reading.text.find(w.text, at);
    if (found == std::string::npos) continue;
    w.space_before = i > 0 && reading.text.find_first_not_of(' ', at) != at;
    at = found + w.text.size();
  }
  return reading;
}

// A helper's engine of its own costs as much CPU as reading some four
// lines (its load and its first line's tables) and saves only time: on a
// page shorter than this the call is over in half a second whoever reads
// it, so helpers read only with engines loaded already. On a longer one
// they may also release another set's idle engines: a Chinese engine
// loads in about the time the English one reads some thirty lines.
constexpr std::size_t kLinesWorthALoad = 40;

// Reads the lines `which` of `boxes` with engines of `languages`: one the
// caller waits for, and those the pool can lend helpers at once, a few lines
// each at least; `on_read(k)` after each, and none that `read_elsewhere(k)`
// takes instead. `readers_wanted`: how many engines the lines could have
// used. False when the engine cannot be loaded.
bool read_lines(const PreparedImage& image, std::span<const LineBox> boxes,
                std::span<const std::size_t> which, std::string_view languages,
                std::span<Reading> readings, const std::function<void(std::size_t)>& on_read = {},
                const std::function<bool(std::size_t)>& read_elsewhere = {},
                std::size_t* readers_wanted = nullptr) {
  if (which.empty()) {
    return true;
  }
  constexpr std::size_t kMinLinesPerReader = 3;
  const engine_pool::Room room =
      which.size() >= kLinesWorthALoad ? engine_pool::Room::kReclaim : engine_pool::Room::kIdle;
  const std::size_t readers =
      std::clamp<std::size_t>(which.size() / kMinLinesPerReader, 1, reader_count());
  if (readers_wanted) {
    *readers_wanted = readers;
  }
  std::vector<engine_pool::Lease> engines(readers);
  engines[0] = engine_pool::lease(languages, readers);
  if (!engines[0]) {
    return false;
  }
  share_out(
      which.size(), readers,
      [&](std::size_t reader) {
        engines[reader] = engine_pool::try_lease(languages, readers, room);
        return static_cast<bool>(engines[reader]);
      },
      [&](std::size_t reader, std::size_t k) {
        if (read_elsewhere && read_elsewhere(k)) {
          return;
        }
        const NoNestedTeams no_nested_teams;
        readings[k] = read_line(*engines[reader].get(), image, boxes[which[k]]);
        if (on_read) {
          on_read(k);
        }
      });
  return true;
}

// The lines for the Chinese model, handed to a Chinese reader beside the
// English ones as they come, and those it has read.
class UnsureLines {
 public:
  explicit UnsureLines(std::size_t lines) : read_(lines, false) {}

  void add(std::size_t line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    ready_.notify_one();
  }
  // The English readers are done: no line is added any more.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    ready_.notify_all();
  }
  // The next line, waiting for one; empty once all are taken and no more come.
  std::optional<std::size_t> next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !lines_.empty() || finished_; });
    if (lines_.empty()) {
      return std::nullopt;
    }
    const std::size_t line = lines_.front();
    lines_.pop_front();
    return line;
  }
  // The reader beside has started, has read `line`, has stopped.
  void reader_started() {
    std::lock_guard lock(mutex_);
    reading_ = true;
  }
  void line_read(std::size_t line) {
    {
      std::lock_guard lock(mutex_);
      read_[line] = true;
    }
    done_.notify_all();
  }
  void reader_stopped() {
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
    }
    done_.notify_all();
  }
  // Waits for `line` to be read while the reader beside is at work on it or
  // has it next, no other line before it (never for a reader that has not
  // started: it may wait for a thread the English readers hold); whether it
  // was read. An English reader waits for one line's reading at the most.
  bool wait_read(std::size_t line) {
    std::unique_lock lock(mutex_);
    if (!lines_.empty() && lines_.front() != line) return false;
    done_.wait(lock, [&] { return read_[line] || !reading_; });
    return read_[line];
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, done_;
  std::deque<std::size_t> lines_;
  std::vector<bool> read_;
  bool finished_ = false;
  bool reading_ = false;
};

// The lines read, in input pixels; blank ones left out.
std::vector<OcrLine> lines_read(std::vector<Reading>& readings, std::span<const LineBox> lines,
                                const PreparedImage& image) {
  std::vector<OcrLine> read;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (is_blank(readings[i].text)) {
      continue;
    }
    const LineBox& b = lines[i];
    const PixelBox box =
        to_input_pixels(from_canvas_box({}, b.left, b.top, b.right, b.bottom, image), image);
    read.push_back({std::move(readings[i].text), box.x, box.y, box.width, box.height});
  }
  return read;
}

// Recognition of the canvas: the layout finds pieces of text, which make up
// lines in reading order; the lines are read side by side, first with
// the Latin model.
std::expected<std::vector<OcrLine>, CaptureError> read_text_lines(const PreparedImage& image) {
  auto pieces = find_pieces(image);
  if (!pieces) {
    return std::unexpected(pieces.error());
  }
  // A line is read whole: the layout cuts lines at wide spaces, and a piece
  // read alone loses the context the models need ("-rwxr-xr-x" of a listing
  // comes out "-Pwxr-xXr-X").
  std::vector<OcrLine> placed;
  for (const LineBox& b : *pieces) {
    placed.push_back({"piece", static_cast<float>(b.left), static_cast<float>(b.top),
                      static_cast<float>(b.right - b.left), static_cast<float>(b.bottom - b.top)});
  }
  std::vector<LineBox> lines;
  for (const OcrLine& line : group_into_lines(std::move(placed))) {
    lines.push_back({static_cast<int>(line.x), static_cast<int>(line.y),
                     static_cast<int>(line.x + line.width), static_cast<int>(line.y + line.height)});
  }
  // Each line is read a little wider than its box: the layout can miss the
  // outer strokes of a character at either end ("第" read as "多" when its
  // left sweep is cut off). The reach stays well inside a column gutter.
  std::vector<LineBox> reach = lines;
  for (LineBox& b : reach) {
    const int more = (b.bottom - b.top) / 2;
    b.left = std::max(b.left - more, 0);
    b.right = std::min(b.right + more, static_cast<int>(image.width));
  }
  // The English readers go first; the lines that show Chinese script are read
  // again by the Chinese model beside them, its engine loading while they
  // read, else after them.
  // A line after one of ideographs goes to the Chinese model first, and to
  // the English one only where that reading holds Latin text it is unsure
  // of; so does the line after one read so that needed no English reading:
  // a page of Chinese is read once but its first line or two.
  enum class Read { kNot, kLatin, kIdeographs, kChineseFirst };
  std::vector<std::size_t> all(lines.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  std::vector<Reading> readings(all.size());
  std::vector<std::optional<Reading>> chinese(all.size());
  std::vector<std::atomic<Read>> read(all.size());
  UnsureLines handed_over(all.size());
  std::once_flag beside_started;
  std::future<void> beside;
  // On a short page the English model reads with one engine, and the
  // Chinese one loads beside it as its set's first; on a long one the English
  // helpers' engines come first, the Chinese one only where the budget has
  // room for it still.
  const engine_pool::Room beside_room =
      lines.size() < kLinesWorthALoad ? engine_pool::Room::kReclaim : engine_pool::Room::kFree;
  auto read_beside = [&] {
    handed_over.reader_started();
    engine_pool::Lease api;
    while (const auto line = handed_over.next()) {
      if (!api && !(api = engine_pool::try_lease(kChinese, 1, beside_room))) {
        break;  // no data or no memory: the rest are read after the English readers
      }
      const NoNestedTeams no_nested_teams;
      chinese[*line] = read_line(*api.get(), image, reach[*line]);
      handed_over.line_read(*line);
    }
    handed_over.reader_stopped();
  };
  auto hand_over = [&](std::size_t line) {
    handed_over.add(line);
    std::call_once(beside_started, [&] { beside = LinePool::instance().submit(read_beside); });
  };
  std::size_t latin_readers = 1;
  const bool latin_loaded = read_lines(
      image, reach, all, kLatin, readings,
      [&](std::size_t line) {
        read[line] = reads_as_ideographs(readings[line]) ? Read::kIdeographs : Read::kLatin;
        if (calls_for_chinese(readings[line])) hand_over(line);
      },
      [&](std::size_t line) {
        // The line before is known only where it was read already (another
        // reader may be reading it); one the Chinese model reads first, once
        // its reading is there.
        if (line == 0) return false;
        const Read before = read[line - 1];
        if (before == Read::kChineseFirst) {
          if (!handed_over.wait_read(line - 1) || needs_latin_reading(*chinese[line - 1])) return false;
        } else if (before != Read::kIdeographs) {
          return false;
        }
        read[line] = Read::kChineseFirst;
        hand_over(line);
        return true;
      },
      &latin_readers);
  handed_over.finish();
  if (beside.valid()) {
    beside.get();
  }
  if (!latin_loaded) {
    return std::unexpected(missing_data());
  }
  std::vector<std::size_t> left_over;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (!chinese[i] && (read[i] == Read::kChineseFirst || calls_for_chinese(readings[i]))) {
      left_over.push_back(i);
    }
  }
  std::vector<Reading> read_after(left_over.size());
  if (read_lines(image, reach, left_over, kChinese, read_after)) {
    for (std::size_t k = 0; k < left_over.size(); ++k) {
      chinese[left_over[k]] = std::move(read_after[k]);
    }
  } else {
    static std::once_flag told;
    std::call_once(told, [] {
      diag::warn("ocr: the Chinese language data (tesseract-ocr-chi-sim) is not installed; "
                 "reading Latin text only");
    });
  }
  // The lines the Chinese model read first whose reading holds Latin text,
  // or that it could not read: the English model reads them as well.
  std::vector<std::size_t> latin_too;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (read[i] == Read::kChineseFirst && (!chinese[i] || needs_latin_reading(*chinese[i]))) {
      latin_too.push_back(i);
      read[i] = Read::kLatin;
    }
  }
  std::vector<Reading> latin_after(latin_too.size());
  read_lines(image, reach, latin_too, kLatin, latin_after);
  for (std::size_t k = 0; k < latin_too.size(); ++k) {
    readings[latin_too[k]] = std::move(latin_after[k]);
  }
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (read[i] == Read::kChineseFirst) {
      readings[i] = std::move(*chinese[i]);
    } else if (chinese[i] && calls_for_chinese(readings[i])) {
      readings[i] = choose_reading(readings[i], *chinese[i]);
    }
    drop_leading_mark(readings[i]);
  }
  // A page short of the loads a helper's engine is worth was read with the
  // engines loaded already; the engines it could have used are loaded once
  // it is read, for the calls after it, so that a warm process reads such
  // pages at full width without the first call paying for them.
  for (std::size_t k = 1; k < latin_readers; ++k) {
    LinePool::instance().submit([readers = latin_readers] { engine_pool::warm(kLatin, readers); });
  }
  return lines_read(readings, lines, image);
}


// Reading order: rows top to bottom, each read left to right. A code joins
// the row of the code above it when their top edges lie within half a code
// height, so codes side by side keep their order whatever their sizes (by the
// lower edge a smaller code on the right would come first).
void order_codes(std::vector<Observation>& codes) {
  auto top = [](const Observation& o) { return 1.0 - o.y - o.height; };
  std::stable_sort(codes.begin(), codes.end(),
                   [&](const Observation& a, const Observation& b) { return top(a) < top(b); });
  for (auto row = codes.begin(); row != codes.end();) {
    auto end = std::next(row);
    while (end != codes.end() &&
           std::abs(top(*end) - top(*row)) <= 0.5 * std::max(row->height, end->height)) {
      ++end;
    }
    std::stable_sort(row, end, [](const Observation& a, const Observation& b) { return a.x < b.x; });
    row = end;
  }
}

}  // namespace

void load_engines() {
  const engine_pool::Lease latin = engine_pool::lease(kLatin, reader_count());
  const engine_pool::Lease chinese = engine_pool::lease(kChinese, reader_count());
}

std::expected<OcrLayout, CaptureError> read_text_layout(std::span<const std::uint8_t> pixels,
                                                        std::uint32_t width,
                                                        std::uint32_t height) {
  auto image = prepare_image(pixels, width, height, "ocr image buffer is empty or too small");
  if (!image) {
    return std::unexpected(image.error());
  }
  auto lines = read_text_lines(*image);
  if (!lines) {
    return std::unexpected(lines.error());
  }
  return OcrLayout{std::move(*lines)};
}

std::expected<OcrLayout, CaptureError> read_qr_layout(std::span<const std::uint8_t> pixels,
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
  order_codes(codes);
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

std::string engine_data_folder() { return engine_pool::data_folder(); }

}  // namespace pivra::recognize::vision_ocr
