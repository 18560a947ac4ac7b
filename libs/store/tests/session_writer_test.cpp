// Opening and closing a recording folder.

#include <gtest/gtest.h>

#include <limits>

#include "store/session_writer.h"
#include "base/testing/temp_dir.h"

namespace pivra::store {
namespace {

using testing::read_text;
using testing::TempDir;

std::int64_t committed_events(const std::filesystem::path& dir) {
  auto db = sqlite::Db::open((dir / "events.sqlite").string(), SQLITE_OPEN_READONLY);
  EXPECT_TRUE(db);
  std::int64_t n = -1;
  sqlite::for_each_row(*db, "SELECT COUNT(*) FROM events", [&](sqlite::Stmt& s) { n = s.int64(0); });
  return n;
}

TEST(SessionWriter, BatchesRowsAndWritesTheManifest) {
  TempDir root;
  auto dir = root.path() / "Cobrune-2026-12-18.cobrune";
  auto w = SessionWriter::create(dir, 1024);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(std::filesystem::status(dir).permissions(), std::filesystem::perms::owner_all);
  for (std::uint64_t t = 0; t < 15; ++t) ASSERT_TRUE(w->events().append(CaptureEvent::cursor_move(t, 1, 2)));
  EXPECT_EQ(committed_events(dir), 0);
  ASSERT_TRUE(w->events().append(CaptureEvent::click(15, 1, 2, MouseButton::left)));
  EXPECT_EQ(committed_events(dir), 16);
  ASSERT_TRUE(w->events().append(CaptureEvent::key_press(16, "a")));
  EXPECT_FALSE(std::filesystem::exists(dir / "session.json"));

  SessionManifest m;
  m.canvas = {1920, 1080};
  m.capture_rect = {0, 0, 1920, 1080};
  m.tracks = {{TrackKind::screen, "screen.mov"}, {TrackKind::system_audio, "audio_sys.wav"}};
  m.pauses = {{0, 250}};
  ASSERT_TRUE(SessionWriter::finish(std::move(*w), m));

  EXPECT_EQ(read_text(dir / "session.json"), R"({
  "format_version": 4,
  "canvas": {
    "width": 1920,
    "height": 1080
  },
  "capture_rect": {
    "x": 0.0,
    "y": 0.0,
    "width": 1920.0,
    "height": 1080.0
  },
  "tracks": [
    {
      "kind": "screen",
      "file": "screen.mov"
    },
    {
      "kind": "system_audio",
      "file": "audio_sys.wav"
    }
  ],
  "pauses": [
    [
      0,
      250
    ]
  ]
})");
  EXPECT_FALSE(std::filesystem::exists(dir / ".session.json.tmp"));
  // Checkpointed and closed: the log is empty and a read-only reader sees every row.
  auto wal = dir / "events.sqlite-wal";
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
  EXPECT_EQ(events_db::max_t_ms(dir), 16u);
  EXPECT_EQ(events_db::load_interactions(dir).size(), 2u);
}

TEST(SessionWriter, TooLittleSpaceCreatesNothing) {
  TempDir root;
  auto dir = root.path() / "a" / "b";
  auto w = SessionWriter::create(dir, std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, SessionError::Kind::InsufficientDisk);
  EXPECT_EQ(w.error().first, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(w.error().message().starts_with("not enough disk space: need 18446744073.7 GB, "));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "a"));
}

TEST(SessionWriter, FinishKeepsTheOldManifestWhenItCannotWrite) {
  TempDir root;
  auto w = SessionWriter::create(root.path(), 0);
  ASSERT_TRUE(w);
  testing::write_text(root.path() / "session.json", "old");
  std::filesystem::create_directory(root.path() / ".session.json.tmp");  // blocks the temporary file
  auto done = SessionWriter::finish(std::move(*w), SessionManifest{});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, SessionError::Kind::Io);
  EXPECT_EQ(read_text(root.path() / "session.json"), "old");
}

TEST(SessionError, DisplayTexts) {
  EXPECT_EQ(SessionError::insufficient_disk(1'028'000'000, 471'859'200).message(),
            "not enough disk space: need 1.0 GB, 471.9 MB available");
  EXPECT_EQ(SessionError::database("disk I/O error").message(), "event database error: disk I/O error");
  EXPECT_EQ(SessionError::serialize("x").message(), "serialization failed: x");
  EXPECT_EQ(SessionError::io("y").message(), "I/O error: y");
}

}  // namespace
}  // namespace pivra::store
