// The chosen back end under the headless Wayland desktop of scripts/test,
// whose portal picks the output without asking and has no global shortcuts.

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"
#include "capture/backends/backend.h"
#include "capture/wayland/portal.h"
#include "capture/wayland/screen_capturer.h"
#include "capture/wayland/testing/test_desktop.h"

namespace pivra::capture::backend {
namespace {

using S = PermissionState;

TEST(CaptureBackendWayland, PermissionsFollowThePortalsAnswers) {
  auto entered = capture::testing::enter_wayland_desktop();
  ASSERT_TRUE(entered) << entered.error();
  pivra::testing::TempDir state;
  ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  const Backend& b = current();
  ASSERT_EQ(b.kind, Kind::Wayland);
  // No global-shortcuts portal on this desktop: a binding says so.
  auto binding = b.bind_shortcuts({{"shift-cmd-4", 0, "Capture Area"}}, [](std::uint8_t) {}, {});
  ASSERT_NE(binding, nullptr);
  ASSERT_TRUE(pivra::testing::wait_for([&] { return binding->state() != ShortcutsBound::Asking; }));
  EXPECT_EQ(binding->state(), ShortcutsBound::NoPortal);

  // Not asked yet, then granted by a still that went through the portal,
  // then declined: input is never open to applications here.
  EXPECT_EQ(b.probe_permissions(), (PermissionRoduzeda{S::NotDetermined, S::Granted, S::Granted, S::Denied}));
  EXPECT_EQ(b.denied_message(), wayland::kNotAskedMessage);

  auto still = b.make_still()->capture_still(DisplaySource{0}, {});
  ASSERT_TRUE(still) << still.error().message();
  EXPECT_EQ(b.probe_permissions().screen_recording, S::Granted);
  EXPECT_EQ(b.probe_permissions_fast().screen_recording, S::Granted);
  EXPECT_TRUE(b.denied_message().empty());

  portal::memory::remember_denied(portal::SourceKind::Monitor);
  EXPECT_EQ(b.probe_permissions_fast().screen_recording, S::Denied);
  EXPECT_EQ(b.denied_message(), wayland::kDeclinedMessage);
  // The next granted stream lifts the refusal.
  ASSERT_TRUE(b.make_still()->capture_still(AreaSource{0, 0, 8, 8}, {}));
  EXPECT_EQ(b.probe_permissions_fast().screen_recording, S::Granted);
  ::unsetenv("XDG_STATE_HOME");
}

// Grant Access on this desktop is the portal's own dialog: a request asks
// it (the test portal grants without asking) and its answer is kept, so the
// fast probe, which asks no one, reads Granted after it, a refusal included.
TEST(CaptureBackendWayland, ARequestAsksThePortalAndKeepsItsAnswer) {
  auto entered = capture::testing::enter_wayland_desktop();
  ASSERT_TRUE(entered) << entered.error();
  const Backend& b = current();
  ASSERT_EQ(b.kind, Kind::Wayland);
  EXPECT_TRUE(b.capture_start_asks);
  for (const bool refused_before : {false, true}) {
    SCOPED_TRACE(refused_before ? "after a refusal" : "never asked");
    pivra::testing::TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    if (refused_before) portal::memory::remember_denied(portal::SourceKind::Monitor);
    EXPECT_NE(b.probe_permissions_fast().screen_recording, S::Granted);
    b.request_screen_capture();
    EXPECT_EQ(b.probe_permissions_fast().screen_recording, S::Granted);
    EXPECT_EQ(portal::memory::last_answer(portal::SourceKind::Monitor), portal::memory::Remembered::Granted);
    ::unsetenv("XDG_STATE_HOME");
  }
  EXPECT_FALSE(of(Kind::X11).capture_start_asks);
}

// This desktop's portal (wlroots') shares outputs only: a window take can
// have no window of its own here. The X server lists its windows itself.
TEST(CaptureBackendWayland, AWindowIsChosenAsTheDesktopsScreenSharingAllows) {
  auto entered = capture::testing::enter_wayland_desktop();
  ASSERT_TRUE(entered) << entered.error();
  ASSERT_EQ(current().kind, Kind::Wayland);
  ASSERT_EQ(portal::ScreenCastSession::probe().source_types, std::uint32_t(portal::SourceKind::Monitor));
  EXPECT_EQ(current().window_choice(), WindowChoice::DisplaysOnly);
  EXPECT_EQ(of(Kind::X11).window_choice(), WindowChoice::Listed);
}

}  // namespace
}  // namespace pivra::capture::backend
