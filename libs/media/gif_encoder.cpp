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
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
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

// Every `from` byte becomes `to`: a compare and blend GCC vectorises.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void replace_byte(
    std::uint8_t* __restrict bytes, std::size_t count, std::uint8_t from, std::uint8_t to) {
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = bytes[i] == from ? to : bytes[i];
  }
}

int centiseconds(double seconds) { return static_cast<int>(std::lround(seconds * 100.0)); }

// The colours recent frames were written in, handed on from frame to frame.
// Screen recordings repaint in the colours already on screen (a scrolled
// terminal, a page turned in a pager), so a changed box is first written from
// this pool: each colour within the step's change threshold of a pool colour
// takes that one, a colour further from all of them joins the pool in place of
// the one longest unused. Only a box that needs more colours than the pool
// holds goes to the quantiser, whose histogram, palette search and remap are
// most of a frame's CPU otherwise. A pixel is matched to a colour within the
// threshold that bounds what counts as a change; the colour then moves to the
// mean of the pixels it stands for. The pool does not dither, so it serves
// only writers that ask for none.
struct ColourPool {
  static constexpr std::size_t kCapacity = 255;  // a frame's palette keeps a slot for see-through
  std::vector<GifColorType> colours;
  std::vector<std::uint32_t> last_used;  // the last frame written with each colour
  // Frames in a row, along this pool's line, whose boxes it could not hold
  // (video or photographs on screen): past two, only every eighth tries it
  // again, so such content does not pay for a failed try on every frame.
  std::uint32_t misses = 0;
  bool worth_trying() const { return misses < 2 || misses % 8 == 0; }
};
using SharedPool = std::shared_ptr<const ColourPool>;

// Frame n starts from the pool frame n - kPoolLag handed on: the frames between
// run on the other quantising threads, and a fixed lag keeps the file the same
// whatever the number of threads.
constexpr std::uint32_t kPoolLag = 8;

// The pool after a frame the quantiser wrote: its colours first, then the
// earlier pool's, most recently used first, as many as fit.
SharedPool merged_pool(const ColourPool* earlier, const std::vector<GifColorType>& fresh,
                       int transparent, std::uint32_t frame, std::uint32_t misses) {
  auto pool = std::make_shared<ColourPool>();
  pool->misses = misses;
  // The colours taken so far, by open addressing (a key is the colour plus
  // one, so that zero marks a free slot); at most a quarter full.
  constexpr std::size_t kSlots = 1024;
  std::array<std::uint32_t, kSlots> seen{};
  auto add = [&](GifColorType c, std::uint32_t used) {
    if (pool->colours.size() == ColourPool::kCapacity) return;
    const std::uint32_t key = (std::uint32_t{c.Red} | std::uint32_t{c.Green} << 8 |
                               std::uint32_t{c.Blue} << 16) + 1;
    std::size_t slot = (key * 2654435761u) >> 22;
    while (seen[slot] != 0) {
      if (seen[slot] == key) return;
      slot = (slot + 1) % kSlots;
    }
    seen[slot] = key;
    pool->colours.push_back(c);
    pool->last_used.push_back(used);
  };
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (static_cast<int>(i) != transparent) add(fresh[i], frame);
  }
  if (earlier != nullptr) {
    std::vector<std::size_t> order(earlier->colours.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return earlier->last_used[a] > earlier->last_used[b];
    });
    for (const std::size_t i : order) add(earlier->colours[i], earlier->last_used[i]);
  }
  return pool;
}

// Nearest palette entry of each colour met in a box, so that the repeated
// colours of text and backgrounds are looked up once. One per quantising
// thread, emptied per box (and when it fills up).
class NearestCache {
 public:
  static constexpr int kMiss = -1;
  void clear() {
    used_ = 0;
    slots_.assign(kSlots, Slot{});
  }
  // The index stored for this word, or kMiss.
  int find(std::uint32_t word, std::size_t& slot) const {
    slot = (word * 2654435761u) >> (32 - kBits);
    while (slots_[slot].index != kEmpty) {
      if (slots_[slot].word == word) return slots_[slot].index;
      slot = (slot + 1) & (kSlots - 1);
    }
    return kMiss;
  }
  void put(std::size_t slot, std::uint32_t word, int index) {
    if (used_ * 2 >= kSlots) {  // half full: start again rather than probe long runs
      clear();
      find(word, slot);
    }
    slots_[slot] = Slot{word, static_cast<std::int32_t>(index)};
    ++used_;
  }

 private:
  static constexpr int kBits = 13;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  static constexpr std::int32_t kEmpty = -1;
  struct Slot {  // word and index side by side: one cache line per look-up
    std::uint32_t word = 0;
    std::int32_t index = kEmpty;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  std::size_t used_ = 0;
};

// The colour nearest to an opaque colour among `count` pool colours (all of
// them, or those `among` lists), or kMiss when even that one is further than
// `threshold` in some channel. Squared RGB distance.
int nearest_within(const ColourPool& pool, const std::uint8_t* among, int count,
                   std::uint32_t word, int threshold) {
  const int r = static_cast<int>(word & 0xff), g = static_cast<int>((word >> 8) & 0xff),
            b = static_cast<int>((word >> 16) & 0xff);
  int best = NearestCache::kMiss, best_distance = 1 << 30;
  for (int k = 0; k < count; ++k) {
    const int i = among != nullptr ? among[k] : k;
    const GifColorType c = pool.colours[static_cast<std::size_t>(i)];
    const int dr = r - c.Red, dg = g - c.Green, db = b - c.Blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  if (best == NearestCache::kMiss) return best;
  const GifColorType c = pool.colours[static_cast<std::size_t>(best)];
  const bool within = std::abs(r - c.Red) <= threshold && std::abs(g - c.Green) <= threshold &&
                      std::abs(b - c.Blue) <= threshold;
  return within ? best : NearestCache::kMiss;
}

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
  std::condition_variable work_ready, frame_done, space_free, palette_ready;
  std::deque<Job> queue;
  std::size_t busy = 0;  // workers between taking a job and looking at the queue again
  std::map<std::uint32_t, Encoded> done;
  std::map<std::uint32_t, SharedPool> pools;  // handed on, by frame
  std::vector<double> times;  // presentation time of every added frame
  std::uint32_t written = 0;
  bool input_closed = false;
  bool stopping = false;
  std::atomic<bool> aborted{false};
  Status failure = Status::ok;
  std::string failure_text;
  int last_delay_cs = 10;
  std::optional<double> end_time;  // when the last frame stops showing, if known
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
    palette_ready.notify_all();
  }

  bool stopped() const { return failure != Status::ok || aborted.load(); }

  void report(const std::string& text) const {
    if (on_error) {
      on_error(text);
    }
  }

  int diff_threshold() const { return (100 - motion_quality) * 3 / 10; }
  // How far a pixel may lie from the pool colour it takes: the change
  // threshold, and one level at the best quality, where a box of more than
  // 256 colours would otherwise go to the quantiser (which misses by more).
  int pool_threshold() const { return std::max(diff_threshold(), 1); }
  float dithering() const { return static_cast<float>(lossy_quality) / 100.0f; }
  // Speed 6 keeps the contrast maps of the slower settings; on screen content
  // the extra k-means rounds below it gain no PSNR. On one thread the
  // quantiser builds its dither map, which keeps error diffusion off edges,
  // only at speed 5 and below: strong diffusion (stills dither fully) needs it,
  // light diffusion gains little from it for about half the CPU again.
  int speed() const { return settings.fast ? 8 : dithering() > 0.5f ? 5 : 6; }

  // Writes the box from the pool an earlier frame handed on (see
  // ColourPool); `handed_on` receives the pool as this frame leaves it. False,
  // with `out` to be discarded, when the box needs more colours than the pool
  // holds.
  static bool write_from_pool(const Job& job, const ColourPool& earlier, int threshold,
                              NearestCache& cache, Encoded& out, SharedPool& handed_on) {
    constexpr std::uint8_t kSeeThrough = ColourPool::kCapacity;  // above every pool index
    auto pool = std::make_shared<ColourPool>(earlier);
    pool->misses = 0;
    std::array<bool, 256> used{};
    std::array<std::uint8_t, 256> taken{};  // the pool colours used so far, in order
    int taken_count = 0;
    // A colour no pool colour covers: a free slot, else the one longest unused
    // that this box has not taken (the cache only points at taken ones).
    auto join = [&](std::uint32_t word) -> int {
      const GifColorType c{static_cast<GifByteType>(word & 0xff),
                           static_cast<GifByteType>((word >> 8) & 0xff),
                           static_cast<GifByteType>((word >> 16) & 0xff)};
      if (pool->colours.size() < ColourPool::kCapacity) {
        pool->colours.push_back(c);
        pool->last_used.push_back(0);
        return static_cast<int>(pool->colours.size() - 1);
      }
      int oldest = NearestCache::kMiss;
      for (std::size_t i = 0; i < pool->colours.size(); ++i) {
        if (!used[i] && (oldest < 0 || pool->last_used[i] < pool->last_used[static_cast<std::size_t>(oldest)])) {
          oldest = static_cast<int>(i);
        }
      }
      if (oldest >= 0) pool->colours[static_cast<std::size_t>(oldest)] = c;
      return oldest;
    };
    const std::size_t pixels = static_cast<std::size_t>(job.width) * job.height;
    out.indices.resize(pixels);
    cache.clear();
    // What each pool colour stands for in this box, summed run by run (with
    // no tolerance each stands for itself).
    const bool averaged = threshold > 0;
    struct Sum {
      std::uint64_t red = 0, green = 0, blue = 0, pixels = 0;
    };
    std::array<Sum, 256> sums{};
    std::uint32_t last_word = 0;
    std::uint8_t last_index = 0;
    std::size_t run = 0;
    auto add_run = [&] {
      Sum& sum = sums[last_index];
      sum.red += (last_word & 0xff) * run;
      sum.green += ((last_word >> 8) & 0xff) * run;
      sum.blue += ((last_word >> 16) & 0xff) * run;
      sum.pixels += run;
    };
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint32_t word;
      std::memcpy(&word, job.rgba.data() + i * 4, 4);
      if ((word & kAlpha) != kAlpha) word = 0;  // the diff marks kept pixels with alpha 0
      if (run > 0 && word == last_word) {
        out.indices[i] = last_index;
        ++run;
        continue;
      }
      if (averaged && run > 0) add_run();
      int index = kSeeThrough;
      if (word != 0) {
        std::size_t slot;
        index = cache.find(word, slot);
        if (index == NearestCache::kMiss) {
          // The colours this box already uses come first: a box in few
          // colours codes shorter than one spread over all the pool's shades.
          // With no tolerance the cache already knows every colour this box
          // took, and from no colours those are all the pool holds.
          if (threshold > 0) {
            index = nearest_within(*pool, taken.data(), taken_count, word, threshold);
          }
          if (index == NearestCache::kMiss && (threshold > 0 || !earlier.colours.empty())) {
            index = nearest_within(*pool, nullptr, static_cast<int>(pool->colours.size()), word,
                                   threshold);
          }
          if (index == NearestCache::kMiss) index = join(word);
          if (index == NearestCache::kMiss) return false;
          cache.put(slot, word, index);
          if (!used[static_cast<std::size_t>(index)]) {
            taken[static_cast<std::size_t>(taken_count++)] = static_cast<std::uint8_t>(index);
          }
        }
      }
      used[static_cast<std::size_t>(index)] = true;
      last_word = word;
      last_index = static_cast<std::uint8_t>(index);
      run = 1;
      out.indices[i] = last_index;
    }
    if (averaged && run > 0) add_run();
    // The frame's own palette holds only the colours it uses, so that its
    // codes stay as short as its colours allow. Each becomes the mean of the
    // pixels it stands for (the same codes, closer to the source), and goes
    // on in the pool so.
    std::array<std::uint8_t, 256> compact{};
    bool kept_in_place = true;  // the colours used are the pool's first ones
    out.palette.clear();
    for (std::size_t i = 0; i < pool->colours.size(); ++i) {
      if (!used[i]) continue;
      kept_in_place = kept_in_place && i == out.palette.size();
      const Sum& sum = sums[i];
      const auto mean = [&](std::uint64_t total) {
        return static_cast<GifByteType>((total + sum.pixels / 2) / sum.pixels);
      };
      if (averaged) pool->colours[i] = GifColorType{mean(sum.red), mean(sum.green), mean(sum.blue)};
      compact[i] = static_cast<std::uint8_t>(out.palette.size());
      out.palette.push_back(pool->colours[i]);
      pool->last_used[i] = job.index;
    }
    out.transparent = NO_TRANSPARENT_COLOR;
    if (used[kSeeThrough]) {
      out.transparent = static_cast<int>(out.palette.size());
      compact[kSeeThrough] = static_cast<std::uint8_t>(out.palette.size());
      out.palette.push_back(GifColorType{0, 0, 0});
    }
    if (!kept_in_place) {
      for (auto& index : out.indices) index = compact[index];
    } else if (used[kSeeThrough]) {  // as a box in its own colours is: only see-through moves
      replace_byte(out.indices.data(), out.indices.size(), kSeeThrough,
                   compact[kSeeThrough]);
    }
    out.left = job.left;
    out.top = job.top;
    out.width = job.width;
    out.height = job.height;
    handed_on = std::move(pool);
    return true;
  }

  // `earlier` is the pool handed on by an earlier frame (none for the
  // first); `handed_on` receives this frame's.
  bool quantize(const Job& job, const SharedPool& earlier, NearestCache& cache, Encoded& out,
                SharedPool& handed_on, std::string& error) const {
    // The first frame stays on screen behind every later one: it gets the full palette.
    const int palette_quality = job.index == 0 ? 100 : settings.quality;
    // At full palette quality a box of at most 256 colours (see-through
    // counted as one) is written in exactly its colours, which is what the
    // quantiser would find too: the pool path from no colours, with no
    // tolerance. On screen recordings most changed boxes are text in a few shades.
    SharedPool own_colours;
    if (palette_quality == 100 && write_from_pool(job, ColourPool{}, 0, cache, out, own_colours)) {
      handed_on = merged_pool(earlier.get(), out.palette, out.transparent, job.index, 0);
      return true;
    }
    const bool pool_serves = earlier != nullptr && lossy_quality == 0;
    if (pool_serves && earlier->worth_trying() &&
        write_from_pool(job, *earlier, pool_threshold(), cache, out, handed_on)) {
      return true;
    }
    const std::uint32_t misses = pool_serves ? earlier->misses + 1 : 0;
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
      handed_on = merged_pool(earlier.get(), out.palette, out.transparent, job.index, misses);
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
    NearestCache cache;
    for (;;) {
      std::unique_lock lock(mutex);
      work_ready.wait(lock, [&] { return stopping || stopped() || !queue.empty(); });
      if (stopping || stopped()) {
        return;
      }
      Job job = std::move(queue.front());
      queue.pop_front();
      ++busy;
      SharedPool earlier;
      if (job.index > 0) {
        const std::uint32_t look_back = job.index > kPoolLag ? job.index - kPoolLag : 0;
        palette_ready.wait(lock, [&] {
          return stopping || stopped() || pools.contains(look_back);
        });
        if (stopping || stopped()) {
          return;
        }
        earlier = pools.at(look_back);
        // Frames not yet written look back no further than this.
        if (written > kPoolLag) {
          pools.erase(pools.begin(), pools.lower_bound(written - kPoolLag));
        }
      }
      lock.unlock();
      Encoded encoded;
      SharedPool handed_on;
      std::string error;
      const bool ok = quantize(job, earlier, cache, encoded, handed_on, error);
      lock.lock();
      --busy;
      if (!ok) {
        fail(Status::quantize_failed, error);
        return;
      }
      pools.emplace(job.index, std::move(handed_on));
      palette_ready.notify_all();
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
      } else if (end_time) {
        delay = std::max(centiseconds(*end_time) - centiseconds(times[written]), 2);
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
      palette_ready.notify_all();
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
  const unsigned cores = s.settings.threads != 0
                            ? s.settings.threads
                            : std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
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

Status Encoder::finish(std::optional<double> end_s) {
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
    s.end_time = end_s;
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
