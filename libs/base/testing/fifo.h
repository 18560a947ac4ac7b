#pragma once
// A FIFO where a reader expects a file, for tests of readers that must not
// block on one (a wallpaper path, a picture of the history). A reader that
// does block is let go by the test rather than left hanging: the FIFO's other
// end is opened and closed until it returns, and the test fails.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

namespace pivra::testing {

class Fifo {
 public:
  explicit Fifo(std::filesystem::path path) : path_(std::move(path)) { made_ = ::mkfifo(path_.c_str(), 0600) == 0; }
  ~Fifo() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }

  // Whether `fn` returns within `bound`; when it does not, the reader it is
  // stuck in is released (a writer comes and goes) before this returns false.
  template <class F>
  bool returns_within(F&& fn, std::chrono::seconds bound = std::chrono::seconds(20)) {
    auto done = std::async(std::launch::async, std::forward<F>(fn));
    if (done.wait_for(bound) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    return false;
  }

 private:
  std::filesystem::path path_;
  bool made_ = false;
};

}  // namespace pivra::testing
