#include "ui/preview/insert_frames.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/thread_name.h"

namespace pivra::preview {
namespace {

// A b-roll movie is small beside the screen: two frame threads decode it.
constexpr unsigned kDecodeThreads = 2;
// The side a picture is decoded within before its drawn size is known.
constexpr std::uint32_t kFirstSide = 640;
// Further ahead than this a played movie seeks rather than reads on.
constexpr std::int64_t kReadOnUs = 2'000'000;

std::uint64_t next_picture_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

struct InsertFrames::Entry {
  // Under the lock: the last ask, what is held for it, how far it is known.
  InsertAsk ask;
  struct Held {
    std::int64_t time_us = 0;
    std::shared_ptr<const InsertPicture> picture;
  };
  Held previous, current;
  bool first = false;    // the current frame is the movie's first
  bool at_end = false;   // nothing comes after the current frame
  bool failed = false;
  bool busy = false;
  // The decoding thread's alone.
  std::optional<media::FrameSeeker> seeker;
  // Written by the decoding thread under the lock: its other reads need none.
  bool positioned = false;

  // The picture that shows at the ask's moment, or the nearest held.
  std::shared_ptr<const InsertPicture> pick(const InsertAsk& a) const {
    if (failed) return nullptr;
    if (a.still) return current.picture;
    const auto t = static_cast<std::int64_t>(a.time_ms) * 1000;
    if (current.picture && current.time_us <= t) return current.picture;
    if (previous.picture && previous.time_us <= t) return previous.picture;
    return current.picture ? current.picture : previous.picture;
  }

  bool sized(const std::shared_ptr<const InsertPicture>& p, const InsertAsk& a) const {
    return p && (a.width == 0 || (p->width == a.width && p->height == a.height && p->part == a.part));
  }

  // Whether the decoding thread has something to do for `a`.
  bool wanting(const InsertAsk& a) const {
    if (failed || busy) return false;
    if (!sized(current.picture, a)) return true;
    if (a.still) return false;
    if (previous.picture && !sized(previous.picture, a)) return true;
    const auto t = static_cast<std::int64_t>(a.time_ms) * 1000;
    if (current.time_us <= t) return !at_end;  // the next frame is not known yet
    if (previous.picture && previous.time_us <= t) return false;
    return !first;  // before what is held: a seek (before the first frame nothing comes earlier)
  }
};

InsertFrames::InsertFrames(std::function<void()> ready, std::shared_ptr<Closer> closer)
    : ready_(std::move(ready)), closer_(std::move(closer)) {
  thread_ = std::thread([this] { run(); });
}

InsertFrames::~InsertFrames() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::vector<std::shared_ptr<Entry>> last;
  for (auto& [key, e] : entries_) last.push_back(std::move(e));
  closer_->close(std::move(last));
}

std::vector<std::shared_ptr<const InsertPicture>> InsertFrames::shown(const std::vector<InsertAsk>& asks) {
  std::vector<std::shared_ptr<const InsertPicture>> out;
  out.reserve(asks.size());
  bool work = false;
  std::vector<std::shared_ptr<Entry>> gone;
  {
    std::lock_guard lock(mutex_);
    std::map<std::uint64_t, std::shared_ptr<Entry>> kept;
    for (const InsertAsk& a : asks) {
      auto at = entries_.find(a.key);
      std::shared_ptr<Entry> e;
      if (at != entries_.end() && at->second->ask.media == a.media && at->second->ask.still == a.still) {
        e = at->second;
      } else {
        e = std::make_shared<Entry>();
      }
      e->ask = a;
      out.push_back(e->pick(a));
      work = work || e->wanting(a);
      kept.emplace(a.key, std::move(e));
    }
    for (auto& [key, e] : entries_) {
      if (!kept.contains(key) || kept.at(key) != e) gone.push_back(std::move(e));
    }
    entries_ = std::move(kept);
  }
  // Closed by the closer: a decoder's end joins its threads, which the
  // caller's frame should not wait for (one being decoded goes when the
  // decoding thread lets it go).
  if (!gone.empty()) closer_->close(std::move(gone));
  if (work) wake_.notify_one();
  return out;
}

std::size_t InsertFrames::open_media() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
    return e.second->positioned && !e.second->failed;
  }));
}

bool InsertFrames::settled() const {
  std::lock_guard lock(mutex_);
  return std::none_of(entries_.begin(), entries_.end(),
                      [](const auto& e) { return e.second->busy || e.second->wanting(e.second->ask); });
}

void InsertFrames::run() {
  base::set_current_thread_name("pivra-inserts");
  std::unique_lock lock(mutex_);
  for (;;) {
    std::shared_ptr<Entry> entry;
    InsertAsk ask;
    wake_.wait(lock, [&] {
      if (stop_) return true;
      for (const auto& [key, e] : entries_) {
        if (e->wanting(e->ask)) {
          entry = e;
          return true;
        }
      }
      return false;
    });
    if (stop_) return;  // the destructor hands the last ones to the closer
    entry->busy = true;
    ask = entry->ask;
    lock.unlock();
    work(*entry, ask);
    lock.lock();
    entry->busy = false;
    // Rung with the lock let go: whoever it wakes asks again at once.
    lock.unlock();
    if (ready_) ready_();
    // One let go while it was decoded is closed here, out of the lock that
    // shown() waits for.
    entry.reset();
    lock.lock();
  }
}

void InsertFrames::work(Entry& e, const InsertAsk& a) {
  const auto fail = [&](std::string why) {
    diag::log(fmt::format("b-roll preview: {}: {}", a.media.string(), why));
    std::lock_guard lock(mutex_);
    e.failed = true;
  };
  if (!e.seeker) {
    auto opened = media::FrameSeeker::open(a.media, kDecodeThreads);
    if (!opened) return fail(opened.error().message());
    e.seeker.emplace(std::move(*opened));
  }
  media::FrameSeeker& seeker = *e.seeker;
  const auto t = static_cast<std::int64_t>(a.time_ms) * 1000;
  Entry::Held previous, current;
  bool first = false, at_end = false;
  {
    std::lock_guard lock(mutex_);
    previous = e.previous;
    current = e.current;
    first = e.first;
    at_end = e.at_end;
  }
  const auto held = [&](media::HeldFrame which) { return seeker.held_time_us(which); };
  if (a.still) {
    if (!e.positioned && !seeker.play_from(0)) return fail("no picture in it");
  } else {
    const bool seek = !e.positioned || t < (previous.picture ? previous.time_us : first ? 0 : current.time_us) ||
                      t > current.time_us + kReadOnUs;
    if (seek) {
      at_end = false;
      if (!seeker.play_from(a.time_ms)) {
        // Past its last frame: that frame, read to from a little before.
        bool found = false;
        for (const std::uint64_t back : {std::uint64_t{500}, std::uint64_t{2000}, std::uint64_t{10'000}, a.time_ms}) {
          if (!seeker.play_from(a.time_ms > back ? a.time_ms - back : 0)) continue;
          while (seeker.advance()) {
          }
          found = true;
          break;
        }
        if (!found) return fail("no frame in it");
        at_end = true;
      }
      first = !held(media::HeldFrame::previous);
    } else {
      while (!at_end && held(media::HeldFrame::current).value_or(0) <= t) {
        if (!seeker.advance()) at_end = true;
        else first = false;
      }
    }
  }
  {
    // Read by open_media() on the caller's thread.
    std::lock_guard lock(mutex_);
    e.positioned = true;
  }
  const auto source = seeker.source_size();
  if (!source) return fail("no picture size");
  std::uint32_t w = a.width, h = a.height;
  std::optional<media::PicturePart> part = a.part;
  if (w == 0 || h == 0) {
    const media::FittedRect within = media::fit_inside(source->first, source->second, kFirstSide, kFirstSide);
    w = within.width;
    h = within.height;
    part.reset();
  }
  const auto quality = a.playing ? media::ScaleQuality::fast : media::ScaleQuality::exact;
  // A held frame's picture: the one made before when it is that frame at that size.
  const auto picture = [&](media::HeldFrame which, const Entry::Held& before,
                           const Entry::Held& other) -> std::optional<Entry::Held> {
    const auto time = held(which);
    if (!time) return std::nullopt;
    for (const Entry::Held* made : {&before, &other}) {
      if (made->picture && made->time_us == *time && made->picture->width == w && made->picture->height == h &&
          made->picture->part == part) {
        return *made;
      }
    }
    auto p = std::make_shared<InsertPicture>();
    p->pixels.resize(std::size_t{w} * h * 4);
    if (!seeker.scale_held(which, quality, w, h, p->pixels, part)) return std::nullopt;
    p->id = next_picture_id();
    p->width = w;
    p->height = h;
    p->part = part;
    p->fitted = part ? media::FittedRect{0, 0, w, h} : media::fit_inside(source->first, source->second, w, h);
    p->media_width = source->first;
    p->media_height = source->second;
    return Entry::Held{*time, std::move(p)};
  };
  const auto now = picture(media::HeldFrame::current, current, previous);
  if (!now) return fail("cannot scale its frame");
  const auto before = a.still ? std::nullopt : picture(media::HeldFrame::previous, previous, current);
  std::lock_guard lock(mutex_);
  e.current = *now;
  e.previous = before.value_or(Entry::Held{});
  e.first = first;
  e.at_end = at_end;
}

}  // namespace pivra::preview
