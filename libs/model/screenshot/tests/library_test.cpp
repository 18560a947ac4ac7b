// The screenshot history on a real folder.
#include "model/screenshot/library.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "model/screenshot/naming.h"

namespace pivra::screenshot {
namespace {

namespace fs = std::filesystem;
using pivra::testing::read_text;
using pivra::testing::TempDir;
using pivra::testing::write_text;

class HistoryTest : public ::testing::Test {
 protected:
  fs::path shot(const std::string& name, const fs::path& in = {}) {
    const auto p = (in.empty() ? dir.path() : in) / name;
    write_text(p, "png");
    return p;
  }
  ShotEntry entry(const fs::path& p, std::uint64_t age_s = 0) {
    return {p, unix_now() - age_s, 10, 20, ShotCaptureMode::area, CaptureRect{1, 2, 3, 4}, false};
  }
  ScreenshotLibrary with(std::vector<ShotEntry> entries, std::uint32_t days = 30) {
    ScreenshotLibrary lib = ScreenshotLibrary::read(dir.path(), days);
    lib.entries = std::move(entries);
    EXPECT_TRUE(lib.write());
    return lib;
  }
  std::vector<fs::path> paths(const std::vector<ShotEntry>& entries) {
    std::vector<fs::path> out;
    for (const auto& e : entries) out.push_back(e.path);
    return out;
  }
  fs::path history() const { return dir.path() / ".pivra-shots.json"; }
  TempDir dir;
};

TEST_F(HistoryTest, RecordingCreatesThePrettyFile) {
  auto lib = ScreenshotLibrary::open(dir.path(), 30);
  EXPECT_TRUE(lib.entries.empty());
  EXPECT_FALSE(lib.problem());
  EXPECT_FALSE(fs::exists(history()));
  const auto a = shot("a.png");
  lib.record({a, 1700000000, 10, 20, ShotCaptureMode::window, std::nullopt, false});
  lib.retention_days = 100000;  // keeps the first, recorded long ago
  lib.record({a, 1700000001, 1, 2, ShotCaptureMode::area, CaptureRect{1.5, 2, 3, 4}, true});
  EXPECT_EQ(read_text(history()),
            "[\n"
            "  {\n"
            "    \"path\": \"" + a.string() + "\",\n"
            "    \"created_unix\": 1700000001,\n"
            "    \"width\": 1,\n"
            "    \"height\": 2,\n"
            "    \"mode\": \"area\",\n"
            "    \"capture_rect\": {\n"
            "      \"x\": 1.5,\n"
            "      \"y\": 2.0,\n"
            "      \"width\": 3.0,\n"
            "      \"height\": 4.0\n"
            "    },\n"
            "    \"baked\": true\n"
            "  },\n"
            "  {\n"
            "    \"path\": \"" + a.string() + "\",\n"
            "    \"created_unix\": 1700000000,\n"
            "    \"width\": 10,\n"
            "    \"height\": 20,\n"
            "    \"mode\": \"window\",\n"
            "    \"capture_rect\": null,\n"
            "    \"baked\": false\n"
            "  }\n"
            "]");
  EXPECT_EQ(ScreenshotLibrary::read(dir.path(), 100000).entries, lib.entries);
}

TEST_F(HistoryTest, ABrokenFileIsKeptAsideNotOverwritten) {
  const std::string broken = R"([{"path":"/x.png","width":1,"height":1}])";  // no created_unix
  write_text(history(), broken);
  auto lib = ScreenshotLibrary::read(dir.path(), 30);
  EXPECT_TRUE(lib.entries.empty());
  ASSERT_TRUE(lib.problem());
  EXPECT_NE(lib.problem()->find("missing field `created_unix`"), std::string::npos) << *lib.problem();
  EXPECT_EQ(read_text(dir.path() / ".pivra-shots.json.bad"), broken);
  lib.record(entry(shot("a.png")));
  EXPECT_EQ(ScreenshotLibrary::read(dir.path(), 30).entries.size(), 1u);
  // A second broken file does not replace the first one kept.
  write_text(history(), "not json");
  (void)ScreenshotLibrary::read(dir.path(), 30);
  EXPECT_EQ(read_text(dir.path() / ".pivra-shots.json.bad"), broken);
  EXPECT_EQ(read_text(dir.path() / ".pivra-shots.json-2.bad"), "not json");
}

TEST_F(HistoryTest, AHistoryThatCannotBeReadIsNeverWritten) {
  fs::create_directory(history());  // there, but no file to read
  auto lib = ScreenshotLibrary::read(dir.path(), 30);
  EXPECT_TRUE(lib.problem());
  lib.record(entry(shot("a.png")));
  EXPECT_FALSE(lib.write());
  EXPECT_TRUE(fs::is_directory(history()));
}

TEST_F(HistoryTest, AbsentKeysReadAsADisplayShot) {
  write_text(history(), R"([{"path":"/x.png","created_unix":5,"width":1,"height":2,"extra":{}}])");
  auto lib = ScreenshotLibrary::read(dir.path(), 30);
  ASSERT_EQ(lib.entries.size(), 1u);
  EXPECT_EQ(lib.entries[0], (ShotEntry{"/x.png", 5, 1, 2, ShotCaptureMode::display, std::nullopt, false}));
}

TEST_F(HistoryTest, PruneDropsExpiredAndMissingShots) {
  const auto gone = dir.path() / "gone.png";
  const auto old = shot("old.png"), edge = shot("edge.png"), fresh = shot("fresh.png");
  // A few seconds either side of the day: the clock moves on while the test
  // runs, so an entry aged exactly one day may already have expired.
  auto lib = with({entry(fresh), entry(gone), entry(edge, 86400 - 10), entry(old, 86400 + 10)}, 1);
  lib.prune();
  EXPECT_EQ(paths(lib.entries), (std::vector<fs::path>{fresh, edge}));
  EXPECT_EQ(paths(ScreenshotLibrary::read(dir.path(), 1).entries), paths(lib.entries));
  EXPECT_TRUE(fs::exists(old));  // expiry forgets a shot, it does not delete it
}

TEST_F(HistoryTest, UpdateFindsThePathAsAPath) {
  const auto a = shot("a.png");
  auto lib = with({entry(a)});
  lib.update_entry(dir.path().string() + "//a.png", 30, 40, true);
  const auto back = ScreenshotLibrary::read(dir.path(), 30).entries;
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].width, 30u);
  EXPECT_EQ(back[0].height, 40u);
  EXPECT_TRUE(back[0].baked);
  EXPECT_EQ(back[0].capture_rect, std::nullopt);
  EXPECT_EQ(back[0].mode, ShotCaptureMode::area);
}

TEST_F(HistoryTest, DeletingRemovesOnlyTheHistorysOwnShots) {
  TempDir elsewhere;
  const auto a = shot("a.png"), b = shot("b.png"), unlisted = shot("unlisted.png");
  const auto outside = shot("outside.png", elsewhere.path());
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "link");
  const auto through_link = dir.path() / "link" / "outside.png";
  auto lib = with({entry(a), entry(b), entry(outside), entry(through_link)});

  const fs::path twice[] = {a, dir.path().string() + "//a.png/", unlisted};
  EXPECT_EQ(lib.delete_many(twice), 1u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(unlisted));  // no entry names it

  const fs::path out[] = {outside, through_link};
  EXPECT_EQ(lib.delete_many(out), 2u);
  EXPECT_TRUE(fs::exists(outside));  // dropped from the history, never deleted
  EXPECT_EQ(paths(ScreenshotLibrary::read(dir.path(), 30).entries), (std::vector<fs::path>{b}));
  EXPECT_EQ(lib.delete_many({}), 0u);
}

TEST_F(HistoryTest, ClearDeletesInsideTheFolderOnly) {
  TempDir elsewhere;
  const auto a = shot("a.png");
  const auto outside = shot("outside.png", elsewhere.path());
  fs::create_directory(dir.path() / "sub");
  const auto nested = shot("n.png", dir.path() / "sub");
  auto lib = with({entry(a), entry(outside), entry(nested), entry(history())});
  lib.clear();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(nested));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(read_text(history()), "[]");

  const auto before = fs::last_write_time(history());
  write_text(dir.path() / "marker", "");
  lib.clear();  // empty: the file is left as it is
  EXPECT_EQ(fs::last_write_time(history()), before);
}

TEST_F(HistoryTest, HeadAndLatestSkipMissingFiles) {
  std::vector<ShotEntry> five;
  for (int i = 0; i < 5; ++i) five.push_back(entry(dir.path() / ("s" + std::to_string(i) + ".png")));
  for (int i = 1; i < 5; ++i) write_text(five[i].path, "png");
  auto lib = with(five);
  EXPECT_EQ(paths(lib.list_head_existing(3)),
            (std::vector<fs::path>{five[1].path, five[2].path, five[3].path}));
  EXPECT_TRUE(lib.list_head_existing(0).empty());
  EXPECT_EQ(lib.entries.size(), 5u);  // unchanged
  EXPECT_EQ(lib.restore_latest()->path, five[1].path);
  EXPECT_EQ(lib.entries.size(), 4u);  // restore prunes
  EXPECT_EQ(ScreenshotLibrary::read(dir.path(), 30).entries.size(), 4u);
}

}  // namespace
}  // namespace pivra::screenshot
