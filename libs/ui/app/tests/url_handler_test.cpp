// cobrune: URLs carried out: what runs at once, what waits for the user's
// yes, how regions land on a display, and which files are shown.

#include <fstream>

#include "base/diag.h"
#include "gui/dialogs.h"
#include "ui/app/tests/app_harness.h"
#include "ui/app/url_handler.h"

namespace pivra::lib::testing {
namespace {

using state::AppState;
using state::RecordingPhase;
namespace fs = std::filesystem;

struct UrlHarness : AppHarness {
  std::vector<std::string> prompts;
  std::vector<std::function<void(bool, gui::App&)>> answers;

  void start() {
    AppHarness::start();
    url_scheme::set_surroundings(
        app, {[] { return std::vector<url_scheme::DisplayFrame>{{0, 0, 1920, 1080}, {1920, -40, 1280, 1024}}; },
              [] { return std::pair<std::int32_t, std::int32_t>{2000, 10}; },
              [this](std::string text, std::function<void(bool, gui::App&)> answer) {
                prompts.push_back(std::move(text));
                answers.push_back(std::move(answer));
              }});
    ops->calls.clear();
  }
  void handle(std::string_view url) { app.update([&](gui::App& a) { url_scheme::handle(a, url); }); }
  void answer(bool allowed) {
    ASSERT_FALSE(answers.empty());
    auto next = std::move(answers.front());
    answers.erase(answers.begin());
    app.update([&](gui::App& a) { next(allowed, a); });
  }
};

TEST(UrlHandlerTest, CaptureAreaRunsOnlyOnceAllowedAndStoresTheArea) {
  UrlHarness h;
  h.start();
  const int saves = h.desktop->saves;
  h.handle("cobrune:capture-area?x=10&y=20&width=300&height=200&display=2");
  ASSERT_EQ(h.prompts.size(), 1u);
  EXPECT_NE(h.prompts[0].find("“capture-area"), std::string::npos) << h.prompts[0];
  EXPECT_TRUE(h.ops->calls.empty()) << "nothing before the answer";

  h.answer(true);
  EXPECT_TRUE(h.ops->saw("capture area 1930 -20 300 200"));
  const settings::CaptureArea stored{1930, -20, 300, 200};
  EXPECT_EQ(h.read().settings.screenshot.last_area, stored);
  EXPECT_EQ(h.desktop->stored.screenshot.last_area, stored);
  EXPECT_EQ(h.desktop->saves, saves + 1);

  // Declined: nothing runs, nothing is stored.
  h.ops->calls.clear();
  h.handle("cobrune:capture-area?x=1&y=1&width=5&height=5");
  h.answer(false);
  EXPECT_FALSE(std::any_of(h.ops->calls.begin(), h.ops->calls.end(),
                           [](const std::string& c) { return c.starts_with("capture area"); }));
  EXPECT_EQ(h.read().settings.screenshot.last_area, stored);
}

TEST(UrlHandlerTest, UrlsCarryOutTheirCommands) {
  struct Case {
    const char* url;
    bool prompt;  // answered with yes
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      // Width 0 is no region: the picker opens, no capture, no prompt.
      {"cobrune:capture-area?x=10&y=20&width=0&height=200", false, {"takeover prompt", "shot picker 0"}},
      {"cobrune:self-timer?delay=500", true, {"takeover prompt", "timed shot 60"}},
      {"cobrune:self-timer?delay=0", true, {"takeover prompt", "timed shot 1"}},
      {"cobrune:capture", false, {"capture bar screenshot"}},
      {"cobrune:record-screen", false, {"capture bar recording"}},
      {"cobrune:record-fullscreen?display=0", false, {"record bar", "display picker"}},
      {"cobrune:record-window", false, {"window picker"}},
      {"cobrune:capture-fullscreen?display=2", true, {"takeover prompt", "fullscreen 2"}},
      // The region lands on the display under the pointer.
      {"cobrune:scrolling-capture?x=5&y=5&width=50&height=60&start=true", true,
       {"takeover prompt", "scroller 1925 -35 50 60 start=true auto=false"}},
      {"cobrune:capture-text?x=0&y=0&width=10&height=10&display=1", true, {"takeover prompt", "ocr area 0 0 10 10"}},
      {"cobrune:open-settings?tab=export", false, {"settings tab export"}},
      {"cobrune:open-history", false, {"shot history"}},
      // Command words are case-sensitive; unknown ones are only logged.
      {"cobrune:Open-Home", false, {}},
      {"cobrune:no-such-command", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlHarness h;
    h.start();
    h.handle(c.url);
    ASSERT_EQ(h.prompts.size(), c.prompt ? 1u : 0u);
    if (c.prompt) h.answer(true);
    EXPECT_EQ(h.ops->calls, c.calls);
  }
  const auto lines = diag::breadcrumbs();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("url scheme: ignore cobrune:no-such-command") != l.npos;
  }));
}

// One hand-off may carry thousands of URLs: one prompt at a time, a few
// waiting, the rest dropped.
TEST(UrlHandlerTest, OnePromptAtATimeAndAFewWaiting) {
  UrlHarness h;
  h.start();
  for (int i = 0; i < 2000; ++i) h.handle("cobrune:capture-fullscreen?display=" + std::to_string(i % 2 + 1));
  ASSERT_EQ(h.prompts.size(), 1u);
  const auto lines = diag::breadcrumbs();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.ends_with("url scheme: dropped capture-fullscreen display=2 (too many URLs wait for an answer)");
  })) << lines.back();
  // Each answer brings up the next waiting one, eight of them.
  h.answer(false);
  for (int waiting = 0; waiting < 8; ++waiting) {
    ASSERT_EQ(h.prompts.size(), 2u + waiting);
    h.answer(true);
  }
  EXPECT_EQ(h.prompts.size(), 9u);
  EXPECT_TRUE(h.answers.empty());
  EXPECT_EQ(std::count_if(h.ops->calls.begin(), h.ops->calls.end(),
                          [](const std::string& c) { return c.starts_with("fullscreen "); }),
            8);
  // Then the next URL prompts again.
  h.handle("cobrune:self-timer?delay=3");
  EXPECT_EQ(h.prompts.size(), 10u);
}

// They change the desktop: they ask first, as the commands that record do.
TEST(UrlHandlerTest, DesktopIconCommandsAskFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"cobrune:toggle-desktop-icons", "desktop icons toggled"},
      {"cobrune:hide-desktop-icons", "desktop icons hidden"},
      {"cobrune:show-desktop-icons", "desktop icons shown"},
  };
  for (const auto& [url, done] : cases) {
    SCOPED_TRACE(url);
    UrlHarness h;
    h.start();
    h.handle(url);
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_FALSE(h.journal->has(done));
    h.answer(true);
    EXPECT_TRUE(h.journal->has(done));
  }
}

TEST(UrlHandlerTest, RecordingRegionStartsOnlyWhenIdle) {
  UrlHarness h;
  h.start();
  h.handle("cobrune:record-area?x=10&y=10&width=640&height=480&display=1");
  h.answer(true);
  EXPECT_EQ(h.read().settings.last_source, settings::CaptureSourceKind::area);
  EXPECT_EQ(h.read().settings.last_area, (settings::CaptureArea{10, 10, 640, 480}));
  ASSERT_TRUE(h.wait([](const AppState& s) { return s.phase == RecordingPhase::Recording; }));

  // A second request while recording changes nothing.
  h.handle("cobrune:record-area?x=0&y=0&width=64&height=48");
  h.answer(true);
  EXPECT_EQ(h.read().settings.last_area, (settings::CaptureArea{10, 10, 640, 480}));
  EXPECT_EQ(h.backend->sessions().size(), 1u);
}

TEST(UrlHandlerTest, FilesAreShownOnlyWhenTheyAreRegularImages) {
  UrlHarness h;
  h.start();
  const fs::path dir = h.dir.path();
  std::ofstream(dir / "Shot.PNG") << "png";
  std::ofstream(dir / "notes.txt") << "text";
  std::ofstream(dir / "a+b.png") << "png";
  fs::create_directories(dir / "fake.png");
  fs::create_directories(dir / "Demo.cobrune");
  fs::create_directories(dir / "plain");
  struct Case {
    std::string url;
    std::vector<std::string> calls;
  };
  const std::string d = dir.string();
  const std::vector<Case> cases{
      {"cobrune:pin?filepath=" + d + "/Shot.PNG", {"shot file 0 " + d + "/Shot.PNG"}},
      {"cobrune:open-annotate?filepath=" + d + "/notes.txt", {"toast Screenshot failed"}},
      {"cobrune:add-quick-access-overlay?filepath=" + d + "/fake.png", {"toast Screenshot failed"}},
      {"cobrune:capture-text?linebreaks=false&filepath=" + d + "/Shot.PNG", {"takeover prompt", "shot file 3 " + d + "/Shot.PNG"}},
      {"cobrune:pin?filepath=/dev/zero.png", {"toast Screenshot failed"}},
      {"file://" + d + "/Demo.cobrune", {"open " + d + "/Demo.cobrune"}},
      {"file://" + d + "/plain", {"open " + d + "/plain"}},
      {"file://" + d + "/Shot.PNG", {"shot file 1 " + d + "/Shot.PNG"}},
      {"file://" + d + "/notes.txt", {}},
      // A "+" of a name stays; a file that is not there is said to be missing.
      {"file://" + d + "/a+b.png", {"shot file 1 " + d + "/a+b.png"}},
      {"file://" + d + "/missing.png", {"toast Couldn’t open " + d + "/missing.png: there is no such file"}},
      {"file://" + d + "/Gone.cobrune", {"toast Couldn’t open " + d + "/Gone.cobrune: there is no such file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    h.ops->calls.clear();
    h.handle(c.url);
    ASSERT_EQ(h.prompts.size(), 1u) << "a file is named: the user confirms";
    h.prompts.clear();
    h.answer(true);
    EXPECT_EQ(h.ops->calls, c.calls);
    // Every URL sets it anew; only capture-text may turn it off.
    EXPECT_EQ(h.read().keep_line_breaks, c.url.find("linebreaks=false") == std::string::npos);
  }
}

// `cobrune Demo.cobrune`, in this copy or handed over by a later one,
// reaches the handler as the path: the user's own open, carried out without
// the prompt that a file: URL (which may come from elsewhere) gets.
TEST(UrlHandlerTest, APathNamedOnTheCommandLineOpensWithoutAsking) {
  UrlHarness h;
  h.start();
  const fs::path dir = h.dir.path();
  std::ofstream(dir / "Shot.png") << "png";
  std::ofstream(dir / "notes.txt") << "text";
  fs::create_directories(dir / "Demo.cobrune");
  const std::string d = dir.string();
  struct Case {
    std::string text;
    bool prompt;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {d + "/Demo.cobrune", false, {"open " + d + "/Demo.cobrune"}},
      {d + "/Shot.png", false, {"shot file 1 " + d + "/Shot.png"}},
      {d + "/notes.txt", false, {}},
      {d + "/Gone.cobrune", false, {"toast Couldn’t open " + d + "/Gone.cobrune: there is no such file"}},
      {"file://" + d + "/Demo.cobrune", true, {"open " + d + "/Demo.cobrune"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    h.ops->calls.clear();
    h.prompts.clear();
    h.handle(c.text);
    ASSERT_EQ(h.prompts.size(), c.prompt ? 1u : 0u);
    if (c.prompt) h.answer(true);
    EXPECT_EQ(h.ops->calls, c.calls);
  }
}

TEST(UrlHandlerTest, PinWithoutAFileAsksForOne) {
  UrlHarness h;
  h.start();
  auto dialogs = std::make_shared<gui::FakeFileDialogs>(h.app);
  gui::set_file_dialogs(h.app, dialogs);
  h.handle("cobrune:pin");  // cancelled: nothing
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].title, "Choose Image");
  EXPECT_TRUE(h.ops->calls.empty());
  EXPECT_TRUE(h.prompts.empty()) << "the user picks the file";
}

TEST(UrlHandlerTest, ResolvingARegion) {
  using url_scheme::DisplayFrame;
  const std::vector<DisplayFrame> two{{0, 0, 1920, 1080}, {-1280, 100, 1280, 1024}};
  const url_scheme::UrlRegion r{10, 20, 300, 200};
  struct Case {
    const char* name;
    std::vector<DisplayFrame> displays;
    std::optional<std::uint32_t> display;
    std::pair<std::int32_t, std::int32_t> pointer;
    url_scheme::UrlRegion region;
    settings::CaptureArea expected;
  };
  const std::vector<Case> cases{
      {"numbered", two, 2, {0, 0}, r, {-1270, 120, 300, 200}},
      {"0 counts as 1", two, 0, {-5, 500}, r, {10, 20, 300, 200}},
      {"no such display", two, 3, {0, 0}, r, {10, 20, 300, 200}},
      {"under the pointer", two, std::nullopt, {-5, 500}, r, {-1270, 120, 300, 200}},
      {"pointer off every display", two, std::nullopt, {5000, 5000}, r, {10, 20, 300, 200}},
      {"no displays", {}, 1, {0, 0}, r, {10, 20, 300, 200}},
      {"saturates", {{2147483000, 0, 10, 10}}, 1, {0, 0}, {1000, -5, 1, 1}, {2147483647, -5, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(url_scheme::resolve_region(c.region, c.display, c.displays, c.pointer), c.expected);
  }
}

}  // namespace
}  // namespace pivra::lib::testing
