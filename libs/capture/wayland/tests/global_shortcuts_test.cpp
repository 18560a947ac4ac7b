// Global shortcuts through the desktop portal's GlobalShortcuts, against a
// fake portal on a private message bus of the test's own: the session it
// opens, the shortcuts it binds (the settings' chords as preferred
// triggers, the application's names as descriptions), the presses of its
// session handed back as actions, the presses of other sessions not, the
// session closed with the binding; what the desktop answered as the
// binding's state; and a desktop that never answers holding up no one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/logged.h"
#include "base/testing/private_bus.h"
#include "base/testing/scoped_env.h"
#include "base/testing/wait_for.h"
#include "capture/backends/backend.h"
#include "capture/wayland/global_shortcuts.h"
#include "capture/wayland/testing/fake_portal.h"

namespace pivra::capture::portal {
namespace {

using namespace std::chrono_literals;
using pivra::testing::wait_for;
using Fake = capture::testing::FakeShortcutsPortal;

// The bus of the test as this process's session bus.
struct SessionBus {
  pivra::testing::PrivateBus bus;
  pivra::testing::ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
};

// Threads of this process with that name.
int threads_named(std::string_view name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    n += comm == name;
  }
  return n;
}

std::unique_ptr<ShortcutBinding> bind(const DesktopShortcuts& shortcuts, std::function<void(std::uint8_t)> on_hit = {},
                                      std::function<void()> on_state = {}) {
  return backend::of(backend::Kind::Wayland)
      .bind_shortcuts(shortcuts, on_hit ? std::move(on_hit) : [](std::uint8_t) {}, std::move(on_state));
}

TEST(PortalTriggerTest, ChordsOfTheSettingsAreThePortalsTriggers) {
  struct Case {
    const char* spec;
    std::optional<std::string> trigger;
  } const cases[] = {
      {"shift-cmd-4", "CTRL+SHIFT+4"},
      {"cmd-alt-a", "CTRL+ALT+a"},
      {"ctrl-shift-f5", "SHIFT+LOGO+F5"},
      {"cmd-page_up", "CTRL+Page_Up"},
      {"shift-cmd-esc", "CTRL+SHIFT+Escape"},
      {"double-shift", std::nullopt},  // no desktop binds a double tap
      {"no such key", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(portal_trigger(c.spec), c.trigger) << c.spec;
}

TEST(GlobalShortcutsTest, TheChordsAreBoundThroughThePortalAndItsPressesComeBack) {
  SessionBus session;
  ASSERT_TRUE(session.bus.up());
  Fake fake(session.bus.address());
  ASSERT_TRUE(fake.named());

  // Through the back end, as the application binds them: the actions of the
  // hotkey table under the names it gives them, a double tap left out.
  std::mutex mutex;
  std::vector<std::uint8_t> hits;
  std::atomic<int> changes{0};
  auto binding = bind({{"shift-cmd-4", 0, "Capture Area"},
                       {"shift-cmd-3", 1, "Capture Full Screen"},
                       {"double-shift", 4, "Scrolling Capture"},
                       {"shift-cmd-r", 16, "Stop Recording"}},
                      [&](std::uint8_t action) {
                        std::lock_guard lock(mutex);
                        hits.push_back(action);
                      },
                      [&] { ++changes; });
  ASSERT_NE(binding, nullptr);
  ASSERT_TRUE(wait_for([&] { return binding->state() == ShortcutsBound::Bound; }));
  EXPECT_EQ(changes.load(), 1) << "Asking to Bound, told once";
  EXPECT_EQ(fake.bound(), (std::vector<Fake::Bound>{{"0", "Capture Area", "CTRL+SHIFT+4"},
                                                    {"1", "Capture Full Screen", "CTRL+SHIFT+3"},
                                                    {"16", "Stop Recording", "CTRL+SHIFT+r"}}));
  // Presses of this session come back, in order; those of another session
  // and ids that are no action do not (sent first, they would be first).
  fake.press("0", "/org/freedesktop/portal/desktop/session/someone/else");
  fake.press("not a number");
  fake.press("1");
  fake.press("16");
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return hits.size() >= 2;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(hits, (std::vector<std::uint8_t>{1, 16}));
  }
  // Unbound with the binding: the portal's session is closed, the thread gone.
  binding.reset();
  EXPECT_TRUE(wait_for([&] { return fake.closes() == 1; }));
  EXPECT_EQ(threads_named("pivra-shortcuts"), 0);
  EXPECT_EQ(fake.sessions(), 1);
}

// What the desktop answered is the binding's state, for the settings to
// say; the log names what was declined (not screen sharing).
// A chord changed in the settings binds anew: each binding, unbound while it
// waits for presses, closes its session and leaves nothing behind (what it
// held is freed, which the sanitizers' leak check sees).
TEST(GlobalShortcutsTest, BindingOverAndOverClosesEverySession) {
  SessionBus session;
  ASSERT_TRUE(session.bus.up());
  Fake fake(session.bus.address());
  ASSERT_TRUE(fake.named());
  constexpr int kRounds = 40;
  for (int i = 0; i < kRounds; ++i) {
    auto binding = bind({{"shift-cmd-4", 0, "Capture Area"}});
    ASSERT_NE(binding, nullptr);
    ASSERT_TRUE(wait_for([&] { return binding->state() == ShortcutsBound::Bound; })) << "round " << i;
    binding.reset();
    ASSERT_TRUE(wait_for([&] { return fake.closes() == i + 1; })) << "round " << i;
  }
  EXPECT_EQ(fake.sessions(), kRounds);
  EXPECT_EQ(threads_named("pivra-shortcuts"), 0);
}

TEST(GlobalShortcutsTest, TheDesktopsAnswerIsTheBindingsState) {
  struct Case {
    const char* name;
    bool portal;
    std::uint32_t answer;
    ShortcutsBound state;
    const char* logged;
  } const cases[] = {
      {"granted", true, 0, ShortcutsBound::Bound, "global shortcuts: 1 bound through the desktop portal"},
      {"cancelled by the user", true, 1, ShortcutsBound::Declined,
       "global shortcuts: not bound: Global shortcuts (the request to bind Cobrune's shortcuts was declined in the "
       "desktop's dialog)"},
      {"failed", true, 2, ShortcutsBound::Failed,
       "global shortcuts: not bound: The desktop's global-shortcuts portal could not bind the shortcuts"},
      {"no portal on the bus", false, 0, ShortcutsBound::NoPortal,
       "global shortcuts: not bound: this desktop has no global-shortcuts portal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionBus session;
    ASSERT_TRUE(session.bus.up());
    std::optional<Fake> fake;
    if (c.portal) fake.emplace(session.bus.address(), Fake::Options{.bind_answer = c.answer});
    std::atomic<int> changes{0};
    auto binding = bind({{"shift-cmd-4", 0, "Capture Area"}}, {}, [&] { ++changes; });
    ASSERT_NE(binding, nullptr);
    ASSERT_TRUE(wait_for([&] { return binding->state() != ShortcutsBound::Asking; }));
    EXPECT_EQ(binding->state(), c.state) << shortcuts_bound_name(binding->state());
    EXPECT_EQ(changes.load(), 1);
    EXPECT_TRUE(pivra::testing::was_logged(c.logged)) << c.logged;
  }
  // Nothing at all to bind: no binding.
  EXPECT_EQ(bind({{"double-cmd", 0, "Capture Area"}}), nullptr);
}

// A desktop that closes the session itself: its chords do nothing more, so
// the binding says so rather than Bound, and leaves the closed session be.
TEST(GlobalShortcutsTest, ASessionTheDesktopClosesIsNoLongerBound) {
  SessionBus session;
  ASSERT_TRUE(session.bus.up());
  Fake fake(session.bus.address());
  ASSERT_TRUE(fake.named());
  std::atomic<int> changes{0};
  auto binding = bind({{"shift-cmd-4", 0, "Capture Area"}}, {}, [&] { ++changes; });
  ASSERT_NE(binding, nullptr);
  ASSERT_TRUE(wait_for([&] { return binding->state() == ShortcutsBound::Bound; }));
  fake.close_session();
  ASSERT_TRUE(wait_for([&] { return binding->state() != ShortcutsBound::Bound; }))
      << "still said to be bound after the desktop closed the session";
  EXPECT_EQ(binding->state(), ShortcutsBound::Closed) << shortcuts_bound_name(binding->state());
  EXPECT_EQ(changes.load(), 2) << "Bound, then Closed";
  EXPECT_TRUE(pivra::testing::was_logged("global shortcuts: not bound: the desktop closed their session"));
  EXPECT_TRUE(wait_for([] { return threads_named("pivra-shortcuts") == 0; })) << "nothing left to serve";
  binding.reset();
  EXPECT_EQ(fake.closes(), 0) << "no Close for a session the desktop closed";
  EXPECT_EQ(fake.sessions(), 1) << "no new session asked for by itself";
}

// A desktop that takes no call (hung, or its dialog left open): the binding
// is made at once, stays Asking, and goes at once with no thread left
// waiting behind it.
TEST(GlobalShortcutsTest, ADesktopThatDoesNotAnswerHoldsUpNoOne) {
  struct Case {
    const char* name;
    Fake::Options options;
  } const cases[] = {
      {"every call unanswered", {.bind_answer = 0, .hung = true}},
      {"the binding's dialog left open", {.bind_answer = std::nullopt, .hung = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionBus session;
    ASSERT_TRUE(session.bus.up());
    Fake fake(session.bus.address(), c.options);
    ASSERT_TRUE(fake.named());
    const auto asked = std::chrono::steady_clock::now();
    auto binding = bind({{"shift-cmd-4", 0, "Capture Area"}});
    ASSERT_NE(binding, nullptr);
    // The desktop's calls time out after 10 s: well short of that, nothing blocked.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    if (!c.options.hung) {
      ASSERT_TRUE(wait_for([&] { return fake.binds() == 1; }));
    }
    EXPECT_EQ(binding->state(), ShortcutsBound::Asking);
    const auto dropped = std::chrono::steady_clock::now();
    binding.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 5s);
    EXPECT_EQ(threads_named("pivra-shortcuts"), 0);
    if (!c.options.hung) {
      EXPECT_TRUE(wait_for([&] { return fake.closes() == 1; })) << "the open session closed";
    }
  }
}

}  // namespace
}  // namespace pivra::capture::portal
