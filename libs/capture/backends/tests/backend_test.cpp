#include "capture/backends/backend.h"

#include <gtest/gtest.h>

namespace pivra::capture::backend {
namespace {

TEST(CaptureBackend, TheSessionTypeDecides) {
  struct Case {
    const char* session_type;
    const char* display;
    const char* wayland;
    std::optional<Kind> want;
  };
  const Case cases[] = {
      {nullptr, ":0", nullptr, Kind::X11},          // an X server (Xvfb)
      {"x11", ":0", nullptr, Kind::X11},
      {"wayland", ":1", "wayland-0", Kind::Wayland},  // XWayland shows only X clients
      {"wayland", nullptr, "wayland-1", Kind::Wayland},
      {nullptr, nullptr, "wayland-1", Kind::Wayland},
      {"tty", ":1", "wayland-0", Kind::X11},        // both named, no session said: the X server
      {"wayland", "", "", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.session_type ? c.session_type : "-") << " "
                                    << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-"));
    EXPECT_EQ(choose(c.session_type, c.display, c.wayland), c.want);
  }
}

TEST(CaptureBackend, EachKindHasItsOwnDescriptorAndNotice) {
  for (Kind kind : {Kind::X11, Kind::Wayland}) {
    const auto& b = of(kind);
    EXPECT_EQ(b.kind, kind);
    EXPECT_NE(b.session_notice.find(b.name), std::string_view::npos) << "the text says which session it is";
  }
  EXPECT_NE(of(Kind::X11).name, of(Kind::Wayland).name);
}

}  // namespace
}  // namespace pivra::capture::backend
