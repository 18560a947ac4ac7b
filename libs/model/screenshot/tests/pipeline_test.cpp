// The capture pipeline over a fake still capture and a fake desktop staging.
#include "model/screenshot/pipeline.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/ended_process.h"
#include "base/testing/temp_dir.h"
#include "base/unique_fd.h"
#include "model/screenshot/library.h"
#include "model/screenshot/naming.h"
#include "model/screenshot/tests/png_size.h"

namespace pivra::screenshot {
namespace {

namespace fs = std::filesystem;
using pivra::testing::TempDir;
using testing::png_size;

// Records what the pipeline asked for, in order.
struct Calls {
  std::vector<std::string> log;
};

class FakeCapturer final : public capture::StillCapturer {
 public:
  explicit FakeCapturer(Calls& calls) : calls_(calls) {}
  capture::CaptureResult<StillImage> capture_still(const CaptureTarget&,
                                                   const capture::StillOptions& options) override {
    calls_.log.push_back("capture");
    last_options = options;
    if (fail) return std::unexpected(capture::CaptureError::target_unavailable("no such window"));
    // A HiDPI still: 2 pixels per point.
    StillImage still{std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0x80),
                     {100, 50, width / 2.0, height / 2.0}, width, height};
    return still;
  }
  std::optional<capture::PointerLocation> pointer_location() override {
    calls_.log.push_back("pointer");
    return capture::PointerLocation{12, 34};
  }
  std::uint32_t width = 2880, height = 1800;
  bool fail = false;
  capture::StillOptions last_options;

 private:
  Calls& calls_;
};

class FakeStaging final : public DesktopStaging {
 public:
  explicit FakeStaging(Calls& calls) : calls_(calls) {}
  bool apply_for_screenshot(const settings::StageOptions& options) override {
    calls_.log.push_back("apply");
    last_options = options;
    owned = applies;
    return applies;
  }
  void restore_if_shot_owned() override {
    calls_.log.push_back(owned ? "restore" : "restore-nothing");
    owned = false;
  }
  bool applies = false;
  bool owned = false;
  settings::StageOptions last_options;

 private:
  Calls& calls_;
};

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() {
    settings.screenshot.save_dir = (dir.path() / "shots").string();
  }
  fs::path folder() const { return dir.path() / "shots"; }
  std::vector<ShotEntry> history() const { return ScreenshotLibrary::read(folder(), 30).entries; }

  TempDir dir;
  Calls calls;
  FakeCapturer capturer{calls};
  FakeStaging staging{calls};
  ScreenshotPipeline pipeline{capturer, staging, std::chrono::milliseconds(1)};
  settings::Settings settings;
};

TEST_F(PipelineTest, AnAreaShotIsSavedAndEnteredInTheHistory) {
  auto shot = pipeline.capture(capture::AreaSource{100, 50, 1440, 900}, settings);
  ASSERT_TRUE(shot) << shot.error().message();
  ASSERT_TRUE(shot->saved_path);
  EXPECT_EQ(shot->saved_path->parent_path(), folder());
  EXPECT_EQ(png_size(*shot->saved_path), std::make_pair(2880u, 1800u));
  EXPECT_EQ(shot->cursor, std::nullopt);  // include_cursor is off
  const auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, *shot->saved_path);
  EXPECT_EQ(entries[0].mode, ShotCaptureMode::area);
  EXPECT_EQ(entries[0].capture_rect, (CaptureRect{100, 50, 1440, 900}));
  EXPECT_EQ(entries[0].width, 2880u);
  // No clean desktop: empty options, nothing applied, nothing to restore.
  EXPECT_EQ(staging.last_options, settings::StageOptions{});
  EXPECT_EQ(calls.log, (std::vector<std::string>{"apply", "capture", "restore-nothing"}));
  EXPECT_TRUE(capturer.last_options.exclude_own_windows);
  EXPECT_TRUE(capturer.last_options.include_menu_bar);
}

TEST_F(PipelineTest, OnePixelPerPointIsWhatIsSavedAndKept) {
  settings.screenshot.retina_1x = true;
  settings.screenshot.include_cursor = true;
  auto shot = pipeline.capture(capture::WindowSource{7}, settings);
  ASSERT_TRUE(shot) << shot.error().message();
  EXPECT_EQ(shot->still.width, 1440u);
  EXPECT_EQ(shot->still.height, 900u);
  EXPECT_EQ(shot->still.pixels.size(), 1440u * 900 * 4);
  EXPECT_EQ(shot->still.rect.width, 1440);  // points stay points
  EXPECT_EQ(png_size(*shot->saved_path), std::make_pair(1440u, 900u));
  EXPECT_EQ(history().at(0).width, 1440u);
  EXPECT_EQ(history().at(0).mode, ShotCaptureMode::window);
  EXPECT_EQ(shot->cursor, (capture::PointerLocation{12, 34}));

  // Kept as captured for the windows that show it: the file and its entry
  // are at one pixel per point all the same, written once.
  auto kept = pipeline.capture(capture::WindowSource{7}, settings, true);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->still.width, 2880u);
  EXPECT_EQ(kept->still.pixels.size(), 2880u * 1800 * 4);
  EXPECT_EQ(png_size(*kept->saved_path), std::make_pair(1440u, 900u));
  ASSERT_EQ(history().size(), 2u);
  for (const ShotEntry& e : history()) EXPECT_EQ(std::make_pair(e.width, e.height), std::make_pair(1440u, 900u));

  // Without a usable rectangle save_to writes the pixels as they are.
  const std::vector<std::uint8_t> px(8 * 4 * 4, 0xff);
  auto full = ScreenshotPipeline::save_to(px, 8, 4, ShotCaptureMode::display,
                                          CaptureRect{0, 0, 0, 2}, settings, dir.path() / "f.png");
  ASSERT_TRUE(full);
  EXPECT_EQ(png_size(*full), std::make_pair(8u, 4u));
}

TEST_F(PipelineTest, AStagedDesktopIsRestoredWhateverHappens) {
  settings.screenshot.clean_desktop = true;
  settings.recording.hide_desktop_icons = true;
  staging.applies = true;
  ASSERT_TRUE(pipeline.capture(capture::DisplaySource{0}, settings));
  EXPECT_EQ(staging.last_options, settings.recording.stage_options());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"apply", "capture", "restore"}));

  calls.log.clear();
  capturer.fail = true;
  auto failed = pipeline.capture(capture::DisplaySource{0}, settings);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ScreenshotError::Kind::Capture);
  EXPECT_EQ(failed.error().message(), "capture failed: capture target unavailable: no such window");
  EXPECT_EQ(calls.log, (std::vector<std::string>{"apply", "capture", "restore"}));
}

// A folder that cannot be made or written costs the file only: the shot is
// whole, and says why it has no file.
TEST_F(PipelineTest, AFailedAutoSaveKeepsTheShotAndItsReason) {
  pivra::testing::write_text(dir.path() / "file", "");
  settings.screenshot.save_dir = (dir.path() / "file" / "shots").string();
  auto shot = pipeline.capture(capture::AreaSource{0, 0, 10, 10}, settings);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->saved_path, std::nullopt);
  ASSERT_TRUE(shot->save_error);
  EXPECT_EQ(shot->save_error->kind(), ScreenshotError::Kind::Io);
  EXPECT_TRUE(shot->save_error->io_error());
  EXPECT_EQ(shot->still.width, 2880u);
  EXPECT_EQ(shot->still.pixels.size(), std::size_t(2880) * 1800 * 4);
  EXPECT_EQ(calls.log.back(), "restore-nothing");

  settings.screenshot.auto_save_to_file = false;
  auto kept = pipeline.capture(capture::AreaSource{0, 0, 10, 10}, settings);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->saved_path, std::nullopt);
  EXPECT_FALSE(kept->save_error);
}

TEST_F(PipelineTest, SavedFilesAreAlwaysPng) {
  const std::vector<std::uint8_t> px(4 * 4 * 4, 0x40);
  const std::pair<const char*, const char*> names[] = {{"report.jpg", "report.png"},
                                                       {"report.PNG", "report.PNG"},
                                                       {"out/deeper/x", "out/deeper/x.png"}};
  for (const auto& [asked, written] : names) {
    auto saved = ScreenshotPipeline::save_to(px, 4, 4, ShotCaptureMode::area, std::nullopt,
                                             settings, dir.path() / asked);
    ASSERT_TRUE(saved) << asked;
    EXPECT_EQ(*saved, dir.path() / written);
    EXPECT_EQ(png_size(*saved), std::make_pair(4u, 4u));
  }
  // Saved elsewhere, recorded in the screenshot folder's history.
  EXPECT_EQ(history().size(), 3u);
  EXPECT_EQ(history().front().path, dir.path() / "out/deeper/x.png");
}

TEST_F(PipelineTest, ShotsSavedAtOnceGetTheirOwnNames) {
  const std::vector<std::uint8_t> px(2 * 2 * 4, 0x10);
  std::vector<fs::path> saved;
  for (int i = 0; i < 3; ++i)
    saved.push_back(*ScreenshotPipeline::save(px, 2, 2, ShotCaptureMode::display, std::nullopt, settings));
  EXPECT_NE(saved[0], saved[1]);
  EXPECT_NE(saved[1], saved[2]);
  const auto first = saved[0].stem().string();
  if (saved[1].stem().string().starts_with(first)) {  // the same second
    EXPECT_EQ(saved[1].stem().string(), first + "-2");
  }
  EXPECT_EQ(history().size(), 3u);
}

// Whoever opens a new shot as soon as its name appears (a folder watcher, a
// viewer, a script) reads the whole picture, never an empty or half-written file.
TEST_F(PipelineTest, ANewShotsNameOnlyEverHoldsTheWholePicture) {
  fs::create_directories(folder());
  const base::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(watch.get(), 0);
  ASSERT_GE(::inotify_add_watch(watch.get(), folder().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  std::atomic<bool> saved{false};
  std::vector<std::pair<std::string, bool>> seen;  // a .png name as it appeared, and whether it was whole
  std::thread watcher([&] {
    alignas(inotify_event) char buffer[4096];
    for (bool last = false; !last;) {
      last = saved.load();  // one more round once the save returned
      pollfd p{watch.get(), POLLIN, 0};
      ::poll(&p, 1, 20);
      for (ssize_t n; (n = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
          at += ssize_t(sizeof(inotify_event) + e->len);
          const std::string name = e->len ? e->name : "";
          if (!name.ends_with(".png")) continue;
          std::ifstream in(folder() / name, std::ios::binary);
          const std::string bytes((std::istreambuf_iterator<char>(in)), {});
          seen.emplace_back(name, bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.ends_with("IEND\xae\x42\x60\x82"));
        }
      }
    }
  });
  // Noise, so that encoding takes a while.
  std::vector<std::uint8_t> px(std::size_t(1600) * 1200 * 4);
  std::uint32_t x = 12345;
  for (auto& b : px) b = std::uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  const auto shot = ScreenshotPipeline::save(px, 1600, 1200, ShotCaptureMode::display, std::nullopt, settings);
  saved = true;
  watcher.join();
  ASSERT_TRUE(shot) << shot.error().message();
  ASSERT_FALSE(seen.empty());
  for (const auto& [name, whole] : seen) EXPECT_TRUE(whole) << name << " appeared before it was whole";
  EXPECT_EQ(seen.back().first, shot->filename().string());
  EXPECT_EQ(png_size(*shot), std::make_pair(1600u, 1200u));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".pivra-shots.json", shot->filename().string()})) << "nothing left beside it";
}

// A save crashed or killed between writing a shot and naming it leaves its
// hidden part file; the next save into the folder removes such a file once
// its writing process has ended, or it is a few minutes old (or dated as
// far ahead), and nothing else: not a fresh one a running process may be
// writing, not the like-named files of others, not a link or folder under
// such a name.
TEST_F(PipelineTest, TheNextSaveRemovesOnlyThePartFilesOfCrashedSaves) {
  enum class Kind { file, folder, link };
  const pid_t live = ::getppid(), ended = pivra::testing::ended_process_id();
  const auto part = [](pid_t pid, int n) { return fmt::format(".cobrune-shot-{}-{}.png.part", pid, n); };
  const struct {
    std::string name;
    Kind kind;
    std::chrono::minutes age;
    bool removed;
  } cases[] = {
      {".cobrune-shot-4242-7.png.part", Kind::file, std::chrono::hours(3), true},
      {".cobrune-shot-1-1.png.part", Kind::file, std::chrono::minutes(11), true},
      {part(live, 1), Kind::file, std::chrono::minutes(0), false},  // being written
      {part(live, 2), Kind::file, std::chrono::minutes(5), false},
      // Its writer was killed a moment ago.
      {part(ended, 3), Kind::file, std::chrono::minutes(0), true},
      // Dated ahead of the clock (a clock set back since): as stale, as far ahead.
      {".cobrune-shot-4250-8.png.part", Kind::file, -std::chrono::hours(3), true},
      {".cobrune-shot-4251-9.png.part", Kind::file, -std::chrono::minutes(11), true},
      {part(live, 4), Kind::file, -std::chrono::minutes(2), false},
      {".cobrune-shot-4245-3.png.part", Kind::folder, std::chrono::hours(3), false},
      {".cobrune-shot-4246-4.png.part", Kind::link, std::chrono::hours(3), false},
      {part(ended, 5), Kind::link, std::chrono::minutes(0), false},
      {"cobrune-shot-4247-5.png.part", Kind::file, std::chrono::hours(3), false},
      {".cobrune-shot-4248-6.png", Kind::file, std::chrono::hours(3), false},
      {".cobrune-shot-4249-7.png.part.keep", Kind::file, std::chrono::hours(3), false},
      {".cobrune-shot-x-7.png.part", Kind::file, std::chrono::hours(3), false},
      {".cobrune-shot-.png.part", Kind::file, std::chrono::hours(3), false},
      {"holiday.png.part", Kind::file, std::chrono::hours(3), false},
      {"Screenshot old.png", Kind::file, std::chrono::hours(3), false},
  };
  fs::create_directories(folder());
  const fs::path elsewhere = dir.path() / "elsewhere.png";
  pivra::testing::write_text(elsewhere, "theirs");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(elsewhere, now - std::chrono::hours(3));
  for (const auto& c : cases) {
    const fs::path p = folder() / c.name;
    if (c.kind == Kind::folder) fs::create_directory(p);
    if (c.kind == Kind::file) pivra::testing::write_text(p, "part");
    if (c.kind == Kind::link) fs::create_symlink(elsewhere, p);
    else fs::last_write_time(p, now - c.age);
  }
  const std::vector<std::uint8_t> px(2 * 2 * 4, 0x10);
  const auto shot = ScreenshotPipeline::save(px, 2, 2, ShotCaptureMode::display, std::nullopt, settings);
  ASSERT_TRUE(shot) << shot.error().message();
  for (const auto& c : cases)
    EXPECT_EQ(!fs::exists(fs::symlink_status(folder() / c.name)), c.removed) << c.name;
  EXPECT_EQ(pivra::testing::read_text(elsewhere), "theirs");
  EXPECT_EQ(png_size(*shot), std::make_pair(2u, 2u));
  EXPECT_EQ(history().size(), 1u);
}

TEST_F(PipelineTest, RetentionZeroKeepsOneDay) {
  settings.screenshot.history_retention_days = 0;
  fs::create_directories(folder());
  const auto old = folder() / "old.png";
  pivra::testing::write_text(old, "png");
  auto lib = ScreenshotLibrary::read(folder(), 30);
  lib.entries = {{.path = old, .created_unix = unix_now() - 2 * 86400, .width = 1, .height = 1},
                 {.path = old, .created_unix = unix_now() - 3600, .width = 1, .height = 1}};
  ASSERT_TRUE(lib.write());
  ASSERT_TRUE(ScreenshotPipeline::record_saved(old, 1, 1, ShotCaptureMode::area, std::nullopt, settings));
  EXPECT_EQ(history().size(), 2u);  // the new one and the hour-old one
}

}  // namespace
}  // namespace pivra::screenshot
