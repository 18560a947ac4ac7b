// The capture bar's dropdown's lists: the recent recordings and screenshots as
// they load, their previews, and what files dropped on the bar do.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/testing/logged.h"
#include "gui/text.h"
#include "ui/bar_dropdown/shot_files.h"
#include "i18n/manager.h"
#include "ui/bar_dropdown/tests/dropdown_harness.h"

namespace pivra::bar_dropdown {
namespace {

using namespace std::chrono_literals;
using settings::SysAudioMode;
using testing::Harness;
using Kind = BarDropdownKind;

// ---- home: recent recordings

TEST(HomeRecordingsTest, LoadingThenTheFiveNewestAndARowOpensItsProjectAfterThePopupHasGone) {
  Harness h;
  const auto folder = h.read().recordings_folder();
  for (int i = 0; i < 7; ++i) {
    const auto bundle = folder / ("Take " + std::to_string(i) + ".cobrune");
    std::filesystem::create_directories(bundle);
    std::filesystem::last_write_time(bundle, std::filesystem::file_time_type::clock::now() - std::chrono::hours(i));
  }
  h.chip(Kind::Home);
  ASSERT_NE(h.popup(), nullptr);
  h.popup()->activate();
  EXPECT_NE(h.texts(ids::kHomeMenu).find("Loading…"), std::string::npos);
  ASSERT_TRUE(h.until([&] { return h.view() && h.view()->recent_recordings.has_value(); }));
  ASSERT_EQ(h.view()->recent_recordings->size(), 5u);
  const std::string newest = (folder / "Take 0.cobrune").string();
  EXPECT_EQ(h.texts(std::string(ids::kRecentRowPrefix) + newest), "Take 0|Just now");
  h.until([&] { return h.window_size() == gui::Size{280, 231}; });  // 5 x 36 + 51
  h.click(std::string(ids::kRecentRowPrefix) + newest);
  EXPECT_TRUE(h.ops->saw("open " + newest));
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

TEST(HomeRecordingsTest, NoRecordingsShowTheHintAndTheHomeRowOpensHome) {
  Harness h;
  ASSERT_NE(h.open(Kind::Home), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->recent_recordings.has_value(); }));
  EXPECT_EQ(h.texts(ids::kHomeMenu), "Nothing here yet. Record, open a project, or bring in a video.|Home");
  ASSERT_TRUE(h.until([&] { h.popup()->draw(); return h.window_size() == gui::Size{280, 101}; }));
  h.click(ids::kHomeOpenPage);
  EXPECT_TRUE(h.ops->saw("home"));
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

// ---- home: recent screenshots

struct ShotsFixture {
  Harness h;
  std::vector<std::filesystem::path> paths;

  explicit ShotsFixture(int count) {
    h.update([](state::AppState& s, auto&) { s.capture_bar_records = false; });
    for (int i = 0; i < count; ++i) {
      paths.push_back(h.shots_dir / ("shot" + std::to_string(i) + ".png"));
      testing::write_png(paths.back(), 400, 200);
    }
  }
  static screenshot::ShotEntry entry(const std::filesystem::path& p) {
    return {p, std::uint64_t(std::time(nullptr)), 1280, 720, screenshot::ShotCaptureMode::area, std::nullopt, false};
  }
  void script(std::function<std::vector<screenshot::ShotEntry>()> list) {
    dropdown_sources(h.app).shots = [list = std::move(list)](const auto&, std::uint32_t) { return list(); };
  }
};

TEST(HomeShotsTest, RowsThenThumbnailsAndTheHoveredRowsPreviewLoadsOnce) {
  ShotsFixture f(2);
  std::atomic<int> lists = 0;
  std::uint32_t retention = 0;
  dropdown_sources(f.h.app).shots = [&](const auto&, std::uint32_t days) {
    ++lists;
    retention = days;
    return std::vector{ShotsFixture::entry(f.paths[0]), ShotsFixture::entry(f.paths[1])};
  };
  f.h.update([](state::AppState& s, auto&) { s.settings.screenshot.history_retention_days = 0; });
  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots && f.h.view()->shots->back().thumbnail; }));
  EXPECT_EQ(retention, 1u);  // 0 days read as 1
  const std::string row = std::string(ids::kShotRowPrefix) + f.paths[0].string();
  EXPECT_EQ(f.h.texts(row), "Just now|Area · 1280×720");
  const auto& thumb = f.h.view()->shots->front().thumbnail;
  EXPECT_EQ(std::pair(thumb->image.width(), thumb->image.height()), std::pair(96, 48));

  // Entering a row five times while its preview loads starts one load.
  for (int i = 0; i < 5; ++i)
    f.h.update_view([&](BarDropdownView& v, auto& cx) { on_shot_hover(v, f.paths[0], true, cx); });
  EXPECT_EQ(f.h.view()->thumbnails.size(), 1u);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots->front().preview != nullptr; }));
  EXPECT_TRUE(f.h.view()->thumbnails.empty());
  EXPECT_EQ(f.h.view()->shots->front().preview->image.width(), 272);
  ASSERT_NE(f.h.node(ids::kShotHomePreview), nullptr);
  EXPECT_EQ(f.h.texts(ids::kShotHomePreview), "Area · 1280×720 · Just now");
  ASSERT_TRUE(f.h.until([&] { f.h.popup()->draw(); return f.h.window_size() == gui::Size{578, 243}; }));
  EXPECT_EQ(lists.load(), 1);
}

TEST(HomeShotsTest, AStaleListGenerationIsDroppedWithItsThumbnails) {
  ShotsFixture f(2);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int calls = 0;
  dropdown_sources(f.h.app).shots = [&](const auto&, std::uint32_t) {
    std::unique_lock lock(m);
    if (++calls == 1) {
      cv.wait(lock, [&] { return release; });  // the first load arrives late
      return std::vector{ShotsFixture::entry(f.paths[0])};
    }
    return std::vector{ShotsFixture::entry(f.paths[1])};
  };
  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  f.h.update_view([](BarDropdownView& v, auto& cx) { v.load_data(cx); });
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots && f.h.view()->shots->front().thumbnail; }));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  f.h.settle(300ms);
  ASSERT_EQ(f.h.view()->shots->size(), 1u);
  EXPECT_EQ(f.h.view()->shots->front().entry.path, f.paths[1]);
  EXPECT_EQ(f.h.view()->shots_generation, 2u);
}

TEST(HomeShotsTest, ClickingARowOpensItForAnnotationAndAMissingFileToastsAfterThePopupHasGone) {
  ShotsFixture f(1);
  const auto missing = f.h.shots_dir / "deleted.png";
  f.script([&] { return std::vector{ShotsFixture::entry(f.paths[0]), ShotsFixture::entry(missing)}; });
  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots.has_value(); }));
  f.h.click(std::string(ids::kShotRowPrefix) + f.paths[0].string());
  EXPECT_EQ(f.h.read().bar_dropdown, Kind::None);
  ASSERT_TRUE(f.h.until([&] { return f.h.ops->saw("shot file 1 " + f.paths[0].string()); }));

  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots.has_value(); }));
  f.h.click(std::string(ids::kShotRowPrefix) + missing.string());
  EXPECT_TRUE(f.h.until([&] { return f.h.ops->saw("toast Couldn’t open deleted.png: there is no such file"); }));
}

TEST(HomeShotsTest, NoScreenshotsShowTheHintAndTheHistoryRowOpensTheHistory) {
  ShotsFixture f(0);
  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots.has_value(); }));
  EXPECT_NE(f.h.texts(ids::kShotHomeMenu).find("No screenshots yet"), std::string::npos);
  f.h.click(ids::kShotOpenHistory);
  EXPECT_TRUE(f.h.ops->saw("shot history"));
  EXPECT_EQ(f.h.read().bar_dropdown, Kind::None);
}

TEST(HomeShotsTest, TheTextRowsStartRecognitionAndTranslationAfterThePopupHasGone) {
  struct Case {
    std::string_view id;
    const char* label;
    const char* call;
  };
  for (const Case c : {Case{ids::kOcrText, "Recognize text", "shot hotkey 5"},
                       Case{ids::kOcrTranslate, "Translate", "translate"}}) {
    SCOPED_TRACE(c.label);
    ShotsFixture f(0);
    ASSERT_NE(f.h.open(Kind::Home), nullptr);
    EXPECT_EQ(f.h.texts(c.id), c.label);
    f.h.click(c.id);
    EXPECT_EQ(f.h.read().bar_dropdown, Kind::None);
    EXPECT_TRUE(f.h.until([&] { return f.h.ops->saw(c.call); }));
  }
}

TEST(ShotModeLabelTest, NamesEachModeAndAnythingElseIsScrolling) {
  EXPECT_EQ(shot_mode_label(screenshot::ShotCaptureMode::display), "Full Screen");
  EXPECT_EQ(shot_mode_label(screenshot::ShotCaptureMode::window), "Window");
  EXPECT_EQ(shot_mode_label(screenshot::ShotCaptureMode::area), "Area");
  EXPECT_EQ(shot_mode_label(screenshot::ShotCaptureMode::scrolling), "Scrolling Capture");
  EXPECT_EQ(shot_mode_label(static_cast<screenshot::ShotCaptureMode>(7)), "Scrolling Capture");
}

// ---- dropped files

TEST(ImageDropTest, WhichFilesCountAsImages) {
  const std::pair<std::string_view, bool> cases[] = {
      {"/tmp/a.PNG", true},  {"/tmp/.png", false},      {"/tmp/x.jpg", true},   {"/tmp/notes.txt", false},
      {"/tmp/b.vantrel", true}, {"/tmp/c.TiFf", true},  {"/tmp/d.webp", true},  {"/tmp/e.jpeg", true},
      {"/tmp/f.gif", true},  {"/tmp/noext", false},     {"/tmp/..", false},     {"/tmp/g.png.txt", false},
      {"/tmp/h.", false},    {"/tmp/\xc3\xa9.p\xc3\xa9ng", false},
  };
  for (auto [path, want] : cases) EXPECT_EQ(is_droppable_image(path), want) << path;
}

TEST(ImageDropTest, OnlyNonImagesToastAndImagesOpenOneByOneWithCorruptOnesRefused) {
  Harness h;
  const auto notes = h.dir.path() / "notes.txt";
  testing::write_text(notes, "hello");
  auto drop_lines = [] {
    return std::ranges::count_if(pivra::testing::logged_messages(),
                                 [](const std::string& m) { return m.starts_with("capture_control_bar: drop"); });
  };
  drop_files(h.state, {notes}, h.app);
  EXPECT_TRUE(h.ops->saw("toast That isn’t an image"));
  EXPECT_EQ(drop_lines(), 0);
  const auto a = h.dir.path() / "a.PNG", b = h.dir.path() / "b.txt", c = h.dir.path() / "c.png",
             x = h.dir.path() / "x.jpg", t = h.dir.path() / "t.qorm";
  testing::write_png(a, 10, 10);
  testing::write_text(b, "b");
  testing::write_png(c, 10, 10);
  testing::write_text(x, "not a jpeg");
  testing::write_text(t, "PK\x03\x04 cut short");  // a package cut off in its first entry
  h.ops->calls.clear();
  const auto started = std::chrono::steady_clock::now();
  drop_files(h.state, {a, b, x, t, c}, h.app);
  ASSERT_TRUE(h.until([&] { return h.ops->calls.size() == 4; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 270ms);  // three 90 ms pauses
  // What could not be opened is named, with why, in the toast and the log.
  ASSERT_EQ(h.ops->calls.size(), 4u);
  EXPECT_EQ(h.ops->calls[0], "shot file 1 " + a.string());
  EXPECT_TRUE(h.ops->calls[1].starts_with("toast Couldn’t open x.jpg: ")) << h.ops->calls[1];
  EXPECT_GT(h.ops->calls[1].size(), std::string("toast Couldn’t open x.jpg: ").size());
  EXPECT_EQ(h.ops->calls[2], "toast Couldn’t open t.qorm: Not a zip archive");
  EXPECT_EQ(h.ops->calls[3], "shot file 1 " + c.string());
  EXPECT_TRUE(pivra::testing::was_logged("capture_control_bar: drop 4 image(s) → annotate"));
  EXPECT_TRUE(pivra::testing::was_logged("shot open " + t.string() + ": Not a zip archive"));
}

TEST(ImageDropTest, FilesDroppedOnTheCaptureBarInScreenshotModeReachTheDrop) {
  Harness h;
  const auto png = h.dir.path() / "a.png", notes = h.dir.path() / "notes.txt";
  testing::write_png(png, 10, 10);
  testing::write_text(notes, "n");
  gui::Window* w = h.open_capture_bar();
  ASSERT_NE(w, nullptr);
  // Recording mode takes no files.
  EXPECT_FALSE(w->dispatch_file_drop({20, 20}, {{png}}));
  h.update([](state::AppState& s, auto& cx) {
    s.capture_bar_records = false;
    cx.notify();
  });
  h.settle();
  EXPECT_TRUE(w->dispatch_file_drop({20, 20}, {{notes}}));
  EXPECT_TRUE(h.ops->saw("toast That isn’t an image"));
  EXPECT_TRUE(w->dispatch_file_drop({20, 20}, {{png}}));
  EXPECT_TRUE(h.until([&] { return h.ops->saw("shot file 1 " + png.string()); }));
}

TEST(ShotFilesTest, ThumbnailsFitTheirBoxAndStillsKeepTheirRectangle) {
  pivra::testing::TempDir dir;
  const auto wide = dir.path() / "wide.png", tall = dir.path() / "tall.png", tiny = dir.path() / "tiny.png";
  testing::write_png(wide, 400, 200);
  testing::write_png(tall, 100, 400);
  testing::write_png(tiny, 96, 60);
  struct Case {
    std::filesystem::path path;
    int w, h;
  } const cases[] = {{wide, 96, 48}, {tall, 15, 60}, {tiny, 96, 60}};
  for (const auto& c : cases) {
    auto t = load_thumbnail(c.path, 96, 60);
    ASSERT_TRUE(t) << c.path;
    EXPECT_EQ(std::pair(t->image.width(), t->image.height()), std::pair(c.w, c.h)) << c.path;
  }
  EXPECT_EQ(load_thumbnail(dir.path() / "none.png", 96, 60), nullptr);

  auto whole = load_shot_image(wide, screenshot::ShotCaptureMode::window, std::nullopt, true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->source, (capture::CaptureRect{0, 0, 400, 200}));
  EXPECT_EQ(whole->image.pixels.size(), 400u * 200 * 4);
  // Red in BGRA.
  EXPECT_EQ(whole->image.pixels[0], 0);
  EXPECT_EQ(whole->image.pixels[2], 255);
  EXPECT_TRUE(whole->baked);
  auto part = load_shot_image(wide, screenshot::ShotCaptureMode::area, capture::CaptureRect{10, 20, 30, 40}, false);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->source, (capture::CaptureRect{10, 20, 30, 40}));
}

}  // namespace
}  // namespace pivra::bar_dropdown
