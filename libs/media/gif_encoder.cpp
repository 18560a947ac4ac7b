#include "media/gif_encoder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/thread_name.h"

namespace pivra::media::gif {

namespace {

// What one frame puts on screen: a box of palette indices.
struct Encoded {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<GifColorType> palette;
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<std::uint8_t> indices;
};

// A box of the frame to quantise; alpha 0 marks pixels left as they were.
struct Job {
  std::uint32_t index = 0;
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// The changed-box search and the box's pixels work on blocks of whole words
// and bytes, which GCC vectorises at O3 (a pixel-by-pixel test it does not);
// they hold most of the calling thread's CPU.
constexpr std::size_t kBlock = 64;
constexpr std::uint32_t kAlpha = 0xff000000u;  // of a little-endian RGBA word
static_assert(std::endian::native == std::endian::little);

// For each of n <= kBlock pixels: non-zero where a colour moved by more than
// the threshold. Returns them all or-ed together.
[[gnu::always_inline]] inline std::uint32_t moved_block(const std::uint8_t* a,
                                                        const std::uint8_t* b, std::size_t n,
                                                        std::uint8_t threshold,
                                                        std::uint32_t* moved) {
  std::uint8_t over[kBlock * 4];
  for (std::size_t k = 0; k < n * 4; ++k) {
    const std::uint8_t d = a[k] > b[k] ? a[k] - b[k] : b[k] - a[k];
    over[k] = d > threshold ? 0xff : 0;
  }
  std::memcpy(moved, over, n * 4);
  std::uint32_t any = 0;
  for (std::size_t k = 0; k < n; ++k) {
    moved[k] &= ~kAlpha;
    any |= moved[k];
  }
  return any;
}

// The first (from_end: the last) of the pixels that moved, or `pixels` when
// none did.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) std::size_t outermost_moved(
    const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels, std::uint8_t threshold,
    bool from_end) {
  for (std::size_t done = 0; done < pixels; done += kBlock) {
    const std::size_t n = std::min(kBlock, pixels - done);
    const std::size_t i = from_end ? pixels - done - n : done;
    std::uint32_t moved[kBlock];
    if (moved_block(a + i * 4, b + i * 4, n, threshold, moved) != 0) {
      std::size_t k = from_end ? n - 1 : 0;
      while (moved[k] == 0) {
        k = from_end ? k - 1 : k + 1;
      }
      return i + k;
    }
  }
  return pixels;
}

// One row of the changed box: pixels that moved go out opaque and into the
// reference (its alpha kept), the rest go out see-through.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void take_changed(
    const std::uint8_t* __restrict in, std::uint8_t* __restrict reference,
    std::uint8_t* __restrict out, std::size_t pixels, std::uint8_t threshold) {
  for (std::size_t i = 0; i < pixels; i += kBlock) {
    const std::size_t n = std::min(kBlock, pixels - i);
    std::uint32_t now[kBlock], before[kBlock], moved[kBlock], box[kBlock];
    moved_block(in + i * 4, reference + i * 4, n, threshold, moved);
    std::memcpy(now, in + i * 4, n * 4);
    std::memcpy(before, reference + i * 4, n * 4);
    for (std::size_t k = 0; k < n; ++k) {
      const bool changed = moved[k] != 0;
      box[k] = changed ? now[k] | kAlpha : 0;
      before[k] = changed ? (now[k] & ~kAlpha) | (before[k] & kAlpha) : before[k];
    }
    std::memcpy(out + i * 4, box, n * 4);
    std::memcpy(reference + i * 4, before, n * 4);
  }
}

int centiseconds(double seconds) { return static_cast<int>(std::lround(seconds * 100.0)); }

}  // namespace

struct Encoder::State {
  Settings settings;
  int motion_quality = 100;
  int lossy_quality = 100;
  ProgressFn progress;
  ErrorFn on_error;

  int fd = -1;
  GifFileType* gif = nullptr;
  bool screen_written = false;
  int canvas_width = 0, canvas_height = 0;
  std::vector<std::uint8_t> reference;  // input pixels as last put on screen

  std::mutex mutex;
  std::condition_variable work_ready, frame_done, space_free;
  std::deque<Job> queue;
  std::size_t busy = 0;  // workers between taking a job and looking at the queue again
  std::map<std::uint32_t, Encoded> done;
  std::vector<double> times;  // presentation time of every added frame
  std::uint32_t written = 0;
  bool input_closed = false;
  bool stopping = false;
  std::atomic<bool> aborted{false};
  Status failure = Status::ok;
  std::string failure_text;
  int last_delay_cs = 10;
  bool finished = false;

  std::vector<std::jthread> workers;
  std::jthread writer;

  std::size_t max_in_flight() const { return workers.size() * 2 + 2; }

  void fail(Status status, std::string text) {  // with the mutex held
    if (failure == Status::ok) {
      failure = status;
      failure_text = std::move(text);
    }
    work_ready.notify_all();
    frame_done.notify_all();
    space_free.notify_all();
  }

  bool stopped() const { return failure != Status::ok || aborted.load(); }

  void report(const std::string& text) const {
    if (on_error) {
      on_error(text);
    }
  }

  int diff_threshold() const { return (100 - motion_quality) * 3 / 10; }
  float dithering() const { return static_cast<float>(lossy_quality) / 100.0f; }
  // Speed 6 keeps the contrast maps of the slower settings; on screen content
  // the extra k-means rounds below it gain no PSNR. On one thread the
  // quantiser builds its dither map, which keeps error diffusion off edges,
  // only at speed 5 and below: strong diffusion (stills dither fully) needs it,
  // light diffusion gains little from it for about half the CPU again.
  int speed() const { return settings.fast ? 8 : dithering() > 0.5f ? 5 : 6; }

  // A box of at most 256 colours (see-through counted as one) at full palette
  // quality is written with exactly its colours, which is what the quantiser
  // would find too, without its histogram, palette search and remapping: on
  // screen recordings most changed boxes are text in a few shades. False when
  // the box holds more colours.
  static bool exact_palette(const Job& job, Encoded& out) {
    constexpr std::size_t kSlots = 1024;  // open addressing, at most a quarter full
    std::array<std::uint32_t, kSlots> keys;
    std::array<std::int16_t, kSlots> slots;
    slots.fill(-1);
    const std::size_t pixels = static_cast<std::size_t>(job.width) * job.height;
    out.indices.resize(pixels);
    out.palette.clear();
    out.transparent = NO_TRANSPARENT_COLOR;
    std::uint32_t last_word = 0;
    std::uint8_t last_index = 0;
    bool have_last = false;
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint32_t word;
      std::memcpy(&word, job.rgba.data() + i * 4, 4);
      if ((word & kAlpha) != kAlpha) word = 0;  // the diff marks kept pixels with alpha 0
      if (have_last && word == last_word) {  // runs of one colour are the common case
        out.indices[i] = last_index;
        continue;
      }
      std::size_t slot = (word * 2654435761u) >> 22;
      while (slots[slot] >= 0 && keys[slot] != word) slot = (slot + 1) % kSlots;
      if (slots[slot] < 0) {
        if (out.palette.size() == 256) return false;
        keys[slot] = word;
        slots[slot] = static_cast<std::int16_t>(out.palette.size());
        if (word == 0) out.transparent = static_cast<int>(out.palette.size());
        out.palette.push_back(GifColorType{static_cast<GifByteType>(word & 0xff),
                                           static_cast<GifByteType>((word >> 8) & 0xff),
                                           static_cast<GifByteType>((word >> 16) & 0xff)});
      }
      last_word = word;
      last_index = static_cast<std::uint8_t>(slots[slot]);
      have_last = true;
      out.indices[i] = last_index;
    }
    out.left = job.left;
    out.top = job.top;
    out.width = job.width;
    out.height = job.height;
    return true;
  }

  bool quantize(const Job& job, Encoded& out, std::string& error) const {
    // The first frame stays on screen behind every later one: it gets the full palette.
    const int palette_quality = job.index == 0 ? 100 : settings.quality;
    if (palette_quality == 100 && exact_palette(job, out)) {
      return true;
    }
    out = Encoded{};
    liq_attr* attr = liq_attr_create();
    if (attr == nullptr) {
      error = "gif encoder: out of memory";
      return false;
    }
    liq_set_quality(attr, 0, palette_quality);
    liq_set_speed(attr, speed());
    liq_image* image = liq_image_create_rgba(attr, job.rgba.data(), job.width, job.height, 0);
    liq_result* result = nullptr;
    const liq_error rc = image != nullptr ? liq_image_quantize(image, attr, &result) : LIQ_OUT_OF_MEMORY;
    bool ok = rc == LIQ_OK;
    if (ok) {
      liq_set_dithering_level(result, dithering());
      out.indices.resize(static_cast<std::size_t>(job.width) * job.height);
      ok = liq_write_remapped_image(result, image, out.indices.data(), out.indices.size()) ==
           LIQ_OK;
    }
    if (ok) {
      // Dithering next to the kept-as-is pixels can yield several see-through
      // entries; GIF has one, so they all become the first.
      const liq_palette* palette = liq_get_palette(result);
      std::array<std::uint8_t, 256> remap{};
      out.palette.reserve(palette->count);
      for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color c = palette->entries[i];
        out.palette.push_back(GifColorType{c.r, c.g, c.b});
        remap[i] = static_cast<std::uint8_t>(i);
        if (c.a < 128) {
          if (out.transparent == NO_TRANSPARENT_COLOR) {
            out.transparent = static_cast<int>(i);
          }
          remap[i] = static_cast<std::uint8_t>(out.transparent);
        }
      }
      if (out.transparent != NO_TRANSPARENT_COLOR) {
        for (auto& index : out.indices) {
          index = remap[index];
        }
      }
      out.left = job.left;
      out.top = job.top;
      out.width = job.width;
      out.height = job.height;
    } else {
      error = fmt::format("gif encoder: quantising frame {} failed (code {})", job.index,
                          static_cast<int>(rc));
    }
    if (result != nullptr) {
      liq_result_destroy(result);
    }
    if (image != nullptr) {
      liq_image_destroy(image);
    }
    liq_attr_destroy(attr);
    return ok;
  }

  void work() {
    base::set_current_thread_name("pivra-gif-quant");
    // The quantiser parallelises each image with OpenMP, by default over all
    // cores, and its results (the dithered ones among them) depend on how many
    // threads it had. The workers already run frames side by side: one thread
    // each keeps a file the same on every machine and starts no team per frame.
    omp_set_num_threads(1);
    for (;;) {
      std::unique_lock lock(mutex);
      work_ready.wait(lock, [&] { return stopping || stopped() || !queue.empty(); });
      if (stopping || stopped()) {
        return;
      }
      Job job = std::move(queue.front());
      queue.pop_front();
      ++busy;
      lock.unlock();
      Encoded encoded;
      std::string error;
      const bool ok = quantize(job, encoded, error);
      lock.lock();
      --busy;
      if (!ok) {
        fail(Status::quantize_failed, error);
        return;
      }
      done.emplace(job.index, std::move(encoded));
      // Only the frame the writer is due to put out can wake it.
      if (job.index == written) {
        frame_done.notify_all();
      }
    }
  }

  bool put_screen(std::string& error) {
    if (EGifPutScreenDesc(gif, canvas_width, canvas_height, 8, 0, nullptr) == GIF_ERROR) {
      error = fmt::format("gif encoder: {}", GifErrorString(gif->Error));
      return false;
    }
    EGifSetGifVersion(gif, true);
    if (settings.repeat >= 0) {
      const std::uint16_t loops = static_cast<std::uint16_t>(settings.repeat);
      const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
      GifByteType loop_block[] = {1, static_cast<GifByteType>(loops & 0xff),
                                  static_cast<GifByteType>(loops >> 8)};
      if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
          EGifPutExtensionBlock(gif, sizeof netscape, netscape) == GIF_ERROR ||
          EGifPutExtensionBlock(gif, sizeof loop_block, loop_block) == GIF_ERROR ||
          EGifPutExtensionTrailer(gif) == GIF_ERROR) {
        error = fmt::format("gif encoder: {}", GifErrorString(gif->Error));
        return false;
      }
    }
    screen_written = true;
    return true;
  }

  bool put_frame(Encoded& frame, int delay_cs, std::string& error) {
    if (!screen_written && !put_screen(error)) {
      return false;
    }
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay_cs;
    control.TransparentColor = frame.transparent;
    GifByteType extension[4];
    const auto length = EGifGCBToExtension(&control, extension);
    int colors = 2;
    while (colors < static_cast<int>(frame.palette.size())) {
      colors *= 2;
    }
    frame.palette.resize(colors, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(colors, frame.palette.data());
    const bool ok =
        map != nullptr &&
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
            GIF_ERROR &&
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, map) !=
            GIF_ERROR &&
        EGifPutLine(gif, frame.indices.data(), frame.width * frame.height) != GIF_ERROR;
    if (map != nullptr) {
      GifFreeMapObject(map);
    }
    if (!ok) {
      error = fmt::format("gif encoder: could not write frame: {}",
                          map == nullptr ? "out of memory" : GifErrorString(gif->Error));
    }
    return ok;
  }

  void write_frames() {
    base::set_current_thread_name("pivra-gif-write");
    for (;;) {
      std::unique_lock lock(mutex);
      frame_done.wait(lock, [&] {
        return stopped() || (input_closed && written == times.size()) ||
               (done.contains(written) && (written + 1 < times.size() || input_closed));
      });
      if (stopped() || written == times.size()) {
        return;
      }
      Encoded frame = std::move(done.at(written));
      done.erase(written);
      int delay = last_delay_cs;
      if (settings.frame_delay_cs != 0) {
        delay = settings.frame_delay_cs;
      } else if (written + 1 < times.size()) {
        delay = std::max(centiseconds(times[written + 1]) - centiseconds(times[written]), 2);
        last_delay_cs = delay;
      }
      lock.unlock();
      if (progress && !progress()) {
        aborted = true;
        lock.lock();
        fail(Status::aborted, "gif encoder: aborted");
        return;
      }
      std::string error;
      const bool ok = put_frame(frame, delay, error);
      lock.lock();
      if (!ok) {
        fail(Status::compose_failed, error);
        return;
      }
      ++written;
      space_free.notify_all();
    }
  }

  // Turns the next input frame into the box that changed since the screen.
  Job diff(std::uint32_t index, std::vector<std::uint8_t>& rgba) {
    Job job;
    job.index = index;
    const int w = canvas_width, h = canvas_height;
    if (index == 0) {
      for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 255;
      }
      reference = rgba;
      job.width = w;
      job.height = h;
      job.rgba = std::move(rgba);
      return job;
    }
    const auto t = static_cast<std::uint8_t>(diff_threshold());
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* now = &rgba[static_cast<std::size_t>(y) * row_bytes];
      const std::uint8_t* before = &reference[static_cast<std::size_t>(y) * row_bytes];
      // Most rows of a screen recording are untouched: equal bytes need no
      // per-pixel look (a row that differs only in alpha takes the slow path).
      if (std::memcmp(now, before, row_bytes) == 0) {
        continue;
      }
      // The box needs only this row's outermost changed pixels beyond the
      // columns it already spans: search in from the left, then back from
      // the right down to the box's right edge.
      const int first =
          static_cast<int>(outermost_moved(now, before, static_cast<std::size_t>(w), t, false));
      if (first == w) {
        continue;
      }
      const int right_stop = std::max(first, x1);
      const std::size_t beyond = static_cast<std::size_t>(w - 1 - right_stop);
      const std::size_t past = (static_cast<std::size_t>(right_stop) + 1) * 4;
      const std::size_t found = outermost_moved(now + past, before + past, beyond, t, true);
      const int last = found == beyond ? right_stop : right_stop + 1 + static_cast<int>(found);
      x0 = std::min(x0, first);
      x1 = std::max(x1, last);
      y0 = std::min(y0, y);
      y1 = y;
    }
    if (x1 < 0) {  // nothing changed: one transparent pixel keeps the frame's time
      job.width = job.height = 1;
      job.rgba = {0, 0, 0, 0};
      return job;
    }
    job.left = x0;
    job.top = y0;
    job.width = x1 - x0 + 1;
    job.height = y1 - y0 + 1;
    job.rgba.resize(static_cast<std::size_t>(job.width) * job.height * 4);
    const std::size_t box_row_bytes = static_cast<std::size_t>(job.width) * 4;
    for (int y = y0; y <= y1; ++y) {
      const std::size_t p = (static_cast<std::size_t>(y) * w + x0) * 4;
      take_changed(&rgba[p], &reference[p],
                   job.rgba.data() + static_cast<std::size_t>(y - y0) * box_row_bytes,
                   static_cast<std::size_t>(job.width), t);
    }
    return job;
  }

  Status close_file() {
    int error = 0;
    Status status = Status::ok;
    if (gif != nullptr) {
      if (EGifCloseFile(gif, &error) == GIF_ERROR) {
        status = Status::compose_failed;
        report(fmt::format("gif encoder: could not close the file: {}", GifErrorString(error)));
      }
      gif = nullptr;
      fd = -1;  // closed by giflib
    }
    return status;
  }

  void stop_threads() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      input_closed = true;
      work_ready.notify_all();
      frame_done.notify_all();
      space_free.notify_all();
    }
    writer = {};
    workers.clear();
  }
};

Encoder::Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Encoder> Encoder::create(const Settings& settings) {
  if (settings.quality < 1 || settings.quality > 100) {
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->settings = settings;
  return std::unique_ptr<Encoder>(new Encoder(std::move(state)));
}

Encoder::~Encoder() {
  if (!state_->finished) {
    finish();
  }
}

void Encoder::set_progress_callback(ProgressFn fn) { state_->progress = std::move(fn); }
void Encoder::set_error_callback(ErrorFn fn) { state_->on_error = std::move(fn); }

Status Encoder::set_motion_quality(int quality) {
  if (quality < 1 || quality > 100) {
    return Status::invalid_input;
  }
  state_->motion_quality = quality;
  return Status::ok;
}

Status Encoder::set_lossy_quality(int quality) {
  if (quality < 0 || quality > 100) {
    return Status::invalid_input;
  }
  state_->lossy_quality = quality;
  return Status::ok;
}

Status Encoder::set_file_path(const char* path) {
  State& s = *state_;
  if (path == nullptr) {
    return Status::null_arg;
  }
  if (s.gif != nullptr || s.finished) {
    return Status::invalid_state;
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    s.report(fmt::format("gif encoder: cannot create {}: {}", path, std::strerror(e)));
    return e == ENOENT ? Status::path_not_found
           : e == EACCES || e == EPERM ? Status::permission_denied
           : e == EEXIST ? Status::already_exists
                         : Status::other;
  }
  int error = 0;
  s.gif = EGifOpenFileHandle(fd, &error);
  if (s.gif == nullptr) {
    ::close(fd);
    s.report(fmt::format("gif encoder: {}", GifErrorString(error)));
    return Status::other;
  }
  s.fd = fd;
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  for (unsigned i = 0; i < cores; ++i) {
    s.workers.emplace_back([&s] { s.work(); });
  }
  s.writer = std::jthread([&s] { s.write_frames(); });
  return Status::ok;
}

Status Encoder::add_frame_rgba(std::uint32_t index, std::uint32_t width, std::uint32_t height,
                               std::vector<std::uint8_t> rgba, double presentation_s) {
  State& s = *state_;
  if (width == 0 || height == 0 ||
      rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return Status::invalid_input;
  }
  std::unique_lock lock(s.mutex);
  if (s.aborted) {
    return Status::aborted;
  }
  if (s.failure != Status::ok) {
    s.report(s.failure_text);
    return s.failure;
  }
  if (s.gif == nullptr || s.input_closed || index != s.times.size()) {
    return Status::invalid_state;
  }
  if (index == 0) {
    s.canvas_width = static_cast<int>(s.settings.width != 0 ? s.settings.width : width);
    s.canvas_height = static_cast<int>(s.settings.height != 0 ? s.settings.height : height);
  }
  if (static_cast<int>(width) != s.canvas_width || static_cast<int>(height) != s.canvas_height) {
    s.report(fmt::format("gif encoder: frame is {}x{} but the animation is {}x{}", width, height,
                         s.canvas_width, s.canvas_height));
    return Status::invalid_input;
  }
  // Bounded work in flight keeps memory flat on long recordings.
  s.space_free.wait(lock, [&] {
    return s.stopped() || s.times.size() - s.written < s.max_in_flight();
  });
  if (s.aborted) {
    return Status::aborted;
  }
  if (s.failure != Status::ok) {
    s.report(s.failure_text);
    return s.failure;
  }
  lock.unlock();
  Job job = s.diff(index, rgba);  // only this thread touches the reference pixels
  lock.lock();
  s.times.push_back(presentation_s);
  s.queue.push_back(std::move(job));
  // A busy worker takes the next job before it sleeps: a sleeping one is
  // woken only when the jobs waiting outnumber the busy ones.
  if (s.queue.size() > s.busy) {
    s.work_ready.notify_one();
  }
  // The writer holds a finished frame back until the next one's time is known.
  if (s.done.contains(s.written)) {
    s.frame_done.notify_all();
  }
  return Status::ok;
}

Status Encoder::finish() {
  State& s = *state_;
  if (s.finished) {
    return Status::invalid_state;
  }
  s.finished = true;
  if (s.gif == nullptr) {
    return Status::invalid_state;
  }
  {
    std::lock_guard lock(s.mutex);
    s.input_closed = true;
    s.frame_done.notify_all();
  }
  s.writer = {};  // joins once every frame is out, or on a failure or abort
  s.stop_threads();
  Status status = s.aborted ? Status::aborted : s.failure;
  if (status != Status::ok && status != Status::aborted) {
    s.report(s.failure_text);
  }
  const Status closed = s.close_file();
  return status != Status::ok ? status : closed;
}

}  // namespace pivra::media::gif
