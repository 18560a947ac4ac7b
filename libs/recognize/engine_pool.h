#pragma once
// Tesseract engines shared by the threads that recognise text. Loading a
// language model takes a while, and an engine holds far more than its model:
// Tesseract 5 builds its legacy classifier's adaptive templates and ambiguity
// tables even for LSTM-only engines, about 14 MB for English and 48 MB for
// Simplified Chinese. So engines are lent out, taken back, kept while
// recognition is busy, released once idle for a while, and all of them
// together stay within a memory budget.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tesseract {
class TessBaseAPI;
}

namespace pivra::recognize::engine_pool {

// What an engine may take of the budget's room.
enum class Room {
  kFree,     // only the room left free, even for a set's first engine
  kReclaim,  // a set's first as it needs; a further one the room left free and what
             // idle engines of other sets hold
  kIdle,     // only an engine loaded already and idle, or one that warm() is loading
             // (waited for): none is loaded for it
};

// An engine lent to one thread; given back when the lease ends.
class Lease {
 public:
  Lease() = default;
  Lease(Lease&&) noexcept;
  Lease& operator=(Lease&&) noexcept;
  ~Lease();

  explicit operator bool() const { return api_ != nullptr; }
  tesseract::TessBaseAPI* operator->() const { return api_; }
  tesseract::TessBaseAPI* get() const { return api_; }

 private:
  friend Lease lease(std::string_view languages, std::size_t max_engines);
  friend Lease try_lease(std::string_view languages, std::size_t max_engines, Room room);
  Lease(std::string key, tesseract::TessBaseAPI* api) : key_(std::move(key)), api_(api) {}
  std::string key_;
  tesseract::TessBaseAPI* api_ = nullptr;
};

// An engine for `languages` ("eng", "chi_sim") reading the data folder of
// the moment (TESSDATA_PREFIX, else Tesseract's own); waits while
// `max_engines` of them are lent out. Empty when the data cannot be loaded.
Lease lease(std::string_view languages, std::size_t max_engines);
// The same without waiting: empty when no engine can be lent at once (all
// `max_engines` lent out, or no room for another in the budget or the
// machine's memory), for helpers that only speed up what the caller reads.
Lease try_lease(std::string_view languages, std::size_t max_engines, Room room);

// Loads another engine for `languages` and leaves it idle, for the calls
// that come after: only for a set loaded already, while fewer than
// `max_engines` of it are loaded and the budget and the machine have room
// for it beside those loaded. Returns once it is loaded (or not).
void warm(std::string_view languages, std::size_t max_engines);

// The folder the engines read their language data from.
std::string data_folder();

// Where the pool reads the memory available to it, in bytes; more than one
// engine per language set is loaded only while 512 MB are available, and idle
// engines beyond one per set are released at once when less is. Empty
// restores the system's figure (/proc/meminfo); tests pass their own.
void set_available_memory(std::function<std::optional<std::uint64_t>()> source);

// What the loaded engines may hold together, in bytes (64 MB unless set).
// A language set's first engine always loads; a further one only within the
// budget, after idle engines of other sets are released, the longest idle
// first. An engine's size is the heap's growth while one of its set loads alone.
void set_memory_budget(std::uint64_t bytes);

// How long an engine may stay unused before it is released (60 s unless set).
void set_idle_period(std::chrono::milliseconds period);
// Engines loaded now, lent out or idle.
std::size_t loaded_engines();
// Engines being loaded now.
std::size_t loads_under_way();

}  // namespace pivra::recognize::engine_pool
