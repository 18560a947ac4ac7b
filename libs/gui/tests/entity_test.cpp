#include <gtest/gtest.h>

#include <memory>

#include "gui/app.h"
#include "gui/window.h"

namespace pivra::gui {
namespace {

struct Counter {
  int value = 0;
};
struct Changed {
  int to;
};
struct Watcher {
  int seen = 0;
  std::vector<int> events;
  Subscription observation, subscription;
};
struct Theme {
  int version = 0;
};

TEST(EntityTest, UpdateChangesStateAndReturnsItsValue) {
  App app;
  auto counter = app.new_entity<Counter>([] { return Counter{1}; });
  auto r = counter.update(app, [](Counter& c, Context<Counter>&) { return c.value += 2; });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 3);
  EXPECT_EQ(counter.read(app)->value, 3);
}

TEST(EntityTest, ErrorsCarryTheirTexts) {
  struct Row {
    UpdateError error;
    std::string_view text;
  };
  for (auto [e, t] : {Row{UpdateError::EntityReleased, "entity released"}, Row{UpdateError::WindowNotFound, "window not found"},
                      Row{UpdateError::Unreadable, "unreadable"}, Row{UpdateError::AppReleased, "app was released"}})
    EXPECT_EQ(message(e), t);
}

TEST(EntityTest, WeakHandleOfReleasedEntityFailsWithEntityReleased) {
  App app;
  WeakEntity<Counter> weak;
  bool released_hook = false;
  {
    auto counter = app.new_entity<Counter>([&](Context<Counter>& cx) {
      cx.on_release([&](Counter& c, App&) { released_hook = c.value == 7; });
      return Counter{7};
    });
    weak = counter.downgrade();
    EXPECT_TRUE(weak.update(app, [](Counter&, Context<Counter>&) {}).has_value());
  }
  EXPECT_TRUE(released_hook);
  auto r = weak.update(app, [](Counter& c, Context<Counter>&) { return c.value; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), UpdateError::EntityReleased);
  EXPECT_EQ(app.entity_count(), 0u);
}

TEST(EntityTest, NestedUpdateOfTheSameEntityIsUnreadableNotACrash) {
  App app;
  auto counter = app.new_entity<Counter>([] { return Counter{}; });
  UpdateResult<int> inner;
  (void)counter.update(app, [&](Counter&, Context<Counter>&) {
    inner = counter.update(app, [](Counter& c, Context<Counter>&) { return c.value; });
  });
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error(), UpdateError::Unreadable);
}

TEST(EntityTest, ObserversAndSubscribersRunAfterTheOutermostUpdate) {
  App app;
  auto counter = app.new_entity<Counter>([] { return Counter{}; });
  auto watcher = app.new_entity<Watcher>([&](Context<Watcher>& cx) {
    Watcher w;
    w.observation = cx.observe(counter, [](Watcher& self, Entity<Counter>, Context<Watcher>&) { self.seen++; });
    w.subscription = cx.subscribe<Changed>(counter, [](Watcher& self, Entity<Counter>, const Changed& e,
                                                       Context<Watcher>&) { self.events.push_back(e.to); });
    return w;
  });
  int seen_inside = -1;
  app.update([&](App& a) {
    (void)counter.update(a, [](Counter& c, Context<Counter>& cx) {
      c.value = 5;
      cx.notify();
      cx.emit(Changed{5});
    });
    seen_inside = watcher.read(a)->seen;  // nothing flushed yet
  });
  EXPECT_EQ(seen_inside, 0);
  EXPECT_EQ(watcher.read(app)->seen, 1);
  EXPECT_EQ(watcher.read(app)->events, std::vector<int>{5});

  // Dropping the subscription ends it.
  (void)watcher.update(app, [](Watcher& w, Context<Watcher>&) { w.observation = Subscription(); });
  (void)counter.update(app, [](Counter&, Context<Counter>& cx) { cx.notify(); });
  EXPECT_EQ(watcher.read(app)->seen, 1);
}

TEST(EntityTest, GlobalsAreObservedAndDeferredRunsAtTheEndOfTheCycle) {
  App app;
  std::vector<std::string> log;
  auto sub = app.observe_global<Theme>([&](App& a) {
    log.push_back("theme " + std::to_string(a.try_global<Theme>()->version));
    return true;
  });
  // Effects run in the order they were queued, all after the body.
  app.update([&](App& a) {
    a.update_global<Theme>([](Theme& t, App&) { t.version = 2; });
    a.defer([&](App&) { log.push_back("deferred"); });
    log.push_back("body");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"body", "theme 2", "deferred"}));
}

TEST(EntityTest, WorkDeferredWhileTheAppIsDestroyedIsDroppedNotACrash) {
  // A task still queued at the end holds what defers from its destructor, as
  // a window's close hook does when the queued task is the last to hold it.
  struct DefersWhenDestroyed {
    explicit DefersWhenDestroyed(App* a) : app(a) {}
    App* app;
    ~DefersWhenDestroyed() {
      if (app) app->defer([](App&) { ADD_FAILURE() << "ran after the app was gone"; });
    }
  };
  bool ran = false;
  {
    App app;
    auto holder = std::make_shared<DefersWhenDestroyed>(&app);
    app.foreground().post([holder, &ran] { ran = true; });
    holder.reset();
  }
  EXPECT_FALSE(ran);
}

TEST(EntityTest, ReleaseObserverSeesTheOtherEntityGo) {
  App app;
  auto watcher = app.new_entity<Watcher>([] { return Watcher{}; });
  int released_value = 0;
  {
    auto counter = app.new_entity<Counter>([] { return Counter{9}; });
    (void)watcher.update(app, [&](Watcher&, Context<Watcher>& cx) {
      cx.observe_release(counter, [&](Counter& c, App&) { released_value = c.value; });
    });
  }
  EXPECT_EQ(released_value, 9);
}

struct Root {
  Element render(Window&, Context<Root>&) { return div().id("root").size_full(); }
};

WindowOptions hidden_options() {
  WindowOptions o;
  o.title = "t";
  o.show = false;
  return o;
}

TEST(WindowHandleTest, ClosedWindowIsNotFoundAndOwnUpdateIsUnreadable) {
  App app;
  auto handle = open_window<Root>(app, hidden_options(),
                                  [](Window&, App& a) { return a.new_entity<Root>([] { return Root{}; }); });
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(windows_of<Root>(app).size(), 1u);
  UpdateResult<void> inner;
  auto outer = handle->update(app, [&](Root&, Window&, Context<Root>&) {
    inner = handle->update(app, [](Root&, Window&, Context<Root>&) {});
  });
  EXPECT_TRUE(outer.has_value());
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error(), UpdateError::Unreadable);

  handle->window(app)->close();
  auto after = handle->update(app, [](Root&, Window&, Context<Root>&) {});
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), UpdateError::WindowNotFound);
  EXPECT_TRUE(windows_of<Root>(app).empty());
}

}  // namespace
}  // namespace pivra::gui
