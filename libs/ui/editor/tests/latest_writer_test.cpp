// The writer that carries out the newest of its requests: a request replaced
// while a write is under way is let go at once, not when that write ends
// (at the caps a write takes seconds and a request tens of megabytes), and
// the newest is the one carried out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/editor/latest_writer.h"

namespace pivra::editor {
namespace {

using namespace std::chrono_literals;

struct Request {
  std::shared_ptr<int> payload;
};

TEST(LatestWriterTest, ARequestReplacedDuringAWriteGoesBeforeTheWriteEnds) {
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex lock;
  std::vector<int> written;
  LatestWriter<Request> writer("pivra-test-wr", "pivra-test-free", [&](Request& r) {
    bool first = false;
    {
      std::lock_guard guard(lock);
      written.push_back(*r.payload);
      first = written.size() == 1;
    }
    if (first) {
      started.set_value();
      released.wait();  // the write of seconds at the caps
    }
  });
  writer.post({std::make_shared<int>(1)});
  ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);

  // Nine more while the first is written: each replaces the one before.
  std::vector<std::weak_ptr<int>> replaced;
  for (int i = 2; i <= 10; ++i) {
    auto payload = std::make_shared<int>(i);
    if (i < 10) replaced.push_back(payload);
    writer.post({std::move(payload)});
  }
  const auto all_gone = [&] {
    return std::all_of(replaced.begin(), replaced.end(), [](const auto& w) { return w.expired(); });
  };
  for (const auto until = std::chrono::steady_clock::now() + 20s; !all_gone() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(all_gone()) << "the replaced requests are held until the write under way ends";
  EXPECT_TRUE(writer.working());

  release.set_value();
  writer.flush();
  std::lock_guard guard(lock);
  EXPECT_EQ(written, (std::vector<int>{1, 10})) << "the first and the newest are written, nothing between";
}

}  // namespace
}  // namespace pivra::editor
