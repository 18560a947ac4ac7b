#include <gtest/gtest.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "base/channel.h"
#include "base/testing/wakeups.h"
#include "gui/app.h"
#include "gui/doorbell.h"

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
  ASSERT_TRUE(app.run_until([&] { return done; }, 30s));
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
  ASSERT_TRUE(app.run_until([&] { return finished; }, 30s));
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
  ASSERT_TRUE(app.run_until([&] { return done.load(); }, 30s));
  EXPECT_EQ(name, "pivra-bg");
}

// Waiting through run_until sleeps between events: a look at `done` follows
// a wake-up of this thread, or a timer found due after the thread was kept
// from its core (a loop that only polled looks thousands of times a second
// and never sleeps). A `done` that another thread turns,
// with no event posted, is still seen.
TEST(ExecutorTest, RunUntilSleepsWhileItWaitsAndSeesAFlagTurnedElsewhere) {
  App app;
  int looks = 0;
  const long before = testing::wakeups_of_this_thread();
  EXPECT_FALSE(app.run_until([&] { return ++looks, false; }, 300ms));
  const long woke = testing::wakeups_of_this_thread() - before;
  EXPECT_GT(looks, 1);
  EXPECT_LE(looks, 2 * woke + 20) << looks << " looks at done for " << woke << " wake-ups";

  std::atomic<bool> flag = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    flag = true;
  });
  EXPECT_TRUE(app.run_until([&] { return flag.load(); }, 30s));
  setter.join();
}

// The task folders of this process's threads named "pivra-bg" (the pool's
// and oneTBB's workers).
std::vector<std::filesystem::path> pool_tasks() {
  std::vector<std::filesystem::path> tasks;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "pivra-bg") tasks.push_back(task.path());
  }
  return tasks;
}

// Their wake-ups so far.
long pool_wakeups() {
  long sum = 0;
  for (const auto& task : pool_tasks()) sum += testing::voluntary_switches(task).value_or(0);
  return sum;
}

// Whether every one of them waits, none running or ready to run (oneTBB's
// workers spin a while after a loop before they do; on a loaded machine
// longer).
bool pool_asleep() {
  for (const auto& task : pool_tasks()) {
    std::ifstream stat(task / "stat");
    std::string line;
    std::getline(stat, line);
    const auto after_name = line.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= line.size()) continue;  // gone
    if (line[after_name + 2] == 'R') return false;
  }
  return true;
}

int pool_threads() { return static_cast<int>(pool_tasks().size()); }

void run_on_pool(std::function<void()> fn) {
  std::promise<void> done;
  BackgroundExecutor::shared().post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

// Small tasks now and then, as an idle application posts them (a settings
// save, an update check): each wakes one thread of the pool. Handed to
// oneTBB's arena, each woke every worker of the process (14 wake-ups a task
// on 15 cores), whose spinning had ended in the pause before it.
TEST(ExecutorTest, ATaskPostedWakesOneThreadOfThePool) {
  // The pool grown first, as a start-up's parallel loops and tasks leave it.
  run_on_pool([] { tbb::parallel_for(0, 64, [](int) { std::this_thread::sleep_for(1ms); }); });
  // Counted once its workers have stopped spinning: their going to sleep is
  // no wake-up of a task's.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!pool_asleep() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(pool_asleep());
  constexpr int kTasks = 40;
  const long before = pool_wakeups();
  for (int i = 0; i < kTasks; ++i) {
    run_on_pool([] {});
    std::this_thread::sleep_for(20ms);  // the pause between two of them, where the old pool's workers fell asleep
  }
  const long woke = pool_wakeups() - before;
  EXPECT_LE(woke, 2 * kTasks) << "the pool's threads woke " << woke << " times for " << kTasks << " tasks";
}

// Eight tasks at once grow the pool by eight threads (a take's and an
// editor's work grow it so); idle a while, they end, and the application
// between two takes goes back to the threads it had.
TEST(ExecutorTest, ThreadsTheBusyPoolTookEndOnceIdle) {
  constexpr int kAtOnce = 8;
  std::atomic<int> running = 0;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kAtOnce; ++i)
    BackgroundExecutor::shared().post([&running, released] {
      ++running;
      released.wait();
    });
  const auto grown_by = std::chrono::steady_clock::now() + 30s;
  while (running.load() < kAtOnce && std::chrono::steady_clock::now() < grown_by) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(running.load(), kAtOnce);
  const int grown = pool_threads();
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (pool_threads() > grown - kAtOnce && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_LE(pool_threads(), grown - kAtOnce) << "of " << grown << " threads of the pool";
  // A task after them starts a thread again.
  std::promise<void> ran;
  BackgroundExecutor::shared().post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
}

// A task that waits for another one posted after it is not left waiting: the
// pool takes a new thread while none is idle. Many posters at once lose no task.
TEST(ExecutorTest, PoolRunsEveryTaskAndNeverWaitsOnABlockedOne) {
  std::promise<void> second_ran;
  std::promise<void> first_done;
  BackgroundExecutor::shared().post([&] {
    BackgroundExecutor::shared().post([&] { second_ran.set_value(); });
    second_ran.get_future().wait();
    first_done.set_value();
  });
  EXPECT_EQ(first_done.get_future().wait_for(30s), std::future_status::ready);

  constexpr int kPosters = 4, kEach = 25'000;
  std::atomic<int> ran = 0;
  std::mutex names_mutex;
  std::set<std::string> names;
  {
    std::vector<std::jthread> posters;
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&] {
        for (int i = 0; i < kEach; ++i)
          BackgroundExecutor::shared().post([&] {
            if (ran.fetch_add(1) % 1000 == 0) {
              std::lock_guard lock(names_mutex);
              names.insert(base::current_thread_name());
            }
          });
      });
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ran.load() < kPosters * kEach && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ran.load(), kPosters * kEach);
  std::lock_guard lock(names_mutex);
  EXPECT_EQ(names, std::set<std::string>{"pivra-bg"});
}

TEST(ExecutorTest, TickerRepeatsUntilStopped) {
  App app;
  int ticks = 0;
  Ticker ticker(app.foreground(), 5ms, [&] { ticks++; });
  ASSERT_TRUE(app.run_until([&] { return ticks >= 3; }, 30s));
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
  ASSERT_TRUE(app.run_until([&] { return !caught.empty(); }, 30s));
  EXPECT_EQ(caught, "boom");
}

// What the late task below reports to the test.
struct LateWork {
  std::atomic<bool> working = false;
  std::atomic<bool> release = false;
  std::atomic<bool> resumed = false;
};

Task<void> work_until_released(AsyncApp async, LateWork* probe, std::shared_ptr<int> alive) {
  co_await async.background().run([probe, alive = std::move(alive)] {
    probe->working = true;
    while (!probe->release) std::this_thread::sleep_for(1ms);
  });
  probe->resumed = true;
}

// Background work that ends after the application (and its UI executor) is
// gone: the completion is dropped and the rest of the task never runs,
// whether the task was detached or its handle outlives the application.
TEST(ExecutorTest, WorkEndingAfterTheAppIsDroppedQuietly) {
  for (bool detached : {true, false}) {
    SCOPED_TRACE(detached ? "detached" : "handle kept");
    LateWork probe;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> work_gone = alive;
    Task<void> kept;
    {
      auto app = std::make_unique<App>();
      kept = app->foreground().spawn(work_until_released(app->to_async(), &probe, std::move(alive)));
      if (detached) kept.detach();
      ASSERT_TRUE(app->run_until([&] { return probe.working.load(); }, 5s));
    }
    probe.release = true;
    // The pool's job (which holds `alive`) ends once it handed its result on.
    for (int i = 0; i < 1000 && !work_gone.expired(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(work_gone.expired());
    App next;  // a fresh UI executor must not receive the stale completion
    next.run_until([] { return false; }, 30ms);
    EXPECT_FALSE(probe.resumed);
    kept = Task<void>();
  }
}

// Tasks still waiting when the application ends: on a doorbell nobody rings,
// on a long timer, on another task; detached or with a handle kept past the
// application; one started as another's frame goes. Each frame is destroyed
// with the UI executor (its locals released, nothing of it run again), on the
// UI thread, an awaited task's before its awaiter's.
struct Departures {
  std::vector<std::string> names;
  std::thread::id ui_thread = std::this_thread::get_id();
  bool elsewhere = false;
};

struct Departs {
  Departures* log;
  std::string name;
  ~Departs() {
    log->names.push_back(name);
    if (std::this_thread::get_id() != log->ui_thread) log->elsewhere = true;
  }
};

Task<void> wait_for_ring(Doorbell bell, Departures* log, std::string name, int* waiting) {
  const Departs departs{log, std::move(name)};
  ++*waiting;
  co_await bell.wait();
}

Task<void> wait_an_hour(Departures* log, int* waiting) {
  const Departs departs{log, "timer"};
  ++*waiting;
  co_await sleep_for(std::chrono::hours(1));
}

Task<void> await_another(Doorbell bell, Departures* log, int* waiting) {
  const Departs departs{log, "awaiter"};
  co_await wait_for_ring(bell, log, "awaited", waiting);
}

Task<void> hold_until_rung(Doorbell bell, [[maybe_unused]] std::shared_ptr<int> held) { co_await bell.wait(); }

// Starts a task on its way out, as a view that saves when released may.
struct StartsOnItsWay {
  ForegroundExecutor* executor;
  Doorbell bell;
  std::shared_ptr<int> held;
  ~StartsOnItsWay() { executor->spawn(hold_until_rung(bell, std::move(held))).detach(); }
};

Task<void> start_one_when_gone(ForegroundExecutor* executor, Doorbell bell, std::shared_ptr<int> held,
                               Departures* log, int* waiting) {
  const StartsOnItsWay starts{executor, bell, std::move(held)};
  const Departs departs{log, "starter"};
  ++*waiting;
  co_await bell.wait();
}

TEST(ExecutorTest, TasksWaitingWhenTheAppEndsAreDestroyedWithIt) {
  Departures log;
  Doorbell never_rung;
  int waiting = 0;
  Task<void> kept;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> held_late = held;
  {
    App app;
    ForegroundExecutor& fg = app.foreground();
    fg.spawn(wait_for_ring(never_rung, &log, "detached", &waiting)).detach();
    kept = fg.spawn(wait_an_hour(&log, &waiting));
    fg.spawn(await_another(never_rung, &log, &waiting)).detach();
    fg.spawn(start_one_when_gone(&fg, never_rung, std::move(held), &log, &waiting)).detach();
    ASSERT_TRUE(app.run_until([&] { return waiting == 4; }, 30s));
    EXPECT_TRUE(log.names.empty());
  }
  EXPECT_FALSE(log.elsewhere) << "a frame was destroyed off the UI thread";
  std::vector<std::string> gone = log.names;
  std::ranges::sort(gone);
  EXPECT_EQ(gone, (std::vector<std::string>{"awaited", "awaiter", "detached", "starter", "timer"}));
  EXPECT_TRUE(held_late.expired()) << "the task started as a frame went is still held";
  const auto at = [&](std::string_view name) { return std::ranges::find(log.names, name) - log.names.begin(); };
  EXPECT_LT(at("awaited"), at("awaiter"));
  EXPECT_EQ(waiting, 4) << "a task ran on after its application";
  kept = Task<void>();  // its frame already gone: nothing left to cancel
}

// A task that sleeps on a doorbell wakes for rings from any thread, never
// without one, and misses no ring made while it was busy.
TEST(DoorbellTest, ATaskWakesOnlyWhenRungAndMissesNoRing) {
  App app;
  auto [tx, rx] = base::channel<int>();
  Doorbell bell;
  rx.on_send([bell] { bell.ring(); });
  std::vector<std::vector<int>> batches;
  int wakes = 0;
  auto body = [&](base::Receiver<int>& in) -> Task<void> {
    for (;;) {
      std::vector<int> got;
      while (auto v = in.try_recv()) got.push_back(*v);
      if (!got.empty()) batches.push_back(std::move(got));
      auto rung = bell.wait();
      co_await rung;
      ++wakes;
    }
  };
  app.foreground().spawn(body(rx)).detach();
  app.run_until([] { return false; }, 100ms);
  EXPECT_EQ(wakes, 0) << "asleep while nothing was sent";

  std::thread([tx = tx] {
    tx.send(1);
    tx.send(2);
  }).join();
  ASSERT_TRUE(app.run_until([&] { return !batches.empty(); }, 30s));
  app.run_until([] { return false; }, 50ms);
  EXPECT_EQ(batches, (std::vector<std::vector<int>>{{1, 2}})) << "one burst, one batch";
  // The second ring of the burst may cost one more look; then it sleeps.
  EXPECT_LE(wakes, 2);
  const int settled = wakes;
  app.run_until([] { return false; }, 100ms);
  EXPECT_EQ(wakes, settled) << "asleep again";

  tx.send(3);  // rung before the task looked again: kept, not lost
  ASSERT_TRUE(app.run_until([&] { return batches.size() == 2; }, 30s));
  EXPECT_EQ(batches.back(), std::vector<int>{3});
}

}  // namespace
}  // namespace pivra::gui
