// The About window: the version and build of this build, Escape, and the web
// site link.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/home/about_view.h"
#include "update/version.h"
#include "ui/home/tests/harness.h"

namespace pivra::home {
namespace {


using AboutWindow = testing::ViewTest<AboutView>;

TEST_F(AboutWindow, ShowsTheVersionAndBuildOfThisBuild) {
  auto& w = open();
  EXPECT_EQ(w.text_of("about-name"), "Vantrel");
  // The build's own version; a build folder has no release descriptor, so
  // its build number is the fallback.
  const version::CurrentVersion v = version::current();
  EXPECT_EQ(v.version.text(), PIVRA_VERSION);
  EXPECT_EQ(w.text_of("about-version"), fmt::format("Version {} ({})", PIVRA_VERSION, v.build));
  ASSERT_TRUE(w.press("about-website"));
  EXPECT_EQ(handed_over, std::vector<std::string>{std::string("url ") + kWebsite});
}

TEST_F(AboutWindow, EscapeClosesItWhateverModifiersAreHeld) {
  struct Case {
    const char* key;
    gui::Modifiers mods;
    bool closes;
  };
  const Case cases[] = {
      {"escape", {}, true},
      {"escape", {.control = true, .shift = true}, true},
      {"enter", {}, false},
      {"w", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto& w = open();
    const gui::WindowId id = w.w->id();
    w.key(c.key, c.mods);
    settle();
    EXPECT_EQ(app.window(id.index, id.version) == nullptr, c.closes);
    if (!c.closes) w.w->close();
    settle();
  }
}

}  // namespace
}  // namespace pivra::home
