// Scrolling capture's bar and preview on a scripted page: what the bar shows
// in each mode, what Start, Stop, Done, Cancel and Escape hand on, how a
// session's result is saved and presented (or dropped), and the preview's
// place beside the area and its following of the published picture.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <limits>
#include <mutex>

#include <fmt/ranges.h>

#include "base/testing/temp_dir.h"
#include "gui/placement.h"
#include "gui/text.h"
#include "i18n/manager.h"
#include "model/screenshot/tests/synthetic_page.h"
#include "ui/app/tests/app_harness.h"
#include "ui/pickers/picker_system.h"
#include "ui/shot_windows/scroll_bar_view.h"
#include "ui/shot_windows/scroll_preview_view.h"
#include "ui/shot_windows/tests/window_input.h"

namespace pivra::shot_windows {
namespace {

using namespace std::chrono_literals;
using Bar = ShotScrollBarView;
using Preview = ShotScrollPreviewView;
using screenshot::ScrollArea;

// A page `length` rows long seen through the area; wheel steps move it by
// 90 rows unless it is stuck. Captures past `hold_after` wait until it is raised.
struct FakePage final : capture::StillCapturer, capture::ScrollDriver {
  std::mutex mutex;
  std::uint32_t width = 40, height = 120, length = 400, offset = 0;
  std::uint32_t rows_per_step = 90;
  bool stuck = false, trusted = true;
  int clicks = 0, prepares = 0;
  std::atomic<int> captures{0};     // started, counted before it may be held
  std::atomic<int> frames_read{0};  // read from the page, counted once they hold its offset
  std::atomic<int> hold_after{std::numeric_limits<int>::max()};
  std::atomic<bool> hold_click{false};  // the flow's readying click waits while set
  std::atomic<int> clicks_started{0};
  std::atomic<bool> sharing_ended{false};  // the desktop's screen sharing stopped

  capture::CaptureResult<capture::StillImage> capture_still(const capture::CaptureTarget&,
                                                            const capture::StillOptions&) override {
    const int n = ++captures;
    while (n > hold_after.load()) std::this_thread::sleep_for(1ms);
    if (sharing_ended.load()) return std::unexpected(capture::CaptureError::stream_ended("stopped by the user"));
    std::lock_guard lock(mutex);
    capture::StillImage still;
    still.width = width;
    still.height = height;
    still.rect = {10, 20, double(width), double(height)};
    still.pixels = screenshot::testing::page_frame(0, offset, width, height);
    ++frames_read;
    return still;
  }
  std::optional<capture::PointerLocation> pointer_location() override { return std::nullopt; }
  bool input_trusted() override { return trusted; }
  std::string_view injection_mode() const override { return "fake"; }
  std::optional<capture::ScrollTarget> prepare_target(double, double, bool click) override {
    if (click) ++clicks_started;
    while (click && hold_click.load()) std::this_thread::sleep_for(1ms);
    std::lock_guard lock(mutex);
    ++prepares;
    clicks += click;
    return capture::ScrollTarget{7, 4242, 10, 20, double(width), double(height)};
  }
  std::int32_t last_target_pid() override { return 4242; }
  std::optional<std::string> app_id_for_pid(std::int32_t) override { return "org.example.page"; }
  void activate_app(std::int32_t) override {}
  void post_scroll_wheel(std::int32_t, std::uint32_t, bool, bool) override {
    std::lock_guard lock(mutex);
    if (!stuck) offset = std::min(offset + rows_per_step, length - height);
  }
  void hide_pointer() override {}
  void show_pointer() override {}
  void warp_pointer(double, double) override {}
};

struct Desktop final : pickers::PickerSystem {
  bool trusted = true;
  int settings_opened = 0;
  bool accessibility_trusted() override { return trusted; }
  void open_accessibility_settings() override { ++settings_opened; }
};

struct ScrollFixture : ::testing::Test {
  lib::testing::AppHarness h;
  std::shared_ptr<FakePage> page = std::make_shared<FakePage>();
  std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
  pivra::testing::TempDir shots;
  std::optional<gui::WindowHandle<Bar>> bar;
  const ScrollArea area{10, 20, 40, 120};

  void SetUp() override {
    h.start();
    pickers::set_picker_system(h.app, desktop);
    shot_scrolling::ScrollCaptureServices services;
    services.capturer = page;
    services.driver = page;
    services.pacing = {0ms, 0ms, 0ms, 0ms, 0ms, 1ms};
    shot_scrolling::set_scroll_capture_services(h.app, services);
    (void)h.state.update(h.app, [&](state::AppState& st, gui::Context<state::AppState>&) {
      st.settings.screenshot.save_dir = shots.path().string();
    });
  }

  gui::Window& open(bool start_now = false, bool automatic = false) {
    auto opened = gui::open_window<Bar>(h.app, Bar::window_options(area, {}), [&](gui::Window&, gui::App& a) {
      return a.new_entity<Bar>([&](gui::Context<Bar>& cx) { return Bar(h.state, area, start_now, automatic, cx); });
    });
    EXPECT_TRUE(opened);
    bar = *opened;
    return win();
  }
  gui::Window& win() { return *bar->window(h.app); }
  const Bar& view() { return *bar->root(h.app)->read(h.app); }
  const gui::Node* find(const std::string& id) { return testing::find_drawn(win(), id); }
  std::string label() {
    const gui::Node* n = find(Bar::kLabel);
    while (n && n->text.empty() && !n->children.empty()) n = n->children.front().get();
    return n ? n->text : std::string();
  }
  void click(const char* id) { testing::click_drawn(win(), id); }
  bool saw_soon(std::string_view what) {
    const bool seen = h.app.run_until([&] { return h.ops->saw(what); }, 5s);
    if (!seen) ADD_FAILURE() << "calls: " << fmt::format("{}", fmt::join(h.ops->calls, " | "));
    return seen;
  }
  std::vector<std::filesystem::path> saved_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(shots.path()))
      if (e.is_regular_file() && e.path().extension() == ".png") files.push_back(e.path());
    return files;
  }
};

TEST_F(ScrollFixture, TheBarShowsTheButtonsOfItsMode) {
  open();
  EXPECT_EQ(label(), manager::t("shot-scroll-ready"));
  struct Row {
    ScrollBarMode mode;
    std::vector<const char*> shown, hidden;
  };
  const std::vector<Row> rows = {
      {ScrollBarMode::Idle, {Bar::kStart, Bar::kManual, Bar::kCancel}, {Bar::kStop, Bar::kDone, Bar::kCancelManual}},
      {ScrollBarMode::Auto, {Bar::kStop, Bar::kCancel}, {Bar::kStart, Bar::kManual, Bar::kDone, Bar::kCancelManual}},
      {ScrollBarMode::Manual, {Bar::kDone, Bar::kCancelManual}, {Bar::kStart, Bar::kManual, Bar::kStop, Bar::kCancel}},
  };
  for (const auto& row : rows) {
    (void)bar->update(h.app, [&](Bar& v, gui::Window&, gui::Context<Bar>& cx) {
      v.mode = row.mode;
      cx.notify();
    });
    for (const char* id : row.shown) EXPECT_NE(find(id), nullptr) << id << " mode " << int(row.mode);
    for (const char* id : row.hidden) EXPECT_EQ(find(id), nullptr) << id << " mode " << int(row.mode);
  }
}

TEST_F(ScrollFixture, TheBarSits8PointsUnderTheAreaAlignedLeft) {
  const auto o = Bar::window_options({100, 200, 500, 300}, {});
  EXPECT_EQ(o.origin, (gui::Point{100, 508}));
  EXPECT_EQ(o.size, (gui::Size{440, 48}));
  EXPECT_FALSE(o.focus);
}

// An area that reaches the screen's bottom keeps its bar on screen: above
// the area, or inside its bottom edge when the area is the whole screen (a
// maximised window); on a second display, given against that display.
TEST_F(ScrollFixture, TheBarOfAnAreaAtTheScreensBottomStaysOnTheScreen) {
  const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, {1920, 1080}}, 1, true},
                                               {1, "b", {{1920, 0}, {1366, 768}}, 1, false}};
  const struct {
    const char* name;
    screenshot::ScrollArea area;
    std::size_t display;
    gui::Point origin;  // from the display's top left
  } cases[] = {
      {"the whole screen", {0, 0, 1920, 1080}, 0, {0, 1080 - 8 - 48}},
      {"a tall area down to the bottom", {300, 100, 800, 980}, 0, {300, 100 - 8 - 48}},
      {"the right corner of the second display", {2900, 500, 386, 268}, 1, {1366 - 440, 500 - 8 - 48}},
      {"below the second display's bottom", {2000, 700, 400, 68}, 1, {80, 700 - 8 - 48}},
  };
  for (const auto& c : cases) {
    const auto o = Bar::window_options(c.area, displays);
    EXPECT_EQ(o.display, c.display) << c.name;
    EXPECT_EQ(o.origin, c.origin) << c.name;
  }
}

// A message makes the bar taller: placed again for its height, it stays
// off the area at every edge and corner (above the area it grows upward,
// its bottom 8 points over the area's top); only an area as tall as the
// work area has it inside.
TEST_F(ScrollFixture, ABarGrownForAMessageNeverCoversTheArea) {
  const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, {1366, 768}}, 1, true},
                                               {1, "b", {{1366, 0}, {1920, 1080}}, 1, false}};
  const std::string lost = manager::t("shot-scroll-lost");
  const float tall = Bar::height_for(&lost);
  ASSERT_GT(tall, 48);
  const struct {
    const char* name;
    screenshot::ScrollArea area;
    bool above;
  } cases[] = {
      {"the middle", {300, 200, 600, 300}, false},
      {"the top edge", {300, 0, 600, 300}, false},
      {"the bottom edge", {300, 468, 600, 300}, true},
      {"the bottom left corner", {0, 400, 500, 368}, true},
      {"the bottom right corner", {866, 400, 500, 368}, true},
      {"just room for the short bar under it", {300, 100, 600, 600}, true},
      {"the second display's bottom", {1500, 700, 800, 380}, true},
      {"the second display's top right", {2786, 0, 500, 300}, false},
  };
  for (const auto& c : cases) {
    const gui::Bounds area{{float(c.area.x), float(c.area.y)}, {float(c.area.width), float(c.area.height)}};
    for (const float height : {48.0f, tall}) {
      const gui::Point at = Bar::origin_for(c.area, {440, height}, displays);
      const gui::Bounds bar{at, {440, height}};
      const std::string name = fmt::format("{} at {}", c.name, height);
      EXPECT_TRUE(bar.bottom() <= area.top() || bar.top() >= area.bottom()) << name;
      if (c.above && height == tall) {
        EXPECT_EQ(bar.bottom(), area.top() - 8) << name;
      }
    }
  }
  // As tall as the screen: the one place left is inside its bottom edge.
  const gui::Point inside = Bar::origin_for({0, 0, 1366, 768}, {440, tall}, displays);
  EXPECT_EQ(inside.y, 768 - 8 - tall);

  // The window itself, over an area down to this screen's bottom, when the
  // page is said lost.
  const auto here = gui::displays();
  ASSERT_FALSE(here.empty());
  const gui::Bounds work = gui::work_area(here.front());
  const screenshot::ScrollArea low{std::int32_t(work.left()) + 20, std::int32_t(work.bottom()) - 200, 500, 200};
  auto opened = gui::open_window<Bar>(h.app, Bar::window_options(low, here), [&](gui::Window&, gui::App& a) {
    return a.new_entity<Bar>([&](gui::Context<Bar>& cx) { return Bar(h.state, low, false, false, cx); });
  });
  ASSERT_TRUE(opened);
  bar = *opened;
  win().draw();
  EXPECT_EQ(win().native_bounds().bottom(), float(low.y) - 8);
  (void)bar->update(h.app, [&](Bar& v, gui::Window&, gui::Context<Bar>& cx) { v.reset_with(lost, cx); });
  win().draw();
  win().draw();
  EXPECT_EQ(win().viewport_size().height, tall);
  EXPECT_EQ(win().native_bounds().bottom(), float(low.y) - 8) << "grown upward, off the area";
}

// Where the bar has no room outside the area it sits inside its bottom
// edge: the frames read the area above the band it may take, and all of
// any other area.
TEST_F(ScrollFixture, TheFramesReadNoneOfABarInsideTheArea) {
  const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, {1366, 768}}, 1, true}};
  const struct {
    const char* name;
    screenshot::ScrollArea area;
    std::int32_t height;
  } cases[] = {
      {"the whole screen", {0, 0, 1366, 768}, 768 - 8 - 104 - 8},
      {"a maximised window", {0, 30, 1366, 738}, 768 - 8 - 104 - 8 - 30},
      {"room under the area", {100, 100, 600, 400}, 400},
      {"room above the area", {100, 300, 600, 468}, 468},
  };
  for (const auto& c : cases) {
    const auto read = Bar::read_area(c.area, displays);
    EXPECT_EQ(std::tuple(read.x, read.y, read.width, read.height), std::tuple(c.area.x, c.area.y, c.area.width, c.height))
        << c.name;
    const gui::Point bar = Bar::origin_for(c.area, {440, 48}, displays);
    EXPECT_TRUE(bar.y >= float(read.y + read.height) || bar.y + 48 <= float(read.y)) << c.name << ": the bar off what is read";
  }
}

// The bar's messages, the longest in both languages, are read whole: on a
// line of their own over the buttons, the bar as tall as they need.
TEST_F(ScrollFixture, TheBarsMessagesShowWholeInEnglishAndChinese) {
  const char* messages[] = {"shot-scroll-auto-unavailable", "shot-scroll-sharing-ended", "shot-scroll-need-ax",
                            "shot-scroll-failed", "shot-scroll-try-manual", "shot-scroll-manual-hint",
                            "shot-scroll-lost"};
  for (const char* locale : {"en-US", "zh-CN"}) {
    manager::init(locale, {});
    open();
    for (const char* id : messages) {
      (void)bar->update(h.app, [&](Bar& v, gui::Window&, gui::Context<Bar>& cx) { v.reset_with(manager::t(id), cx); });
      win().draw();
      win().draw();  // at the height the first draw asked for
      const gui::Size size = win().viewport_size();
      const gui::Node* n = find(Bar::kLabel);
      while (n && !n->text_layout && !n->children.empty()) n = n->children.front().get();
      ASSERT_TRUE(n && n->text_layout) << locale << " " << id;
      EXPECT_EQ(n->text_layout->text(), manager::t(id)) << locale << " " << id;
      EXPECT_FALSE(n->text_layout->elided()) << locale << " " << id;
      const gui::Node* start = find(Bar::kStart);
      ASSERT_NE(start, nullptr);
      for (const gui::Node* part : {n, start}) {
        EXPECT_GE(part->bounds.left(), 0) << locale << " " << id;
        EXPECT_LE(part->bounds.right(), size.width) << locale << " " << id;
        EXPECT_LE(part->bounds.bottom(), size.height) << locale << " " << id;
      }
      EXPECT_LE(n->bounds.bottom(), start->bounds.top()) << "over the buttons: " << locale << " " << id;
      EXPECT_EQ(size.height, Bar::height_for(&*view().status.value())) << locale << " " << id;
    }
    // Without a message the bar is one row again.
    (void)bar->update(h.app, [&](Bar& v, gui::Window&, gui::Context<Bar>& cx) {
      v.status.reset();
      cx.notify();
    });
    win().draw();
    win().draw();
    EXPECT_EQ(win().viewport_size().height, 48) << locale;
    win().close();
  }
  manager::init("en-US", {});
}

TEST_F(ScrollFixture, AnAutomaticRunSavesAndPresentsTheWholePage) {
  open();
  click(Bar::kStart);
  EXPECT_EQ(view().mode, ScrollBarMode::Auto);
  EXPECT_EQ(label(), manager::t("shot-scroll-running"));
  // A second start while the session runs does nothing.
  (void)bar->update(h.app, [](Bar& v, gui::Window&, gui::Context<Bar>& cx) { v.start_auto_capture(cx); });
  ASSERT_TRUE(saw_soon("present 40x400"));
  EXPECT_EQ(h.ops->calls, (std::vector<std::string>{"pickers capturing", "scroll preview 10 20 40 120",
                                                      "close scroller", "present 40x400"}));
  const auto& shot = h.ops->presented.back();
  EXPECT_EQ(*shot.pixels, screenshot::testing::page_frame(0, 0, 40, 400));
  EXPECT_EQ(shot.mode, screenshot::ShotCaptureMode::scrolling);
  EXPECT_EQ(shot.capture_rect, (capture::CaptureRect{10, 20, 40, 120}));
  ASSERT_TRUE(shot.path);
  const QImage written(QString::fromStdString(shot.path->string()));
  EXPECT_EQ(std::make_pair(written.width(), written.height()), std::make_pair(40, 400));
  // The bar clicked into the window once; the session readied it again without a click.
  EXPECT_EQ(std::make_pair(page->prepares, page->clicks), std::make_pair(2, 1));
}

TEST_F(ScrollFixture, AutoScrollThatDoesNotMoveOffersManualAndKeepsNothing) {
  page->stuck = true;
  open();
  click(Bar::kStart);
  ASSERT_TRUE(saw_soon("close scroll preview"));
  EXPECT_EQ(view().mode, ScrollBarMode::Idle);
  EXPECT_EQ(label(), manager::t("shot-scroll-try-manual"));
  EXPECT_TRUE(h.ops->saw("pickers selecting"));
  EXPECT_TRUE(h.ops->presented.empty());
  EXPECT_TRUE(saved_files().empty());

  // Scroll Myself, the page scrolled by hand, then Done: the page as scrolled.
  // Frames are counted once read, so the first one holds the page as it was
  // before the scroll below (a capture counted as it started could read the
  // page already scrolled, and nothing would have moved).
  const int auto_frames = page->frames_read.load();
  click(Bar::kManual);
  EXPECT_EQ(view().mode, ScrollBarMode::Manual);
  EXPECT_EQ(label(), manager::t("shot-scroll-manual-hint"));
  ASSERT_TRUE(h.app.run_until([&] { return page->frames_read.load() > auto_frames; }, 10s));  // its first frame
  int before = 0;
  {
    std::lock_guard lock(page->mutex);
    page->offset += 40;
    before = page->frames_read.load();
  }
  ASSERT_TRUE(h.app.run_until([&] { return page->frames_read.load() >= before + 1; }, 10s));
  click(Bar::kDone);
  ASSERT_TRUE(saw_soon("present 40x160"));
  EXPECT_EQ(*h.ops->presented.back().pixels, screenshot::testing::page_frame(0, 0, 40, 160));
}

TEST_F(ScrollFixture, StopKeepsTheFramesTakenAndBeforeTheFirstOneCancels) {
  page->stuck = true;
  (void)h.state.update(h.app, [](state::AppState& st, gui::Context<state::AppState>&) {
    st.settings.screenshot.auto_save_to_file = false;
  });
  // Stop while the session waits in the capture after its first frame (1),
  // or while the window is readied, before any frame (0).
  for (const int held : {1, 0}) {
    h.ops->calls.clear();
    page->captures = 0;
    page->hold_after = held ? 1 : std::numeric_limits<int>::max();
    page->hold_click = held == 0;
    page->clicks_started = 0;
    open();
    click(Bar::kStart);
    ASSERT_TRUE(h.app.run_until(
        [&] { return held ? page->captures.load() >= 2 : page->clicks_started.load() >= 1; }, 30s));
    click(Bar::kStop);
    page->hold_after = std::numeric_limits<int>::max();
    page->hold_click = false;
    ASSERT_TRUE(saw_soon("close scroller")) << held;
    h.app.run_until([] { return false; }, 20ms);
    if (held == 1) {
      EXPECT_TRUE(h.ops->saw("present 40x120"));
      EXPECT_FALSE(h.ops->presented.back().path);  // auto-save off: nothing written
    } else {
      EXPECT_FALSE(h.ops->saw("present 40x120"));
    }
    win().close();
  }
  EXPECT_EQ(h.ops->presented.size(), 1u);
  EXPECT_TRUE(saved_files().empty());
}

TEST_F(ScrollFixture, StartWithoutAccessibilityOpensTheSettingsAndStaysIdle) {
  desktop->trusted = false;
  open();
  click(Bar::kStart);
  EXPECT_EQ(desktop->settings_opened, 1);
  EXPECT_EQ(view().mode, ScrollBarMode::Idle);
  EXPECT_EQ(label(), manager::t("shot-scroll-need-ax"));
  EXPECT_TRUE(h.ops->calls.empty());
}

TEST_F(ScrollFixture, AManualStartScrollsByHandUntilDone) {
  open(true, false);
  ASSERT_TRUE(h.app.run_until([&] { return view().mode == ScrollBarMode::Manual; }, 30s));
  EXPECT_EQ(label(), manager::t("shot-scroll-manual-hint"));
  ASSERT_TRUE(h.app.run_until([&] { return page->captures.load() >= 1; }, 30s));  // the first frame
  // The user scrolls the page by 40 rows, twice, each seen by the session.
  for (int i = 0; i < 2; ++i) {
    {
      std::lock_guard lock(page->mutex);
      page->offset += 40;
    }
    const int seen = page->captures.load();
    ASSERT_TRUE(h.app.run_until([&] { return page->captures.load() >= seen + 2; }, 30s));
  }
  click(Bar::kDone);
  ASSERT_TRUE(saw_soon("present 40x200"));
  EXPECT_EQ(*h.ops->presented.back().pixels, screenshot::testing::page_frame(0, 0, 40, 200));
}

// Done pressed at once after a scroll, before the session's next frame:
// the page as the user left it is in the picture.
TEST_F(ScrollFixture, DoneRightAfterAScrollKeepsIt) {
  open(true, false);
  ASSERT_TRUE(h.app.run_until([&] { return view().mode == ScrollBarMode::Manual; }, 30s));
  ASSERT_TRUE(h.app.run_until([&] { return page->frames_read.load() >= 2; }, 30s));
  {
    std::lock_guard lock(page->mutex);
    page->offset += 40;
  }
  click(Bar::kDone);
  ASSERT_TRUE(saw_soon("present 40x160"));
  EXPECT_EQ(*h.ops->presented.back().pixels, screenshot::testing::page_frame(0, 0, 40, 160));
}

// The user flicks the page further than the area shows: the bar says the
// page is lost and what to do; scrolled back to where the frames overlap,
// the message goes and the page grows again. Done while lost keeps what
// was joined and says the end was left out.
TEST_F(ScrollFixture, APageFlickedPastTheAreaIsSaidLostUntilScrolledBack) {
  open(true, false);
  ASSERT_TRUE(h.app.run_until([&] { return view().mode == ScrollBarMode::Manual; }, 30s));
  ASSERT_TRUE(h.app.run_until([&] { return page->frames_read.load() >= 1; }, 30s));
  const auto scroll_to = [&](std::uint32_t offset) {
    std::lock_guard lock(page->mutex);
    page->offset = offset;
  };
  scroll_to(200);  // 120 rows shown: nothing in common with the first frame
  ASSERT_TRUE(h.app.run_until([&] { return label() == manager::t("shot-scroll-lost"); }, 30s));
  win().draw();
  win().draw();  // at the height the first draw asked for
  EXPECT_GT(win().viewport_size().height, 48);  // the message read whole over the buttons
  scroll_to(60);
  ASSERT_TRUE(h.app.run_until([&] { return label() == manager::t("shot-scroll-manual-hint"); }, 30s));
  scroll_to(280);
  ASSERT_TRUE(h.app.run_until([&] { return label() == manager::t("shot-scroll-lost"); }, 30s));
  click(Bar::kDone);
  ASSERT_TRUE(saw_soon("present 40x180"));
  EXPECT_EQ(*h.ops->presented.back().pixels, screenshot::testing::page_frame(0, 0, 40, 180));
  EXPECT_TRUE(saw_soon("toast " + manager::t("shot-scroll-lost-end")));
}

TEST_F(ScrollFixture, CancelAndEscapeCloseTheScrollerAndDropTheRunningSession) {
  for (const bool escape : {false, true}) {
    h.ops->calls.clear();
    page->captures = 0;
    page->hold_after = 0;  // the session waits in its first capture
    open();
    click(Bar::kStart);
    std::shared_ptr<std::atomic<bool>> alive = view().session_alive;
    ASSERT_TRUE(alive);
    if (escape) {
      win().draw();
      win().dispatch_key_down({"escape", "", {}, false});
    } else {
      click(Bar::kCancel);
    }
    EXPECT_FALSE(alive->load());
    ASSERT_TRUE(saw_soon("close scroller")) << escape;
    page->hold_after = std::numeric_limits<int>::max();
    h.app.run_until([] { return false; }, 150ms);  // the session ends on its own
    EXPECT_TRUE(h.ops->presented.empty()) << escape;
    EXPECT_EQ(std::count(h.ops->calls.begin(), h.ops->calls.end(), "close scroller"), 1) << escape;
    win().close();
  }
}

TEST_F(ScrollFixture, TheBarShowsThePauseAsTheSessionSetsIt) {
  page->hold_after = 0;  // the session waits in its first capture
  open();
  click(Bar::kStart);
  ASSERT_EQ(label(), manager::t("shot-scroll-running"));
  // Nothing polls: the flag's change itself wakes the bar.
  for (const bool paused : {true, false}) {
    view().ctl->set_paused(paused);
    const std::string want = manager::t(paused ? "shot-scroll-paused" : "shot-scroll-running");
    EXPECT_TRUE(h.app.run_until([&] { return label() == want; }, 30s)) << paused;
  }
  click(Bar::kCancel);
  page->hold_after = std::numeric_limits<int>::max();
  ASSERT_TRUE(saw_soon("close scroller"));
}

TEST_F(ScrollFixture, AFailedCaptureIsShownOnTheBar) {
  page->width = 0;  // the first frame comes back empty
  open();
  click(Bar::kStart);
  ASSERT_TRUE(h.app.run_until([&] { return view().mode == ScrollBarMode::Idle; }, 30s));
  EXPECT_EQ(label(), manager::t("shot-scroll-failed"));
  EXPECT_FALSE(h.ops->saw("close scroll preview"));  // the preview stays
}

// The desktop's sharing stopped under a session the user scrolls: the bar
// says so, rather than that the capture failed and Manual should be tried.
TEST_F(ScrollFixture, ASharingThatEndsMidCaptureIsSaidOnTheBar) {
  open(true, false);
  ASSERT_TRUE(h.app.run_until([&] { return page->captures.load() >= 1; }, 30s));
  page->sharing_ended = true;
  ASSERT_TRUE(h.app.run_until([&] { return view().mode == ScrollBarMode::Idle; }, 30s));
  EXPECT_EQ(label(), manager::t("shot-scroll-sharing-ended"));
  EXPECT_TRUE(h.ops->presented.empty());
}

TEST_F(ScrollFixture, APageLongerThanTheCapIsTruncatedWithAToast) {
  page->length = 40000;
  page->height = 400;
  page->rows_per_step = 300;
  open();
  click(Bar::kStart);
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->presented.size() == 1; }, 30s));
  EXPECT_EQ(h.ops->presented.back().height, screenshot::ScrollCaptureSession::kMaxCap);
  EXPECT_TRUE(saw_soon("toast " + manager::t("shot-scroll-truncated")));
}

// ---- the preview

TEST(ScrollPreviewLayout, PlacesThePreviewBesideTheArea) {
  const gui::Bounds screen{{0, 0}, {1920, 1080}};
  struct Case {
    const char* name;
    ScrollArea region;
    bool horizontal;
    shot_scrolling::PreviewLayout expected;
  };
  const std::vector<Case> cases = {
      {"room on the right", {100, 100, 400, 300}, false, {512, 100, 216, 256, 200, 240}},
      {"near the bottom: kept on the screen", {100, 950, 400, 100}, false, {512, 816, 216, 256, 200, 240}},
      {"against the right edge: inside the area", {1500, 100, 400, 300}, false, {1684, 100, 216, 256, 200, 240}},
      {"as wide as the screen: inside it", {0, 100, 1920, 300}, false, {1704, 100, 216, 256, 200, 240}},
      {"horizontal: under the area and its bar", {100, 100, 400, 300}, true, {100, 468, 216, 136, 200, 120}},
      {"horizontal near the bottom: over the area", {100, 900, 400, 100}, true, {100, 900, 216, 100, 200, 120}},
      {"horizontal narrow area: shrunk", {100, 100, 150, 40}, true, {100, 208, 166, 106, 150, 90}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shot_scrolling::preview_layout(c.region, screen, c.horizontal, shot_scrolling::preview_extent(c.horizontal)),
              c.expected)
        << c.name;
  // Right edge against a screen too small for the room test: 8 points inside it.
  EXPECT_EQ(shot_scrolling::preview_layout({0, 0, 100, 300}, {{0, 0}, {200, 900}}, false, 240).x, 8);
  // A short horizontal area near the bottom: at most 48 high, never above the top margin.
  const auto low = shot_scrolling::preview_layout({0, 0, 300, 20}, {{0, 0}, {800, 60}}, true, 120);
  EXPECT_EQ(std::make_pair(low.y, low.height), std::make_pair(8.0f, 48.0f));
}

// The preview keeps out of the area's frames and off the bar beside it,
// smaller where it must, or is not shown.
TEST(ScrollPreviewLayout, ClearOfTheCaptureTheWindowLeavesTheAreaAndTheBarFree) {
  const gui::Bounds screen{{0, 0}, {1920, 1080}};
  struct Case {
    const char* name;
    ScrollArea region;
    std::optional<std::pair<float, float>> at;  // none: no place for it
    float content_height = 240;
  };
  const std::vector<Case> cases = {
      {"room on the right: where it was", {100, 100, 400, 300}, std::pair{512.0f, 100.0f}},
      {"a short narrow area: right of the bar", {100, 100, 200, 100}, std::pair{552.0f, 200.0f}},
      {"against the right edge: left of the area", {1500, 100, 400, 300}, std::pair{1272.0f, 100.0f}},
      {"as wide as the screen: under its bar", {0, 100, 1920, 300}, std::pair{8.0f, 516.0f}},
      {"as wide as the screen, low: above it", {0, 600, 1920, 300}, std::pair{8.0f, 332.0f}},
      {"a maximised window: smaller, under its bar", {0, 0, 1920, 800}, std::pair{8.0f, 916.0f}, 120},
      {"the whole screen: nowhere", {0, 0, 1920, 1080}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = shot_scrolling::preview_place(c.region, screen, false);
    ASSERT_EQ(got.has_value(), c.at.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(std::pair(got->x, got->y), *c.at) << c.name;
    EXPECT_EQ(got->content_height, c.content_height) << c.name;
  }
}

// Wherever the area lies, at every edge and corner of a small and a large
// screen, the preview is outside it and on the screen, or not shown.
TEST(ScrollPreviewLayout, ThePreviewIsNeverInTheArea) {
  for (const gui::Size size : {gui::Size{1366, 768}, gui::Size{1920, 1080}}) {
    const gui::Bounds screen{{0, 0}, size};
    const auto w = std::int32_t(size.width), hgt = std::int32_t(size.height);
    const std::vector<ScrollArea> areas = {
        {0, 0, w, hgt},           {0, 0, w, hgt - 28},        {w - 800, 100, 800, 400}, {0, 100, 700, 400},
        {300, 0, 600, 400},       {300, hgt - 400, 600, 400}, {0, 0, 600, 400},         {w - 600, 0, 600, 400},
        {0, hgt - 400, 600, 400}, {w - 600, hgt - 400, 600, 400}, {w - 230, 200, 200, 300}, {0, 200, w, 300},
    };
    for (const ScrollArea& a : areas)
      for (const bool horizontal : {false, true}) {
        const auto got = shot_scrolling::preview_place(a, screen, horizontal);
        if (!got) continue;
        const gui::Bounds f{{got->x, got->y}, {got->width, got->height}};
        const std::string name = fmt::format("{}x{} area {},{} {}x{} {}", size.width, size.height, a.x, a.y, a.width,
                                             a.height, horizontal ? "horizontal" : "vertical");
        const bool apart = f.right() <= float(a.x) || f.left() >= float(a.x + a.width) || f.bottom() <= float(a.y) ||
                           f.top() >= float(a.y + a.height);
        EXPECT_TRUE(apart) << name;
        EXPECT_TRUE(f.left() >= 0 && f.top() >= 0 && f.right() <= size.width && f.bottom() <= size.height) << name;
      }
  }
}

TEST(ScrollPreviewLayout, TheScreenIsTheDisplayHoldingTheAreasCentre) {
  std::vector<gui::DisplayInfo> displays(2);
  displays[0].bounds = {{0, 0}, {1920, 1080}};
  displays[1].bounds = {{1920, 0}, {1280, 720}};
  EXPECT_EQ(shot_scrolling::screen_for({1800, 10, 400, 100}, displays), displays[1].bounds);
  EXPECT_EQ(shot_scrolling::screen_for({-900, 10, 100, 100}, displays), displays[0].bounds);
  EXPECT_EQ(shot_scrolling::screen_for({0, 0, 10, 10}, {}), (gui::Bounds{{0, 0}, {1440, 900}}));
}

TEST(ScrollPreviewFrame, CopiesOnlyANewWholePicture) {
  lib::testing::AppHarness h;
  h.start();
  auto slot = std::make_shared<screenshot::ScrollPreviewSlot>();
  auto opened = gui::open_window<Preview>(
      h.app, Preview::window_options({10, 20, 40, 120}, false, {}), [&](gui::Window&, gui::App& a) {
        return a.new_entity<Preview>([&](gui::Context<Preview>& cx) { return Preview(h.state, {10, 20, 40, 120}, slot, false, cx); });
      });
  ASSERT_TRUE(opened);
  gui::Window& w = *opened->window(h.app);
  const auto publish = [&](std::uint32_t width, std::uint32_t height, std::size_t bytes) {
    slot->publish(screenshot::ScrollPreview{std::vector<std::uint8_t>(bytes, 0x80), width, height, 0});
  };
  const auto view = [&] { return opened->root(h.app)->read(h.app); };
  EXPECT_EQ(testing::find_drawn(w, Preview::kImage), nullptr);
  ASSERT_TRUE(h.app.run_until([&] { return w.exposed(); }, 30s));

  // 200 × 600: drawn 200 wide, scrolled so that its newest rows show, in
  // the 200 × 240 box 8 points inside the window. The publication wakes the
  // view: nothing else would redraw it.
  publish(200, 600, 200 * 600 * 4);
  ASSERT_TRUE(h.app.run_until([&] { return view()->stamp == 1; }, 30s));
  const gui::Node* image = testing::find_drawn(w, Preview::kImage);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->bounds, (gui::Bounds{{8, 8}, {200, 240}}));
  EXPECT_EQ(std::make_pair(view()->shown.width, view()->shown.height), std::make_pair(200.0f, 600.0f));
  EXPECT_EQ(view()->rendered_stamp, 1u);
  EXPECT_EQ(view()->scroll.offset().y, 600 - 240);
  EXPECT_EQ(view()->image->image.constBits(), slot->latest()->pixels.data()) << "drawn from the published bytes";

  struct Case {
    const char* name;
    bool published;
    std::uint32_t width, height;
    std::size_t bytes;
    bool copied;
  };
  const std::vector<Case> cases = {
      {"nothing new", false, 0, 0, 0, false},
      {"buffer too short", true, 200, 700, 200 * 700 * 4 - 1, false},
      {"zero height", true, 200, 0, 0, false},
      {"new and whole", true, 200, 700, 200 * 700 * 4, true},
  };
  for (const auto& c : cases) {
    if (c.published) publish(c.width, c.height, c.bytes);
    bool copied = false;
    (void)opened->update(h.app, [&](Preview& v, gui::Window&, gui::Context<Preview>&) { copied = v.refresh_image(); });
    EXPECT_EQ(copied, c.copied) << c.name;
  }
  EXPECT_EQ(std::make_pair(view()->image_width, view()->image_height), std::make_pair(200u, 700u));
}

}  // namespace
}  // namespace pivra::shot_windows

namespace pivra::shot_windows {
namespace {

// Each picture repaints only what it changed: rows added below an unscrolled
// picture, from the first row it redid (a footer the stitcher put back below
// the new rows), the whole box once it scrolls; the window then shows the
// new picture where it was repainted.
TEST(ScrollPreviewFrame, RepaintsOnlyTheRowsANewPictureChanged) {
  lib::testing::AppHarness h;
  h.start();
  auto slot = std::make_shared<screenshot::ScrollPreviewSlot>();
  const ScrollArea area{10, 20, 40, 120};
  auto opened = gui::open_window<Preview>(h.app, Preview::window_options(area, false, {}), [&](gui::Window&, gui::App& a) {
    return a.new_entity<Preview>([&](gui::Context<Preview>& cx) { return Preview(h.state, area, slot, false, cx); });
  });
  ASSERT_TRUE(opened);
  gui::Window& w = *opened->window(h.app);
  ASSERT_TRUE(h.app.run_until([&] { return w.exposed(); }, 30s));
  // Row y of a picture is grey level `shade(y)`; rows from `redone` on are darker.
  const auto picture = [](std::uint32_t height, std::uint32_t redone) {
    std::vector<std::uint8_t> px(std::size_t(200) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
      std::fill_n(px.begin() + std::ptrdiff_t(std::size_t(y) * 800), 800, std::uint8_t(y >= redone ? 40 : 200));
    return px;
  };
  struct Case {
    const char* name;
    std::uint32_t height, redone;
    gui::Bounds repainted;  // window coordinates
  };
  const gui::Bounds whole_box{{7, 7}, {202, 242}};  // with a pixel for anti-aliasing
  const std::vector<Case> cases = {
      {"the first picture", 100, 100, whole_box},
      {"rows added below", 150, 150, {{8, 108}, {200, 50}}},
      {"its last rows redone", 180, 140, {{8, 148}, {200, 40}}},
      {"scrolled: the whole box", 300, 300, whole_box},
  };
  for (const auto& c : cases) {
    const std::uint64_t frames = w.frames_painted();
    slot->publish(screenshot::ScrollPreview{picture(c.height, c.redone), 200, c.height, 0});
    ASSERT_TRUE(h.app.run_until([&] { return w.frames_painted() > frames; }, 30s)) << c.name;
    EXPECT_EQ(w.last_repaint(), c.repainted) << c.name;
    // The newest row shows at the box's bottom or below the picture's end.
    const QImage shown = w.grab();
    const int last_row = 8 + int(std::min(c.height, 240u)) - 1;
    // The grab's pixels: the screen's scale to a point, read in the row's middle.
    const double dpr = shown.devicePixelRatio();
    EXPECT_EQ(qGray(shown.pixel(int(100 * dpr), int((last_row + 0.5) * dpr))), c.redone < c.height ? 40 : 200) << c.name;
  }
}

// The copy a picture drawn at its own size takes instead of the painter: the
// same pixels as the painter's fill and draw, and no copy when it would
// have to scale.
TEST(ScrollPreviewFrame, APictureAtItsOwnSizeIsCopiedAsThePainterDrawsIt) {
  // Rows and columns of different shades, opaque as the screen's stills are.
  const auto picture = [](int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        reinterpret_cast<std::uint32_t*>(image.scanLine(y))[x] =
            std::uint32_t(0xFFu << 24 | (x * 7 % 256) << 16 | (y % 251) << 8 | 90);
    return image;
  };
  const QRgb ground = qRgb(30, 40, 50);
  // The painter's version: the ground past the end, the picture over it.
  const auto painted = [&](const QImage& pic, QPointF end, QImage box) {
    QPainter p(&box);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(box.rect(), QColor(ground));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(-end, QSizeF(pic.size())), pic);
    return box;
  };
  struct Case {
    const char* name;
    int width, height;
    gui::Point end;
    QImage::Format box;
  };
  const std::vector<Case> copied = {
      {"shorter than the box", 200, 150, {0, 0}, QImage::Format_ARGB32_Premultiplied},
      {"taller, scrolled to its end", 200, 700, {0, 460}, QImage::Format_ARGB32_Premultiplied},
      {"wider, scrolled to its end (horizontal)", 500, 240, {300, 0}, QImage::Format_RGB32},
      {"narrower and shorter", 120, 60, {0, 0}, QImage::Format_RGB32},
  };
  for (const auto& c : copied) {
    const QImage pic = picture(c.width, c.height);
    QImage box(200, 240, c.box);
    box.fill(Qt::white);
    ASSERT_TRUE(shot_scrolling::copy_unscaled(pic, c.end, float(c.width), float(c.height), ground, box)) << c.name;
    QImage blank(200, 240, c.box);
    blank.fill(Qt::white);
    EXPECT_EQ(box, painted(pic, {c.end.x, c.end.y}, blank)) << c.name;
  }
  struct Refused {
    const char* name;
    float width, height;
    gui::Point end;
    qreal ratio;
    QImage::Format picture;
  };
  const std::vector<Refused> refused = {
      {"drawn at half its size", 100, 350, {0, 110}, 1, QImage::Format_RGB32},
      {"scrolled by half a pixel", 200, 700, {0, 459.5f}, 1, QImage::Format_RGB32},
      {"on a screen of two pixels a point", 200, 700, {0, 460}, 2, QImage::Format_RGB32},
      {"a picture with its own alpha", 200, 700, {0, 460}, 1, QImage::Format_ARGB32},
  };
  for (const auto& c : refused) {
    const QImage pic = picture(200, 700).convertToFormat(c.picture);
    QImage box(200, 240, QImage::Format_ARGB32_Premultiplied);
    box.setDevicePixelRatio(c.ratio);
    box.fill(Qt::white);
    const QImage before = box;
    EXPECT_FALSE(shot_scrolling::copy_unscaled(pic, c.end, c.width, c.height, ground, box)) << c.name;
    EXPECT_EQ(box, before) << c.name;
  }
}

}  // namespace
}  // namespace pivra::shot_windows
