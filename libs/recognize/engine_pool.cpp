#include "recognize/engine_pool.h"

#include <tesseract/baseapi.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_name.h"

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

class Pool {
 public:
  static Pool& instance() {
    static Pool pool;
    return pool;
  }

  tesseract::TessBaseAPI* take(const std::string& key, const std::string& folder,
                               const std::string& languages, std::size_t max_engines) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[key];
    // A key's first engine is always loaded; more only while the machine has
    // room for them, else the caller waits for one to come back.
    given_back_.wait(lock, [&] {
      return !slot.idle.empty() || slot.lent == 0 || (slot.lent < max_engines && room_for_another());
    });
    ++slot.lent;
    if (!slot.idle.empty()) {
      Engine engine = std::move(slot.idle.back().engine);
      slot.idle.pop_back();
      return engine.release();
    }
    lock.unlock();
    Engine engine(new tesseract::TessBaseAPI());
    const bool loaded = engine->Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) == 0;
    if (loaded) {
      engine->SetVariable("debug_file", "/dev/null");
      ++loaded_;
      return engine.release();
    }
    engine.reset();
    lock.lock();
    --slot.lent;
    given_back_.notify_all();
    return nullptr;
  }

  void give_back(const std::string& key, tesseract::TessBaseAPI* api) {
    api->Clear();
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[key];
      --slot.lent;
      slot.idle.push_back({Engine(api), Clock::now()});
      start_reaper();
    }
    given_back_.notify_all();
    idle_.notify_all();
  }

  void set_available_memory(std::function<std::optional<std::uint64_t>()> source) {
    std::lock_guard lock(mutex_);
    available_memory_ = std::move(source);
  }

  void set_idle_period(std::chrono::milliseconds period) {
    {
      std::lock_guard lock(mutex_);
      idle_period_ = period;
    }
    idle_.notify_all();
  }

  std::size_t loaded() const { return loaded_; }

  ~Pool() {
    if (reaper_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        reaper_.request_stop();
      }
      idle_.notify_all();
      reaper_.join();
    }
  }

 private:
  struct Idle {
    Engine engine;
    Clock::time_point since;
  };
  struct Slot {
    std::vector<Idle> idle;
    std::size_t lent = 0;
  };

  void start_reaper() {
    if (!reaper_.joinable()) {
      reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
    }
  }

  // Releases engines idle for longer than the idle period, outside the lock:
  // ending an engine frees its models, which takes a moment.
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
        expired.clear();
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

  // Another engine needs its models (about 60 MB for Chinese and English)
  // and its image copies; a machine short of memory reads with fewer.
  bool room_for_another() const {
    constexpr std::uint64_t kRoomForAnotherEngine = 512ull << 20;
    const std::optional<std::uint64_t> available = available_memory_ ? available_memory_() : std::nullopt;
    return !available || *available >= kRoomForAnotherEngine;
  }

  std::mutex mutex_;
  std::function<std::optional<std::uint64_t>()> available_memory_ = system_available_memory;
  std::condition_variable given_back_;
  std::condition_variable idle_;
  std::map<std::string, Slot> slots_;
  std::chrono::milliseconds idle_period_{60'000};
  std::atomic<std::size_t> loaded_{0};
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

Lease lease(std::string_view languages, std::size_t max_engines) {
  const std::string folder = data_folder();
  std::string key = folder + '\n' + std::string(languages);
  tesseract::TessBaseAPI* api =
      Pool::instance().take(key, folder, std::string(languages), std::max<std::size_t>(max_engines, 1));
  if (api == nullptr) {
    return {};
  }
  return Lease(std::move(key), api);
}

void set_idle_period(std::chrono::milliseconds period) { Pool::instance().set_idle_period(period); }

void set_available_memory(std::function<std::optional<std::uint64_t>()> source) {
  Pool::instance().set_available_memory(source ? std::move(source) : system_available_memory);
}

std::size_t loaded_engines() { return Pool::instance().loaded(); }

}  // namespace pivra::recognize::engine_pool
