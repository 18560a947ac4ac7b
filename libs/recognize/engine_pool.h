#pragma once
// Tesseract engines shared by the threads that recognise text. Loading a
// language model takes a while and a mixed Chinese and English engine holds
// about 60 MB, so engines are lent out, taken back, kept while recognition is
// busy and released once they have been idle for a while.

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
  Lease(std::string key, tesseract::TessBaseAPI* api) : key_(std::move(key)), api_(api) {}
  std::string key_;
  tesseract::TessBaseAPI* api_ = nullptr;
};

// An engine for `languages` ("eng", "chi_sim+eng") reading the data folder of
// the moment (TESSDATA_PREFIX, else Tesseract's own); waits while
// `max_engines` of them are lent out. Empty when the data cannot be loaded.
Lease lease(std::string_view languages, std::size_t max_engines);

// The folder the engines read their language data from.
std::string data_folder();

// Where the pool reads the memory available to it, in bytes; more than one
// engine per language set is loaded only while 512 MB are available. Empty
// restores the system's figure (/proc/meminfo); tests pass their own.
void set_available_memory(std::function<std::optional<std::uint64_t>()> source);

// How long an engine may stay unused before it is released (60 s unless set).
void set_idle_period(std::chrono::milliseconds period);
// Engines loaded now, lent out or idle.
std::size_t loaded_engines();

}  // namespace pivra::recognize::engine_pool
