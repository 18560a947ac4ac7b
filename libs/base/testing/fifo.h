#pragma once
// A FIFO where a reader expects a file, for tests of readers that must not
// block on one (a wallpaper path, a picture of the history). A reader that
// does block is let go by the test rather than left hanging: the FIFO's other
// end is opened and closed until it returns, and the test fails.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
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

  // Whether `fn`, run on the calling thread (a window's draw must stay on
  // its own), returns within `bound`; when it does not, a watchdog releases
  // the reader it is stuck in (a writer comes and goes until it returns),
  // and the answer is false.
  template <class F>
  bool returns_within(F&& fn, std::chrono::seconds bound = std::chrono::seconds(20)) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false, fired = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (changed.wait_for(lock, bound, [&] { return done; })) return;
      fired = true;
      while (!done) {
        lock.unlock();
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        lock.lock();
        changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
      }
    });
    std::forward<F>(fn)();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
    watchdog.join();
    return !fired;
  }

 private:
  std::filesystem::path path_;
  bool made_ = false;
};

}  // namespace pivra::testing
