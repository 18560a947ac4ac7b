#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/thread_name.h"
#include "gui/app.h"

namespace pivra::gui {
namespace {

using namespace std::chrono_literals;

struct Model {
  std::vector<std::string> log;
};

Task<int> add_later(int a, int b) {
  co_await sleep_for(5ms);
  co_return a + b;
}

TEST(ExecutorTest, ForegroundTaskAwaitsTimersTasksAndBackgroundWork) {
  App app;
  auto model = app.new_entity<Model>([] { return Model{}; });
  auto ui_thread = std::this_thread::get_id();
  bool done = false;
  auto task = model.update(app, [&](Model&, Context<Model>& cx) {
    return cx.spawn([&](WeakEntity<Model> self, AsyncApp async) -> Task<void> {
      int sum = co_await add_later(2, 3);
      EXPECT_EQ(std::this_thread::get_id(), ui_thread);
      std::string worker = co_await async.background().run([] { return base::current_thread_name(); });
      EXPECT_EQ(std::this_thread::get_id(), ui_thread);
      (void)async.update(self, [&](Model& m, Context<Model>& cx) {
        m.log.push_back(std::to_string(sum) + " " + worker);
        cx.notify();
      });
      done = true;
    });
  });
  ASSERT_TRUE(task.has_value());
  task->detach();
  ASSERT_TRUE(app.run_until([&] { return done; }, 5s));
  ASSERT_EQ(model.read(app)->log.size(), 1u);
  EXPECT_EQ(model.read(app)->log[0], "5 pivra-bg");
}

TEST(ExecutorTest, DroppedTaskIsCancelledAtItsNextWait) {
  App app;
  std::atomic<int> steps = 0;
  bool destroyed = false;
  struct Flag {
    bool* f;
    ~Flag() { *f = true; }
  };
  auto body = [&]() -> Task<void> {
    Flag flag{&destroyed};
    steps++;
    co_await sleep_for(1ms);
    steps++;  // never reached: the handle is gone by then
  };
  {
    auto t = body();
    t.start_on(app.foreground());
    app.run_until([&] { return steps == 1; }, 2s);
  }
  app.run_until([&] { return destroyed; }, 2s);
  EXPECT_TRUE(destroyed);
  app.run_until([] { return false; }, 20ms);
  EXPECT_EQ(steps, 1);
}

TEST(ExecutorTest, TaskThatEntityOutlivesEndsSilently) {
  App app;
  UpdateResult<void> late = {};
  bool finished = false;
  {
    auto model = app.new_entity<Model>([] { return Model{}; });
    (void)model.update(app, [&](Model&, Context<Model>& cx) {
      cx.spawn([&](WeakEntity<Model> self, AsyncApp async) -> Task<void> {
          co_await sleep_for(10ms);
          late = async.update(self, [](Model&, Context<Model>&) {});
          finished = true;
        })
          .detach();
    });
  }
  ASSERT_TRUE(app.run_until([&] { return finished; }, 2s));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), UpdateError::EntityReleased);
}

TEST(ExecutorTest, BackgroundTasksAndTimersRunOnThePool) {
  App app;
  std::atomic<bool> done = false;
  std::string name;
  auto body = [&]() -> Task<void> {
    co_await sleep_for(5ms);  // a background timer
    name = base::current_thread_name();
    done = true;
  };
  auto t = app.background().spawn(body());
  ASSERT_TRUE(app.run_until([&] { return done.load(); }, 5s));
  EXPECT_EQ(name, "pivra-bg");
}

TEST(ExecutorTest, TickerRepeatsUntilStopped) {
  App app;
  int ticks = 0;
  Ticker ticker(app.foreground(), 5ms, [&] { ticks++; });
  ASSERT_TRUE(app.run_until([&] { return ticks >= 3; }, 2s));
  ticker.stop();
  int at_stop = ticks;
  app.run_until([] { return false; }, 30ms);
  EXPECT_EQ(ticks, at_stop);
}

TEST(ExecutorTest, ExceptionInAwaitedTaskReachesTheAwaiter) {
  App app;
  std::string caught;
  auto failing = []() -> Task<int> {
    co_await sleep_for(1ms);
    throw std::runtime_error("boom");
  };
  auto body = [&]() -> Task<void> {
    try {
      co_await failing();
    } catch (const std::exception& e) {
      caught = e.what();
    }
  };
  auto t = app.foreground().spawn(body());
  ASSERT_TRUE(app.run_until([&] { return !caught.empty(); }, 2s));
  EXPECT_EQ(caught, "boom");
}

}  // namespace
}  // namespace pivra::gui
