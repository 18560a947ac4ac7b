#include "ui/preview/seek_frames.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/diag.h"
#include "media/frame_seeker.h"
#include "ui/preview/closer.h"

namespace pivra::preview {
namespace fs = std::filesystem;

namespace {

// The editor previews a screen and a camera track; one more keeps a movie
// just switched away from.
constexpr std::size_t kKeptOpen = 3;
// Frame threads of a 1080p decode: past eight, handing frames between them
// costs more than the extra threads decode.
constexpr unsigned kMostThreads = 8;

struct Source {
  std::mutex busy;  // one decode at a time per movie
  fs::path path;
  fs::file_time_type written{};
  std::uintmax_t size = 0;
  std::optional<media::FrameSeeker> seeker;
};

class Sources {
 public:
  // The movie's source, now the most recently used; the one used longest
  // ago beyond the kept number is let go (closed once no decode holds it).
  std::shared_ptr<Source> use(const fs::path& path) {
    std::shared_ptr<Source> source, evicted;
    {
      std::lock_guard lock(mutex_);
      const auto at =
          std::find_if(kept_.begin(), kept_.end(), [&](const auto& s) { return s->path == path; });
      if (at != kept_.end()) {
        source = *at;
        kept_.erase(at);
      } else {
        source = std::make_shared<Source>();
        source->path = path;
      }
      kept_.insert(kept_.begin(), source);
      if (kept_.size() > kKeptOpen) {
        evicted = std::move(kept_.back());
        kept_.pop_back();
      }
    }
    // Closed out of the lock, which the other seeks wait for.
    closer_->close(std::move(evicted));
    return source;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
  }

  void clear() {
    std::vector<std::shared_ptr<Source>> gone;
    {
      std::lock_guard lock(mutex_);
      gone.swap(kept_);
    }
    // Closed by the closer (a decoder's end joins its threads, which the
    // caller should not wait for), or by the decode still holding one.
    closer_->close(std::move(gone));
  }

 private:
  std::shared_ptr<Closer> closer_ = shared_closer();
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Source>> kept_;  // most recently used first
};

// Shared with every decoding thread, so it outlives a thread still running at exit.
const std::shared_ptr<Sources>& sources() {
  static const auto all = std::make_shared<Sources>();
  return all;
}

// The open movie, opened again when the file on disk is not the one opened.
media::FrameSeeker* seeker_for(Source& source) {
  std::error_code time_error, size_error;
  const auto written = fs::last_write_time(source.path, time_error);
  const auto size = fs::file_size(source.path, size_error);
  if (source.seeker && !time_error && !size_error && written == source.written &&
      size == source.size) {
    return &*source.seeker;
  }
  source.seeker.reset();
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
  auto opened = media::FrameSeeker::open(source.path, threads);
  if (!opened) {
    diag::log(fmt::format("preview video: {}: {}", source.path.string(), opened.error().message()));
    return nullptr;
  }
  source.seeker.emplace(std::move(*opened));
  source.written = written;
  source.size = size;
  return &*source.seeker;
}

}  // namespace

base::BoundedReceiver<PreviewFrame> seek_frame(const VideoRequest& r, const VideoPlan& plan,
                                               std::function<void()> ready) {
  auto [sender, receiver] = base::bounded_channel<PreviewFrame>(2);
  std::thread([sender = std::move(sender), sources = sources(), r, plan,
               ready = std::move(ready)]() mutable {
    // On every way out the channel closes first and `ready` is called after:
    // the frame, or the end without one, is there for whoever it wakes.
    struct Done {
      base::BoundedSender<PreviewFrame> sender;
      const std::function<void()>& ready;
      ~Done() {
        { [[maybe_unused]] const auto closed = std::move(sender); }
        if (ready) ready();
      }
    } done{std::move(sender), ready};
    const auto source = sources->use(r.media);
    std::lock_guard busy(source->busy);
    if (done.sender.receiver_gone() || r.width == 0 || r.height == 0) return;
    media::FrameSeeker* seeker = seeker_for(*source);
    if (seeker == nullptr) return;
    PreviewFrame frame;
    frame.pixels.resize(std::size_t{r.width} * r.height * 4);
    if (!seeker->frame_at(plan.seek_ms, r.width, r.height, frame.pixels)) {
      diag::log(
          fmt::format("preview video: no frame at {} ms in {}", plan.seek_ms, r.media.string()));
      return;
    }
    frame.generation = r.generation;
    frame.time_ms = frame_time_ms(r, plan, 0);
    frame.width = r.width;
    frame.height = r.height;
    done.sender.send(std::move(frame));
  }).detach();
  return std::move(receiver);
}

std::size_t open_seek_sources() { return sources()->size(); }

void close_seek_sources() { sources()->clear(); }

}  // namespace pivra::preview
