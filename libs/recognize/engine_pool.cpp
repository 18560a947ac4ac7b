#include "recognize/engine_pool.h"

#include <malloc.h>
#include <tesseract/baseapi.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_name.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's runtime (GCC installs no header of it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace pivra::recognize::engine_pool {

namespace {

using Clock = std::chrono::steady_clock;

struct EngineDeleter {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// The kernel's estimate of memory available without swapping, in bytes.
std::optional<std::uint64_t> system_available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") {
      return kib * 1024;
    }
  }
  return std::nullopt;
}

// Bytes the process's allocator has handed out: all arenas, mapped blocks
// included. AddressSanitizer's allocator leaves glibc's counts unmoved and
// keeps its own.
std::uint64_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

class Pool {
 public:
  // Never destroyed. The pool is made before the recognition library's
  // dictionary cache (a static of the library's, made by the first engine's
  // load), so as a static it would end after that cache, its engines handing
  // their dictionaries back to freed memory at exit. Instead the exit handler
  // that the first load registers (so that it runs before the cache ends)
  // waits for the loads under way, ends the idle engines and the reaper; an
  // engine given back later is left to the process's end.
  static Pool& instance() {
    static Pool* const pool = std::make_unique<Pool>().release();
    return *pool;
  }

  // An engine for `key`, taking `room` of the budget; waits for one while
  // `wait` (or, for Room::kIdle, while one is being warmed), else gives none
  // back at once. `warming`: loaded for later calls (see warm()).
  tesseract::TessBaseAPI* take(const std::string& key, const std::string& folder,
                               const std::string& languages, std::size_t max_engines, bool wait,
                               Room room, bool warming = false) {
    std::unique_lock lock(mutex_);
    if (shut_down_) return nullptr;
    Slot& slot = slots_[key];
    std::vector<Engine> released;
    Plan plan = Plan::Wait;
    while ((plan = warming ? plan_warming(slot, max_engines) : plan_for(key, slot, max_engines, room, released)) ==
           Plan::Wait) {
      if (!wait && !(room == Room::kIdle && slot.warming > 0)) {
        return nullptr;
      }
      given_back_.wait(lock);
      if (shut_down_) {
        return nullptr;
      }
    }
    slot.warming += warming;
    ++slot.lent;
    if (plan == Plan::Idle) {
      Engine engine = std::move(slot.idle.back().engine);
      slot.idle.pop_back();
      return engine.release();
    }
    const bool alone = loading_++ == 0;
    const std::uint64_t load_number = ++loads_started_;
    lock.unlock();
    free_released(released);
    const std::uint64_t before = heap_in_use();
    Engine engine(new tesseract::TessBaseAPI());
    const bool loaded = engine->Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) == 0;
    const std::uint64_t after = heap_in_use();
    lock.lock();
    if (shut_down_) {
      // The process is ending: the engine is ended while the library is
      // whole (the exit handler waits for that), and nobody reads with it.
      slot.warming -= warming;
      --slot.lent;
      lock.unlock();
      engine.reset();
      lock.lock();
      --loading_;
      lock.unlock();
      loads_done_.notify_all();
      return nullptr;
    }
    --loading_;
    slot.warming -= warming;
    if (loaded) {
      static std::once_flag exit_handler;
      std::call_once(exit_handler, [] { std::atexit([] { instance().shut_down(); }); });
      engine->SetVariable("debug_file", "/dev/null");
      // The heap's growth is the engine's size when it loaded alone; engines
      // loading side by side count each other's allocations, which only
      // stands in until a figure of its own is taken.
      if (after > before && ((alone && load_number == loads_started_) || !slot.engine_bytes)) {
        slot.engine_bytes = after - before;
      }
      ++loaded_;
    } else {
      engine.reset();
      --slot.lent;
    }
    if (warming && engine) {
      // Idle at once, under the same lock that ends the warming, so that a
      // reader waiting for it never finds neither.
      --slot.lent;
      slot.idle.push_back({std::move(engine), Clock::now()});
      start_reaper();
    }
    lock.unlock();
    given_back_.notify_all();  // the set's size may be known now
    idle_.notify_all();
    return engine.release();
  }

  void give_back(const std::string& key, tesseract::TessBaseAPI* api) {
    std::vector<Engine> released;
    {
      std::lock_guard lock(mutex_);
      if (shut_down_) return;  // the process is ending: the library's caches may be gone
      api->Clear();
      Slot& slot = slots_[key];
      --slot.lent;
      slot.idle.push_back({Engine(api), Clock::now()});
      if (!room_for_another()) {
        release_idle(nullptr, std::numeric_limits<std::uint64_t>::max(), true, released);
      }
      start_reaper();
    }
    free_released(released);
    given_back_.notify_all();
    idle_.notify_all();
  }

  void set_available_memory(std::function<std::optional<std::uint64_t>()> source) {
    std::lock_guard lock(mutex_);
    available_memory_ = std::move(source);
  }

  void set_memory_budget(std::uint64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      budget_ = bytes;
    }
    given_back_.notify_all();
  }

  void set_idle_period(std::chrono::milliseconds period) {
    {
      std::lock_guard lock(mutex_);
      idle_period_ = period;
    }
    idle_.notify_all();
  }

  std::size_t loaded() const { return loaded_; }

  std::size_t loading() {
    std::lock_guard lock(mutex_);
    return loading_;
  }

  // At exit: the loads under way (an engine warmed for the next call on a
  // helper thread) finish and their engines end, the reaper stops and the
  // idle engines are ended, all while the library they use is whole;
  // nothing is loaded or taken back after.
  void shut_down() {
    std::vector<Engine> released;
    {
      std::unique_lock lock(mutex_);
      shut_down_ = true;
      given_back_.notify_all();  // a reader waiting for a warmed engine gives up
      loads_done_.wait(lock, [&] { return loading_ == 0; });
      reaper_.request_stop();
      for (auto& [key, slot] : slots_) {
        for (Idle& idle : slot.idle) released.push_back(std::move(idle.engine));
        slot.idle.clear();
      }
      loaded_ -= released.size();
    }
    idle_.notify_all();
    if (reaper_.joinable()) reaper_.join();
    released.clear();
  }

 private:
  struct Idle {
    Engine engine;
    Clock::time_point since;
  };
  struct Slot {
    std::vector<Idle> idle;
    std::size_t lent = 0;  // loading ones included
    std::size_t warming = 0;  // loading for later calls
    std::optional<std::uint64_t> engine_bytes;
    std::size_t engines() const { return lent + idle.size(); }
  };
  enum class Plan { Idle, Load, Wait };

  // How `slot` gets an engine now, with the idle engines to release first
  // moved into `released`.
  Plan plan_for(const std::string& key, Slot& slot, std::size_t max_engines, Room room,
                std::vector<Engine>& released) {
    if (!slot.idle.empty()) {
      return Plan::Idle;
    }
    if (room == Room::kIdle) {
      return Plan::Wait;
    }
    const std::uint64_t in_use = bytes_in_use();
    if (slot.lent == 0) {
      // Without one engine nothing is read: the first always loads, making
      // room by releasing other sets' idle engines beyond their own first. A
      // set not loaded before may take the whole budget.
      const std::uint64_t size = slot.engine_bytes.value_or(budget_);
      if (in_use + size > budget_) {
        if (room == Room::kFree) {
          return Plan::Wait;
        }
        release_idle(&key, in_use + size - budget_, true, released);
      }
      return Plan::Load;
    }
    // A further engine only speeds reading up: it needs the set's size known,
    // the machine's room and the budget's.
    if (slot.lent >= max_engines || !slot.engine_bytes || !room_for_another()) {
      return Plan::Wait;
    }
    const std::uint64_t need = in_use + *slot.engine_bytes;
    if (need <= budget_) {
      return Plan::Load;
    }
    if (room != Room::kReclaim || idle_bytes_of_others(key) < need - budget_) {
      return Plan::Wait;
    }
    release_idle(&key, need - budget_, false, released);
    return Plan::Load;
  }

  // Whether another engine of `slot` may load for later calls: fewer than
  // `max_engines` loaded, lent out or idle, and room for it left free.
  Plan plan_warming(const Slot& slot, std::size_t max_engines) const {
    if (slot.engines() == 0 || slot.engines() >= max_engines || !slot.engine_bytes || !room_for_another()) {
      return Plan::Wait;
    }
    return bytes_in_use() + *slot.engine_bytes <= budget_ ? Plan::Load : Plan::Wait;
  }

  std::uint64_t bytes_in_use() const {
    std::uint64_t bytes = 0;
    for (const auto& [key, slot] : slots_) {
      bytes += slot.engines() * slot.engine_bytes.value_or(0);
    }
    return bytes;
  }

  // Bytes held by idle engines of sets other than `except`.
  std::uint64_t idle_bytes_of_others(const std::string& except) const {
    std::uint64_t bytes = 0;
    for (const auto& [key, slot] : slots_) {
      if (key != except) {
        bytes += slot.idle.size() * slot.engine_bytes.value_or(0);
      }
    }
    return bytes;
  }

  // Moves idle engines into `released`, the longest idle first, until `bytes`
  // are freed: those of sets other than `except`, and with `keep_first` none
  // that is the last engine of its set.
  void release_idle(const std::string* except, std::uint64_t bytes, bool keep_first,
                    std::vector<Engine>& released) {
    std::uint64_t freed = 0;
    while (freed < bytes) {
      Slot* oldest = nullptr;
      for (auto& [key, slot] : slots_) {
        if ((except && key == *except) || slot.idle.empty() || (keep_first && slot.engines() <= 1)) {
          continue;
        }
        if (!oldest || slot.idle.front().since < oldest->idle.front().since) {
          oldest = &slot;
        }
      }
      if (!oldest) {
        return;
      }
      released.push_back(std::move(oldest->idle.front().engine));
      oldest->idle.erase(oldest->idle.begin());
      freed += oldest->engine_bytes.value_or(0);
      --loaded_;
    }
  }

  // Ends engines outside the lock (freeing their models takes a moment) and
  // hands the freed pages back: each thread's allocations sit in an arena of
  // their own, so another thread's next engine would not reuse them.
  static void free_released(std::vector<Engine>& released) {
    if (released.empty()) {
      return;
    }
    released.clear();
    malloc_trim(0);
  }

  void start_reaper() {
    if (!reaper_.joinable()) {
      reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
    }
  }

  // Releases engines idle for longer than the idle period.
  void reap(std::stop_token stop) {
    base::set_current_thread_name("pivra-ocr-idle");
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      const auto now = Clock::now();
      std::vector<Engine> expired;
      std::optional<Clock::time_point> next;
      for (auto& [key, slot] : slots_) {
        std::erase_if(slot.idle, [&](Idle& idle) {
          if (now - idle.since >= idle_period_) {
            expired.push_back(std::move(idle.engine));
            return true;
          }
          const auto due = idle.since + idle_period_;
          next = next ? std::min(*next, due) : due;
          return false;
        });
      }
      if (!expired.empty()) {
        loaded_ -= expired.size();
        lock.unlock();
        free_released(expired);
        lock.lock();
        continue;
      }
      if (next) {
        idle_.wait_until(lock, *next);
      } else {
        idle_.wait(lock);
      }
    }
  }

  // Another engine needs its models and tables and its image copies; a
  // machine short of memory reads with fewer.
  bool room_for_another() const {
    constexpr std::uint64_t kRoomForAnotherEngine = 512ull << 20;
    const std::optional<std::uint64_t> available = available_memory_ ? available_memory_() : std::nullopt;
    return !available || *available >= kRoomForAnotherEngine;
  }

  // About what the command line's one engine holds with both models: four
  // English engines (14 MB each) fit, or a Chinese one (44 MB) beside an
  // English one. One engine per reading thread of each set would take three
  // times as much.
  static constexpr std::uint64_t kDefaultBudget = 64ull << 20;

  std::mutex mutex_;
  std::function<std::optional<std::uint64_t>()> available_memory_ = system_available_memory;
  std::condition_variable given_back_;
  std::condition_variable idle_;
  std::condition_variable loads_done_;  // the loads under way at shut-down have ended
  std::map<std::string, Slot> slots_;
  std::uint64_t budget_ = kDefaultBudget;
  std::chrono::milliseconds idle_period_{60'000};
  std::atomic<std::size_t> loaded_{0};
  std::size_t loading_ = 0;
  std::uint64_t loads_started_ = 0;
  bool shut_down_ = false;
  std::jthread reaper_;
};

}  // namespace

Lease::Lease(Lease&& other) noexcept
    : key_(std::move(other.key_)), api_(std::exchange(other.api_, nullptr)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (api_ != nullptr) {
      Pool::instance().give_back(key_, api_);
    }
    key_ = std::move(other.key_);
    api_ = std::exchange(other.api_, nullptr);
  }
  return *this;
}

Lease::~Lease() {
  if (api_ != nullptr) {
    Pool::instance().give_back(key_, api_);
  }
}

std::string data_folder() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  return prefix != nullptr && *prefix != '\0' ? prefix : "/usr/share/tesseract-ocr/5/tessdata";
}

namespace {

// The pool's key for `languages` in the data folder of the moment, and an engine for it.
std::pair<std::string, tesseract::TessBaseAPI*> take_from_pool(std::string_view languages,
                                                               std::size_t max_engines, bool wait,
                                                               Room room, bool warming = false) {
  const std::string folder = data_folder();
  std::string key = folder + '\n' + std::string(languages);
  tesseract::TessBaseAPI* api = Pool::instance().take(key, folder, std::string(languages),
                                                      std::max<std::size_t>(max_engines, 1), wait,
                                                      room, warming);
  return {std::move(key), api};
}

}  // namespace

Lease lease(std::string_view languages, std::size_t max_engines) {
  auto [key, api] = take_from_pool(languages, max_engines, true, Room::kReclaim);
  return api == nullptr ? Lease() : Lease(std::move(key), api);
}

Lease try_lease(std::string_view languages, std::size_t max_engines, Room room) {
  auto [key, api] = take_from_pool(languages, max_engines, false, room);
  return api == nullptr ? Lease() : Lease(std::move(key), api);
}

void warm(std::string_view languages, std::size_t max_engines) {
  // The pool keeps what it loads so, idle.
  take_from_pool(languages, max_engines, false, Room::kFree, true);
}

void set_memory_budget(std::uint64_t bytes) { Pool::instance().set_memory_budget(bytes); }

void set_idle_period(std::chrono::milliseconds period) { Pool::instance().set_idle_period(period); }

void set_available_memory(std::function<std::optional<std::uint64_t>()> source) {
  Pool::instance().set_available_memory(source ? std::move(source) : system_available_memory);
}

std::size_t loaded_engines() { return Pool::instance().loaded(); }

std::size_t loads_under_way() { return Pool::instance().loading(); }

}  // namespace pivra::recognize::engine_pool
