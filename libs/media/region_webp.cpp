// Animated WebP region writer over libwebp. Frames go out as they come: each
// is encoded on its own (a few side by side) and written, in order, as one
// ANMF chunk into a temporary file beside the target, so memory holds those
// few frames and the one before them however long the take. Finish fills in the container's sizes and renames the file
// into place; a writer freed unfinished removes it, and an older file at the
// path is kept until then.
//
// Frames after the first carry only the rectangle that changed since the one
// before, blended over the canvas (drawn over it as it is where a frame has
// alpha of its own). In the rectangle, 32-pixel tiles that did not change are
// left transparent; in a tile that did, the pixels that did not change are
// left transparent only where they are no one colour's (a gradient or a
// picture around a pointer that moved): around text that scrolled they are
// its paper, and holes in it would break up the glyphs the encoder finds
// again and again. Each appended frame stays one frame with its own delay,
// an unchanged one as a single pixel. Screen
// content is written lossless; a rectangle that packs badly that way
// (a photograph, a video) is tried lossy as well and the smaller kept.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "base/unique_fd.h"
#include "media/error_buffer.h"
#include "media/region_writers.h"

namespace {

constexpr float kLossyQuality = 72.0f;
// The lossless encoder's method and effort. Method 1 chooses the transforms
// for each rectangle (text on a screen packs best unpredicted, which method
// 0 never chooses: its files come out a quarter to two thirds larger), and
// more searches more for the same choice; at effort 60 it still parses
// optimally with a hash chain reaching 256 rows back, within 3 % of the
// files effort 100 gives for a fifth less time.
constexpr int kLosslessMethod = 1;
constexpr float kLosslessEffort = 60;
// The tiles in which unchanged pixels are judged.
constexpr int kTile = 32;
// Frames encoded side by side (each waits for nothing but its own pixels);
// they are written in order.
constexpr unsigned kMaxEncodesInFlight = 4;
// Bytes a pixel above which a lossless rectangle is tried lossy as well, in
// rectangles of this many pixels at least: in smaller ones the bytes are
// the codes' own more than the picture's (a pointer that moved packs at
// nearly a byte a pixel), and screen content stays exact.
constexpr double kTryLossyAbove = 0.75;
constexpr double kTryLossyFrom = 64 * 64;
constexpr uint32_t kMinDelayMs = 20;
constexpr uint64_t kRiffLimit = 0xfffffff0;  // the container's 32-bit sizes

// A rectangle of the frame: left and top even, as the container stores them halved.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The pixels of a frame's rectangle as the encoder reads them: ARGB words,
// straight alpha. A BGRA pixel read as a little-endian word is one, so
// opaque and transparent pixels are copied as they are.
static_assert(std::endian::native == std::endian::little);
using Argb = std::vector<uint32_t>;

// The encoder's picture over a rectangle's pixels, without a copy; what
// libwebp allocates for it (the lossy encoder's planes) goes with it.
struct Picture {
  WebPPicture pic{};
  bool ok = false;
  Picture(Argb& argb, int width, int height) {
    if (WebPPictureInit(&pic) == 0) return;
    pic.use_argb = 1;
    pic.width = width;
    pic.height = height;
    pic.argb = argb.data();
    pic.argb_stride = width;
    ok = true;
  }
  ~Picture() { WebPPictureFree(&pic); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

// Straight alpha in place of the input's premultiplied, in translucent pixels.
void unpremultiply(Argb& argb) {
  for (uint32_t& p : argb) {
    const uint32_t a = p >> 24;
    if (a == 0 || a == 255) continue;
    auto channel = [&](int shift) { return std::min<uint32_t>(255, (((p >> shift) & 0xff) * 255 + a / 2) / a); };
    p = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
  }
}

// The rectangles' buffers, each handed back once its frame is encoded: a
// buffer of its own per frame came as fresh pages every time, and the
// kernel's page faults cost more than the copy into it.
class BufferPool {
 public:
  Argb take() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) return {};
    Argb buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  void give_back(Argb buffer) {
    const std::lock_guard lock(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(buffer));
  }

 private:
  static constexpr size_t kKept = kMaxEncodesInFlight + 1;  // those in flight and the one being cut out
  std::mutex mutex_;
  std::vector<Argb> free_;
};

// The image chunks of one encoded still (ALPH and VP8, or VP8L): what an ANMF
// chunk carries after its header. Empty when the encoder failed.
std::vector<uint8_t> encode_image_chunks(Argb& argb, int width, int height, bool lossless, int& error_code) {
  Picture picture(argb, width, height);
  WebPConfig config;
  if (!picture.ok || WebPConfigInit(&config) == 0) {
    error_code = VP8_ENC_ERROR_OUT_OF_MEMORY;
    return {};
  }
  if (lossless) {
    config.lossless = 1;
    config.method = kLosslessMethod;
    config.quality = kLosslessEffort;
  } else {
    config.quality = kLossyQuality;
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.pic.writer = WebPMemoryWrite;
  picture.pic.custom_ptr = &writer;
  std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> owned(&writer,
                                                                      WebPMemoryWriterClear);
  if (WebPEncode(&config, &picture.pic) == 0 || writer.size < 12) {
    error_code = picture.pic.error_code;
    return {};
  }
  // Past "RIFF", its size and "WEBP"; a VP8X chunk (written for alpha) belongs
  // to a still file, not to a frame.
  size_t at = 12;
  if (writer.size >= at + 8 && std::memcmp(writer.mem + at, "VP8X", 4) == 0) {
    uint32_t size = 0;
    std::memcpy(&size, writer.mem + at + 4, 4);  // little-endian, as the container
    at += 8 + size + (size & 1);
  }
  if (at > writer.size) {
    error_code = VP8_ENC_ERROR_BAD_WRITE;
    return {};
  }
  return {writer.mem + at, writer.mem + writer.size};
}

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
}

// The smallest rectangle, left and top rounded down to even, that holds every
// pixel of `next` that differs from `previous`; nothing when none does.
std::optional<Rect> changed_rect(std::span<const uint8_t> previous, const uint8_t* next, int width,
                                 int height) {
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  int top = height, bottom = -1, left = width, right = -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = previous.data() + y * row_bytes;
    const uint8_t* b = next + y * row_bytes;
    if (std::memcmp(a, b, row_bytes) == 0) {
      continue;
    }
    top = std::min(top, y);
    bottom = y;
    // The row differs somewhere: found in steps of eight pixels, then one by one.
    constexpr int kStep = 8;
    int x0 = 0;
    while (x0 + kStep <= width && std::memcmp(a + x0 * 4, b + x0 * 4, kStep * 4) == 0) x0 += kStep;
    while (std::memcmp(a + x0 * 4, b + x0 * 4, 4) == 0) ++x0;
    int x1 = width - 1;
    while (x1 - kStep >= x0 && std::memcmp(a + (x1 - kStep + 1) * 4, b + (x1 - kStep + 1) * 4, kStep * 4) == 0)
      x1 -= kStep;
    while (std::memcmp(a + x1 * 4, b + x1 * 4, 4) == 0) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
  }
  if (bottom < 0) {
    return std::nullopt;
  }
  Rect r;
  r.x = left & ~1;
  r.y = top & ~1;
  r.width = right + 1 - r.x;
  r.height = bottom + 1 - r.y;
  return r;
}

bool any_translucent(const uint8_t* bgra, size_t pixels) {
  // Eight pixels a step in four independent words: a byte at a time, the
  // loop cost as much as the rest of a frame's preparation.
  uint64_t all[4] = {~0ull, ~0ull, ~0ull, ~0ull};
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    uint64_t words[4];
    std::memcpy(words, bgra + i * 4, sizeof words);
    for (int k = 0; k < 4; ++k) all[k] &= words[k];
  }
  uint64_t alpha = all[0] & all[1] & all[2] & all[3];
  for (; i < pixels; ++i) alpha &= uint64_t(bgra[i * 4 + 3]) << 24 | 0xff00000000000000ull;
  return (alpha & 0xff000000ff000000ull) != 0xff000000ff000000ull;
}

bool any_translucent(const uint8_t* bgra, int frame_width, const Rect& r) {
  for (int y = 0; y < r.height; ++y) {
    if (any_translucent(bgra + (static_cast<size_t>(r.y + y) * frame_width + r.x) * 4, static_cast<size_t>(r.width)))
      return true;
  }
  return false;
}

// One frame's rectangle, cut out of the frame, waiting for its encoder.
struct FrameJob {
  Rect at;     // where it goes on the canvas
  Argb pixels;  // at.width × at.height, from the pool
  uint32_t delay_ms = 0;
  bool blend = false;  // unchanged pixels are transparent: the canvas shows through
};

struct EncodedChunk {
  std::vector<uint8_t> bytes;  // the ANMF chunk; empty when encoding failed
  std::string error;
};

// The frame's ANMF chunk: its place, size and delay, blended or drawn over
// the canvas and not disposed, then its image chunks.
EncodedChunk encode_frame(FrameJob& job) {
  const int width = job.at.width, height = job.at.height;
  int error_code = 0;
  std::vector<uint8_t> image = encode_image_chunks(job.pixels, width, height, true, error_code);
  const double pixels = static_cast<double>(width) * height;
  if (!image.empty() && pixels >= kTryLossyFrom && static_cast<double>(image.size()) > kTryLossyAbove * pixels) {
    int lossy_error = 0;
    std::vector<uint8_t> lossy = encode_image_chunks(job.pixels, width, height, false, lossy_error);
    if (!lossy.empty() && lossy.size() < image.size()) image = std::move(lossy);
  }
  if (image.empty()) {
    return {{}, fmt::format("could not encode WebP frame (libwebp error {})", error_code)};
  }
  EncodedChunk out;
  std::vector<uint8_t>& chunk = out.bytes;
  chunk.reserve(24 + image.size());
  chunk.insert(chunk.end(), {'A', 'N', 'M', 'F'});
  put_le(chunk, static_cast<uint32_t>(16 + image.size()), 4);
  put_le(chunk, static_cast<uint32_t>(job.at.x / 2), 3);
  put_le(chunk, static_cast<uint32_t>(job.at.y / 2), 3);
  put_le(chunk, static_cast<uint32_t>(job.at.width - 1), 3);
  put_le(chunk, static_cast<uint32_t>(job.at.height - 1), 3);
  // The container holds 24-bit durations.
  put_le(chunk, std::min<uint32_t>(std::max(job.delay_ms, kMinDelayMs), 0xffffff), 3);
  chunk.push_back(job.blend ? 0x00 : 0x02);
  chunk.insert(chunk.end(), image.begin(), image.end());
  return out;
}

// The rectangle of the frame in `buffer`; with `previous` (an opaque frame
// before an opaque one) the pixels it leaves as they were turn transparent
// where that packs better (see the top of this file), runs that cost the
// lossless encoder next to nothing, drawn with blending.
FrameJob cut_out(const uint8_t* bgra, std::span<const uint8_t> previous, int frame_width, const Rect& r,
                 uint32_t delay_ms, bool translucent, Argb buffer) {
  FrameJob job{r, std::move(buffer), delay_ms, !previous.empty()};
  job.pixels.resize(static_cast<size_t>(r.width) * r.height);
  const auto* frame = reinterpret_cast<const uint32_t*>(bgra);
  const auto* before = reinterpret_cast<const uint32_t*>(previous.data());
  for (int y = 0; y < r.height; ++y) {
    const size_t from = static_cast<size_t>(r.y + y) * frame_width + r.x;
    std::memcpy(&job.pixels[static_cast<size_t>(y) * r.width], frame + from, static_cast<size_t>(r.width) * 4);
  }
  if (translucent) unpremultiply(job.pixels);
  if (!job.blend) return job;
  for (int ty = 0; ty < r.height; ty += kTile) {
    for (int tx = 0; tx < r.width; tx += kTile) {
      const int x1 = std::min(tx + kTile, r.width), y1 = std::min(ty + kTile, r.height);
      auto now_row = [&](int y) { return &job.pixels[static_cast<size_t>(y) * r.width]; };
      auto old_row = [&](int y) { return before + static_cast<size_t>(r.y + y) * frame_width + r.x; };
      // The changed pixels, and the colour most of the unchanged ones have
      // if one has (a majority vote, then its count).
      int kept = 0, votes = 0;
      uint32_t candidate = 0;
      for (int y = ty; y < y1; ++y) {
        const uint32_t* now = now_row(y);
        const uint32_t* old = old_row(y);
        // Without branches: whether a pixel changed is as good as random.
        for (int x = tx; x < x1; ++x) {
          const int same = now[x] == old[x];
          kept += same;
          candidate = same && votes == 0 ? now[x] : candidate;
          votes += same * (now[x] == candidate ? 1 : -1);
        }
      }
      const int changed = (x1 - tx) * (y1 - ty) - kept;
      bool punch = changed == 0;
      if (!punch && kept > 0) {
        int same_colour = 0;
        for (int y = ty; y < y1; ++y) {
          const uint32_t* now = now_row(y);
          const uint32_t* old = old_row(y);
          for (int x = tx; x < x1; ++x) same_colour += now[x] == candidate && now[x] == old[x];
        }
        punch = 2 * same_colour < kept;
      }
      if (!punch) continue;
      for (int y = ty; y < y1; ++y) {
        uint32_t* now = now_row(y);
        const uint32_t* old = old_row(y);
        for (int x = tx; x < x1; ++x) now[x] = now[x] == old[x] ? 0 : now[x];
      }
    }
  }
  return job;
}

// The encoding threads of one file, started with it and kept until it is
// done: a thread of its own per frame paid for its start and, in the
// encoder's allocations, for fresh pages every time (a fifth of the CPU on
// a take of scrolling text).
class EncoderThreads {
 public:
  explicit EncoderThreads(unsigned count) {
    try {
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
      stop();  // the threads already started
      throw;
    }
  }
  ~EncoderThreads() { stop(); }
  EncoderThreads(const EncoderThreads&) = delete;
  EncoderThreads& operator=(const EncoderThreads&) = delete;

  // Encodes `job` on one of the threads; its buffer goes back to `pool`.
  std::future<EncodedChunk> encode(FrameJob job, BufferPool& pool) {
    std::packaged_task<EncodedChunk()> task([job = std::move(job), &pool]() mutable {
      EncodedChunk chunk = encode_frame(job);
      pool.give_back(std::move(job.pixels));
      return chunk;
    });
    auto done = task.get_future();
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done;
  }

 private:
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      waiting_.clear();  // frames not started are not wanted any more
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void work() {
    pivra::base::set_current_thread_name("pivra-webp-enc");
    for (;;) {
      std::packaged_task<EncodedChunk()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        task = std::move(waiting_.front());
        waiting_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<EncodedChunk()>> waiting_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct PivraRegionWebp {
  std::filesystem::path path;
  std::filesystem::path temp;  // beside `path`; empty until the first frame
  pivra::base::UniqueFd fd;
  std::vector<uint8_t> previous;  // the last frame, for the changed rectangle
  uint64_t written = 0;           // bytes in the temporary file
  int width = 0;
  int height = 0;
  bool translucent = false;  // some frame has alpha below 255, or shows the canvas through
  bool previous_translucent = false;
  bool open = true;
  bool failed = false;  // a write failed: the file is incomplete
  std::deque<std::future<EncodedChunk>> encoding;  // oldest first
  BufferPool buffers;                              // outlives the encoders, which give theirs back
  std::unique_ptr<EncoderThreads> encoders;        // from the first frame on

  ~PivraRegionWebp() {
    encoders.reset();  // waits for the frames being encoded
    if (!temp.empty()) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
    }
  }

  std::string write(std::span<const uint8_t> bytes) {
    if (written + bytes.size() > kRiffLimit) {
      failed = true;
      return "the WebP would pass the format's 4 GB limit";
    }
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        return fmt::format("could not write {}: {}", path.string(),
                           n < 0 ? std::strerror(errno) : "nothing was written");
      }
      bytes = bytes.subspan(static_cast<size_t>(n));
      written += static_cast<uint64_t>(n);
    }
    return {};
  }

  // Writes the oldest encoded frame; the first error of the file.
  std::string write_oldest() {
    EncodedChunk chunk = encoding.front().get();
    encoding.pop_front();
    if (!chunk.error.empty()) {
      failed = true;
      return chunk.error;
    }
    return failed ? std::string("webp writer failed earlier") : write(chunk.bytes);
  }

  // The temporary file and the container's header: RIFF (its size filled in
  // at finish), VP8X with the canvas, ANIM (looping forever).
  std::string start(int w, int h) {
    std::string name = "." + path.filename().string() + ".XXXXXX";
    std::string pattern = (path.parent_path() / name).string();
    const int raw = ::mkstemp(pattern.data());
    if (raw < 0) {
      failed = true;
      return fmt::format("could not create {}: {}", path.string(), std::strerror(errno));
    }
    fd.reset(raw);
    temp = pattern;
    ::fchmod(fd.get(), 0644);
    width = w;
    height = h;
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    put_le(header, 0, 4);
    header.insert(header.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
    put_le(header, 10, 4);
    put_le(header, 0x02, 4);  // animation; alpha is set at finish when a frame had it
    put_le(header, static_cast<uint32_t>(w - 1), 3);
    put_le(header, static_cast<uint32_t>(h - 1), 3);
    header.insert(header.end(), {'A', 'N', 'I', 'M'});
    put_le(header, 6, 4);
    put_le(header, 0, 4);  // background colour
    put_le(header, 0, 2);  // loop forever
    return write(header);
  }
};

extern "C" {

PivraRegionWebp* pivra_region_webp_open(const char* path, int32_t frame_count, char* err,
                                        int32_t err_len) {
  if (path == nullptr || *path == '\0' || frame_count <= 0) {
    pivra::media::write_error(err, err_len, "webp path or frame count is invalid");
    return nullptr;
  }
  auto handle = std::make_unique<PivraRegionWebp>();
  handle->path = path;
  return handle.release();
}

bool pivra_region_webp_append_bgra(PivraRegionWebp* handle, const uint8_t* bgra, int32_t width,
                                   int32_t height, uint32_t delay_ms, char* err, int32_t err_len) {
  using pivra::media::write_error;
  if (handle == nullptr || !handle->open || bgra == nullptr) {
    write_error(err, err_len, "webp writer is not open");
    return false;
  }
  if (handle->failed) {
    write_error(err, err_len, "webp writer failed earlier");
    return false;
  }
  if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    write_error(err, err_len, "could not build WebP frame");
    return false;
  }
  const bool first = handle->temp.empty();
  if (!first && (width != handle->width || height != handle->height)) {
    write_error(err, err_len,
                fmt::format("webp frame is {}x{} but the animation is {}x{}", width, height,
                            handle->width, handle->height));
    return false;
  }
  if (first) {
    if (auto e = handle->start(width, height); !e.empty()) {
      write_error(err, err_len, e);
      return false;
    }
  }
  const size_t frame_bytes = static_cast<size_t>(width) * height * 4;
  Rect rect{0, 0, width, height};
  if (!first) {
    // An unchanged frame is still a frame of its own: one pixel drawn again.
    rect = changed_rect(handle->previous, bgra, width, height).value_or(Rect{0, 0, 1, 1});
  }
  // Outside the rectangle the frame is the one before: an opaque one stays
  // opaque there, and only the rectangle is read again (and kept).
  const bool translucent = first || handle->previous_translucent ? any_translucent(bgra, frame_bytes / 4)
                                                                  : any_translucent(bgra, width, rect);
  const bool blend = !first && !translucent && !handle->previous_translucent;
  handle->translucent = handle->translucent || translucent || blend;
  const size_t in_flight = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxEncodesInFlight);
  while (handle->encoding.size() >= in_flight) {
    if (auto e = handle->write_oldest(); !e.empty()) {
      write_error(err, err_len, e);
      return false;
    }
  }
  try {
    if (!handle->encoders) handle->encoders = std::make_unique<EncoderThreads>(static_cast<unsigned>(in_flight));
    handle->encoding.push_back(handle->encoders->encode(
        cut_out(bgra, blend ? std::span<const uint8_t>(handle->previous) : std::span<const uint8_t>(), width, rect,
                delay_ms, translucent, handle->buffers.take()),
        handle->buffers));
  } catch (const std::system_error& e) {
    handle->failed = true;
    write_error(err, err_len, fmt::format("could not start a WebP encoder: {}", e.what()));
    return false;
  }
  if (first) {
    handle->previous.assign(bgra, bgra + frame_bytes);
  } else {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      const size_t at = (static_cast<size_t>(y) * width + rect.x) * 4;
      std::memcpy(handle->previous.data() + at, bgra + at, static_cast<size_t>(rect.width) * 4);
    }
  }
  handle->previous_translucent = translucent;
  return true;
}

bool pivra_region_webp_finish(PivraRegionWebp* handle, char* err, int32_t err_len) {
  using pivra::media::write_error;
  if (handle == nullptr || !handle->open) {
    write_error(err, err_len, "webp writer is not open");
    return false;
  }
  handle->open = false;
  if (handle->temp.empty()) {
    write_error(err, err_len, "libwebp could not finish the WebP: no frame was added");
    return false;
  }
  while (!handle->encoding.empty()) {
    if (auto e = handle->write_oldest(); !e.empty()) {
      write_error(err, err_len, e);
      return false;
    }
  }
  uint8_t riff_size[4], flags = handle->translucent ? 0x12 : 0x02;
  for (int i = 0; i < 4; ++i) riff_size[i] = static_cast<uint8_t>((handle->written - 8) >> (8 * i));
  const int fd = handle->fd.get();
  if (::pwrite(fd, riff_size, 4, 4) != 4 || ::pwrite(fd, &flags, 1, 20) != 1 || ::fsync(fd) != 0 ||
      ::close(handle->fd.release()) != 0) {
    write_error(err, err_len,
                fmt::format("could not write {}: {}", handle->path.string(), std::strerror(errno)));
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(handle->temp, handle->path, ec);
  if (ec) {
    write_error(err, err_len,
                fmt::format("could not write {}: {}", handle->path.string(), ec.message()));
    return false;
  }
  handle->temp.clear();
  return true;
}

void pivra_region_webp_free(PivraRegionWebp* handle) { delete handle; }

}  // extern "C"
