#pragma once
// Decoders the previews let go are closed on a thread of the closer's own
// ("pivra-close"): a decoder's end joins its frame threads, which whoever
// lets it go (a frame being drawn, an editor closing) should not wait for.
// The thread runs while there is something to close; it is joined when the
// next one starts and when the closer goes, so nothing handed over is left
// half closed at the process's exit.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pivra::preview {

class Closer {
 public:
  Closer() = default;
  // Closes what is still waiting and joins the thread.
  ~Closer();
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  // Drops `held` on the closer's thread, in the order handed over (what it
  // holds is closed there unless someone else still holds it).
  void close(std::shared_ptr<void> held);
  template <class T>
  void close(std::vector<std::shared_ptr<T>> held) {
    for (auto& each : held) close(std::shared_ptr<void>(std::move(each)));
  }
  // Waits until everything handed over so far has been dropped.
  void wait_closed();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable closed_;
  std::vector<std::shared_ptr<void>> waiting_;
  bool running_ = false;
  std::thread thread_;
};

// The closer every preview shares, alive while anyone still holds it (a
// decoding thread may outlive the caller) and joined at the process's exit.
const std::shared_ptr<Closer>& shared_closer();

}  // namespace pivra::preview
