#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/x11/sources.h"
#include "capture/x11/permissions_probe.h"
#include "x11_fixture.h"

namespace pivra::capture {
namespace {

TEST(SourcesX11, ListsWindowsDisplaysAndApplications) {
  testing::TestWindow back("Cobrune Back", 100, 100, 300, 200, 0x404040);
  testing::TestWindow front("Cobrune Front", 150, 150, 300, 200, 0x808080);
  testing::TestWindow toast("Pivra Shot Toast", 700, 100, 200, 90, 0xffffff);
  // Titled for users with the product's name, known by its role.
  testing::TestWindow named("Vantrel Shot Toast", 700, 300, 200, 90, 0xffffff, "Pivra Shot Toast");
  testing::TestWindow tiny("Cobrune Tiny", 900, 100, 60, 60, 0x00ff00);

  auto windows = sources::list_windows();
  ASSERT_TRUE(windows) << windows.error().message();
  auto index_of = [&](std::uint32_t id) {
    for (std::size_t i = 0; i < windows->size(); ++i)
      if ((*windows)[i].window_id == id) return int(i);
    return -1;
  };
  ASSERT_GE(index_of(front.id()), 0);
  ASSERT_GE(index_of(back.id()), 0);
  EXPECT_LT(index_of(front.id()), index_of(back.id()));  // front to back
  EXPECT_EQ(index_of(toast.id()), -1);                   // own window
  EXPECT_EQ(index_of(named.id()), -1);                   // own window by its role
  EXPECT_EQ(index_of(tiny.id()), -1);                    // under 80 × 80
  const auto& f = (*windows)[std::size_t(index_of(front.id()))];
  EXPECT_EQ(f.title, "Cobrune Front");
  EXPECT_EQ(f.owner_pid, ::getpid());
  EXPECT_EQ(f.width, 300u);

  auto displays = sources::list_displays();
  ASSERT_TRUE(displays);
  ASSERT_EQ(displays->size(), 1u);
  EXPECT_EQ((*displays)[0].width, testing::screen_size().width);
  EXPECT_EQ((*displays)[0].height, testing::screen_size().height);

  EXPECT_EQ(sources::window_owner_pid(front.id()), ::getpid());
  EXPECT_EQ(sources::bundle_id_for_pid(::getpid()), "CobruneTest");
  const auto r = front.rect();
  EXPECT_EQ(sources::window_bounds(front.id()), (CaptureRect{double(r.x), double(r.y), 300, 200}));
  EXPECT_FALSE(sources::window_bounds(0x7ffffff0));
}

// Over a window in front of a larger one: an own toast is looked through
// (or ends the look without), a window too small to take is still the one
// under the pointer, not the larger one beneath it.
TEST(SourcesX11, WindowUnderCursorLooksThroughOwnSmallWindowsAndNamesSmallOnes) {
  struct Case {
    const char* title;
    std::uint32_t width, height;
    bool front_named;  // else the window beneath is
    bool large_enough;
  };
  for (const Case& c : {Case{"Pivra Shot Toast", 200, 100, false, true}, Case{"Small Palette", 60, 60, true, false}}) {
    SCOPED_TRACE(c.title);
    testing::TestWindow below("Cobrune Below", 300, 500, 400, 300, 0x333333);
    testing::TestWindow front(c.title, 320, 520, c.width, c.height, 0xeeeeee);
    front.move_to(below.rect().x + 20, below.rect().y + 20);
    const auto t = front.rect();
    testing::fake_motion(t.x + 10, t.y + 10);
    testing::fake_sync();
    const std::uint32_t named = c.front_named ? front.id() : below.id();
    EXPECT_EQ(sources::window_under_cursor(true), (sources::WindowUnderPoint{named, c.large_enough}));
    if (!c.front_named) {
      EXPECT_FALSE(sources::window_under_cursor(false));
    }
  }
}

TEST(SourcesX11, PermissionsGrantedInAnX11Session) {
  const auto fast = permissions::probe_fast();
  EXPECT_EQ(fast.screen_recording, PermissionState::Granted);
  EXPECT_EQ(fast.input_monitoring, PermissionState::Granted);
  EXPECT_EQ(permissions::probe(), fast);
  EXPECT_TRUE(permissions::denied_message().empty());
}

}  // namespace
}  // namespace pivra::capture
