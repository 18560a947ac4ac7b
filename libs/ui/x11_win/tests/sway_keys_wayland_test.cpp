// A key watched on the headless sway of the wayland tests: sway is held in a
// mode of the watch's own, a press of the key (typed through the virtual
// keyboard) reaches the watch and takes sway back to the user's mode, and
// the user's own binding of the key, made at run time as `swaymsg bindsym`
// makes it, is there after every watch, untouched. A watch's mode that an
// ended process left sway in leads back to the default mode.

#include <gtest/gtest.h>
#include <glob.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "base/testing/scoped_env.h"
#include "base/testing/wait_for.h"
#include "capture/wayland/testing/test_desktop.h"
#include "ui/x11_win/sway_ipc.h"

namespace pivra::x11_win::sway {
namespace {

// The command socket of the desktop's sway, in its runtime folder.
std::string sway_socket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime) return {};
  glob_t found{};
  std::string path;
  if (::glob((std::string(runtime) + "/sway-ipc.*.sock").c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    path = found.gl_pathv[0];
  ::globfree(&found);
  return path;
}

bool press(const char* key) { return std::system((std::string("wtype -k ") + key).c_str()) == 0; }

TEST(SwayKeys, AWatchedKeyComesBackAsTheUserLeftIt) {
  auto entered = capture::testing::enter_wayland_desktop();
  ASSERT_TRUE(entered) << entered.error();
  const std::string socket = sway_socket();
  ASSERT_FALSE(socket.empty());
  pivra::testing::ScopedEnv swaysock("SWAYSOCK", socket);
  ASSERT_TRUE(available());
  // The user's own binding, made at run time, and a mode of theirs.
  ASSERT_TRUE(run("bindsym --no-warn Escape nop pivra-test-users-escape"));
  ASSERT_TRUE(run("mode \"pivra-test-resize\" bindsym --no-warn Return mode default"));

  // A watch's mode that a process ended in, never leaving it.
  ASSERT_TRUE(run("mode \"pivra-keys-1-1\" bindsym --no-warn Escape mode \"default\""));

  struct Case {
    const char* name;
    const char* mode_before;
    bool pressed;  // else the watch ends unpressed
    const char* mode_after;
  } const cases[] = {
      {"pressed in the default mode", "default", true, "default"},
      {"ended unpressed", "default", false, "default"},
      {"pressed in a mode of the user's", "pivra-test-resize", true, "pivra-test-resize"},
      {"ended unpressed in a mode of the user's", "pivra-test-resize", false, "pivra-test-resize"},
      {"pressed in a watch's mode left behind", "pivra-keys-1-1", true, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run(std::string("mode \"") + c.mode_before + "\""));
    std::atomic<int> presses{0};
    {
      auto watch = KeyWatch::start("Escape", [&] { ++presses; });
      ASSERT_TRUE(watch);
      EXPECT_EQ(binding_mode(), watch->mode());
      if (c.pressed) {
        ASSERT_TRUE(press("Escape"));
        EXPECT_TRUE(pivra::testing::wait_for([&] { return presses.load() == 1; }));
        EXPECT_EQ(binding_mode(), c.mode_after);  // the key itself led back
      }
    }
    EXPECT_EQ(binding_mode(), c.mode_after);
    EXPECT_EQ(presses.load(), c.pressed ? 1 : 0);
  }
  ASSERT_TRUE(run("mode default"));
  // The user's binding is still there: unbinding it finds it.
  EXPECT_TRUE(run("unbindsym Escape"));
}

}  // namespace
}  // namespace pivra::x11_win::sway
