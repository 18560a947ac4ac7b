// What the previews let go is dropped on the closer's own thread, in turn,
// without the one letting go waiting for it; the closer's end waits for all
// of it (nothing is left half closed at exit).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "ui/preview/closer.h"

namespace pivra::preview {
namespace {
using namespace std::chrono_literals;

// Its end is seen and can be held up, as a decoder's joining its threads.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  std::vector<std::string> ended;  // "name on thread"
  void hold() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  std::size_t ended_count() {
    std::lock_guard lock(mutex);
    return ended.size();
  }
};
struct Held {
  Gate& gate;
  std::string name;
  ~Held() {
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return gate.open; });
    gate.ended.push_back(name + " on " + base::current_thread_name());
  }
};

TEST(Closer, DropsInTurnOnItsOwnThreadAndIsWaitedForAtItsEnd) {
  Gate gate;
  std::thread releaser;
  {
    Closer closer;
    gate.hold();
    closer.close(std::make_shared<Held>(gate, "first"));
    std::vector<std::shared_ptr<Held>> more{std::make_shared<Held>(gate, "second"), std::make_shared<Held>(gate, "third")};
    closer.close(std::move(more));
    EXPECT_EQ(gate.ended_count(), 0u) << "the caller waited for what it let go";
    gate.release();
    closer.wait_closed();
    EXPECT_EQ(gate.ended, (std::vector<std::string>{"first on pivra-close", "second on pivra-close", "third on pivra-close"}));
    // After its thread ended, what comes next starts another, and the
    // closer's end waits for it while it is held up.
    gate.hold();
    closer.close(std::make_shared<Held>(gate, "last"));
    releaser = std::thread([&] {
      std::this_thread::sleep_for(50ms);
      gate.release();
    });
  }
  releaser.join();
  ASSERT_EQ(gate.ended.size(), 4u) << "the closer went before what it held was closed";
  EXPECT_EQ(gate.ended.back(), "last on pivra-close");
}

}  // namespace
}  // namespace pivra::preview
