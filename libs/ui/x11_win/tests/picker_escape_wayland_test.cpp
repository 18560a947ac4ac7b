// Escape while a picker is up on the headless sway of the wayland tests,
// with a binding of the user's for it (as a file their configuration
// includes makes one): every press cancels the pickers, and the user's
// binding mode and binding are as they were once the pickers are gone.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "capture/wayland/testing/test_desktop.h"
#include "gui/app.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/sway_ipc.h"

namespace pivra::x11_win {
namespace {

using namespace std::chrono_literals;

bool watched() { return sway::binding_mode().value_or("").starts_with("pivra-keys-"); }

TEST(PickerEscapeOnSway, EveryEscapeCancelsThoughTheUserBoundIt) {
  auto entered = capture::testing::enter_wayland_desktop();  // its SWAYSOCK too
  ASSERT_TRUE(entered) << entered.error();
  ASSERT_TRUE(sway::available());
  ASSERT_TRUE(sway::run("mode default"));
  ASSERT_TRUE(sway::run("bindsym --no-warn Escape nop pivra-test-users-escape"));
  gui::App app;
  install_picker_monitors(app);
  for (int press = 1; press <= 2; ++press) {  // the second after the first took sway back: watched again
    SCOPED_TRACE(press);
    ASSERT_TRUE(app.run_until(watched, 10s));
    picker_mailbox().cancel_requested = false;
    ASSERT_EQ(std::system("wtype -k Escape"), 0);
    EXPECT_TRUE(app.run_until([] { return picker_mailbox().cancel_requested.load(); }, 10s));
  }
  ASSERT_TRUE(app.run_until(watched, 10s));
  remove_picker_monitors();
  EXPECT_EQ(sway::binding_mode(), "default");
  EXPECT_TRUE(sway::run("unbindsym Escape")) << "the user's binding is still there";
}

}  // namespace
}  // namespace pivra::x11_win
