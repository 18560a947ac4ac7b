#include "capture/audio/stream_preroll.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>
#include <vector>

#include "base/thread_name.h"

namespace pivra::capture::audio {
namespace {

using Clock = std::chrono::steady_clock;

bool same_stream(const PulseRequest& a, const PulseRequest& b) {
  const auto format = [](const std::optional<PulseFormat>& f) {
    return f ? std::optional(std::tuple(f->rate, f->channels, f->format)) : std::nullopt;
  };
  return a.device == b.device && format(a.format) == format(b.format) && a.server == b.server && a.app == b.app &&
         a.stream_name == b.stream_name;
}

// One stream opened ahead: its thread opens it, then reads and drops its
// blocks until the stream is taken over or its time is up.
class Waiting {
 public:
  Waiting(PulseRequest request, Clock::time_point until) : request_(std::move(request)), until_(until) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  // The thread is stopped and joined; a stream not taken closes with it.
  ~Waiting() = default;
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

  const PulseRequest& request() const { return request_; }
  void extend(Clock::time_point until) {
    std::lock_guard lock(mutex_);
    until_ = std::max(until_, until);
  }
  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // Until its first block came or it ended, at most until `deadline`; whether either happened.
  bool await_flowing(Clock::time_point deadline) const {
    for (;;) {
      if (*flowing_ || ended()) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Ends the reading and hands the stream over, its blocks going to `on_data`
  // from then on; none when it did not open, failed or its time ran out.
  std::unique_ptr<PulseCapture> take(PulseData on_data) {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    if (!capture_) return nullptr;
    *target_ = std::move(on_data);
    return std::move(capture_);
  }

 private:
  void run(std::stop_token stop) {
    base::set_current_thread_name("pivra-audio-pre");
    // The callback outlives this object once the stream is taken: it holds only what it shares.
    auto opened = PulseCapture::open(request_, [flowing = flowing_, target = target_](const std::uint8_t* data,
                                                                                        std::size_t bytes) {
      flowing->store(true, std::memory_order_relaxed);
      if (*target) (*target)(data, bytes);
    });
    if (opened) {
      std::stop_source done;
      std::stop_callback taken(stop, [&] { done.request_stop(); });
      const auto failed = (*opened)->run(done.get_token(), [&] {
        std::lock_guard lock(mutex_);
        if (Clock::now() >= until_) done.request_stop();
      });
      // Taken: the stream stays open for the capture, the blocks that arrived meanwhile read and dropped.
      if (stop.stop_requested() && !failed) capture_ = std::move(*opened);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
  }

  PulseRequest request_;
  std::shared_ptr<PulseData> target_ = std::make_shared<PulseData>();  // empty until taken: blocks dropped
  std::shared_ptr<std::atomic<bool>> flowing_ = std::make_shared<std::atomic<bool>>(false);  // a block came
  mutable std::mutex mutex_;
  Clock::time_point until_;
  bool ended_ = false;
  std::unique_ptr<PulseCapture> capture_;  // the thread's until it ends, then the taker's
  std::jthread thread_;                    // last: it runs on the fields above
};

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<Waiting>> waiting;  // shared with a start awaiting them

  // Under the lock: the ones that failed or whose time ran out go (their threads have ended).
  void forget_ended() {
    std::erase_if(waiting, [](const auto& w) { return w->ended(); });
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void preopen_stream(const PulseRequest& request, std::chrono::milliseconds keep) {
  const auto until = Clock::now() + keep;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.forget_ended();
  for (const auto& w : r.waiting) {
    if (same_stream(w->request(), request)) {
      w->extend(until);
      return;
    }
  }
  r.waiting.push_back(std::make_shared<Waiting>(request, until));
}

std::expected<std::unique_ptr<PulseCapture>, PulseFailure> open_stream(const PulseRequest& request, PulseData on_data) {
  std::shared_ptr<Waiting> found;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.forget_ended();
    const auto it = std::find_if(r.waiting.begin(), r.waiting.end(),
                                 [&](const auto& w) { return same_stream(w->request(), request); });
    if (it != r.waiting.end()) {
      found = std::move(*it);
      r.waiting.erase(it);
    }
  }
  if (found) {
    if (auto taken = found->take(on_data)) return taken;
  }
  return PulseCapture::open(request, std::move(on_data));
}

bool await_preopened_flowing(std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  std::vector<std::shared_ptr<Waiting>> awaited;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    awaited = r.waiting;
  }
  bool all = true;
  for (const auto& w : awaited) all = w->await_flowing(deadline) && all;
  return all;
}

void close_preopened_streams() {
  std::vector<std::shared_ptr<Waiting>> closing;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    closing.swap(r.waiting);
  }
}

std::size_t preopened_streams() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.forget_ended();
  return r.waiting.size();
}

}  // namespace pivra::capture::audio
