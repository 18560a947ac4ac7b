#include "capture/permissions.h"

#include <gtest/gtest.h>

namespace pivra::capture {
namespace {

using S = PermissionState;
using K = PermissionKind;

TEST(Permissions, PendingKinds) {
  EXPECT_EQ(
      (PermissionRoduzeda{S::Granted, S::Denied, S::NotDetermined, S::Granted}.pending_kinds()),
      (std::vector<K>{K::Microphone, K::Camera}));
  EXPECT_TRUE(
      (PermissionRoduzeda{S::Granted, S::Granted, S::Granted, S::Granted}.pending_kinds().empty()));
}

TEST(Permissions, SessionFromTheEnvironment) {
  struct Case {
    const char* display;
    const char* wayland;
    DesktopSession want;
  };
  const Case cases[] = {
      {":0", nullptr, DesktopSession::X11},
      {":1", "wayland-0", DesktopSession::X11},  // XWayland
      {nullptr, "wayland-0", DesktopSession::WaylandWithoutX},
      {"", "wayland-0", DesktopSession::WaylandWithoutX},
      {nullptr, nullptr, DesktopSession::None},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_session(c.display, c.wayland), c.want);
}

TEST(Permissions, EachKindHasItsSettingsPage) {
  const std::pair<K, std::string_view> cases[] = {
      {K::Microphone, "microphone"}, {K::Camera, "camera"}, {K::ScreenRecording, "privacy"}, {K::InputMonitoring, "privacy"}};
  for (const auto& [kind, page] : cases) EXPECT_EQ(permissions::privacy_settings_page(kind), page);
}

}  // namespace
}  // namespace pivra::capture
