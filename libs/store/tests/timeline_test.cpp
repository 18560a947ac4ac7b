// The read side: timeline index and its duration, the cheap duration query,
// track file resolution and read-only opening of awkward paths; what stands
// in place of the database file is refused without waiting.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "store/events_db.h"
#include "store/parallel_scan.h"
#include "store/session_writer.h"
#include "base/testing/temp_dir.h"
#include "store/timeline.h"

namespace pivra::store {
namespace {

using testing::TempDir;
using testing::write_text;

struct Video {
  TrackKind track;
  std::uint64_t idx, t_ns;
};
struct Audio {
  TrackKind track;
  std::uint64_t t_ns;
  std::uint32_t samples, rate;
};

// Writes a finished (checkpointed) events database.
void make_db(const std::filesystem::path& dir, const std::vector<Video>& video,
             const std::vector<Audio>& audio, std::optional<std::uint32_t> screen_fps) {
  auto w = SessionWriter::create(dir, 0);
  ASSERT_TRUE(w) << w.error().message();
  for (const Video& v : video) ASSERT_TRUE(w->events().append_video_sample(v.track, v.idx, v.t_ns));
  for (const Audio& a : audio)
    ASSERT_TRUE(w->events().append_audio_sample(a.track, a.t_ns, a.samples, a.rate, 2));
  if (screen_fps) {
    ASSERT_TRUE(w->events().set_track_meta("screen", screen_fps, std::nullopt, std::nullopt));
  }
  ASSERT_TRUE(SessionWriter::finish(std::move(*w), SessionManifest{}));
}

struct DurationCase {
  std::string name;
  std::vector<Video> video;
  std::vector<Audio> audio;
  std::optional<std::uint32_t> screen_fps;
  std::uint64_t duration_ns;
};

class Duration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(Duration, IndexAndPeekAgree) {
  const DurationCase& c = GetParam();
  TempDir dir;
  make_db(dir.path(), c.video, c.audio, c.screen_fps);
  auto index = TimelineIndex::load(dir.path());
  EXPECT_EQ(index.duration_ns(), c.duration_ns);
  EXPECT_EQ(index.screen_fps, c.screen_fps);
  auto peek = timeline::peek_duration_ms(dir.path());
  if (c.duration_ns / 1'000'000 == 0) {
    EXPECT_FALSE(peek);
  } else {
    EXPECT_EQ(peek, c.duration_ns / 1'000'000);
  }
}

constexpr std::uint64_t kSecond = 1'000'000'000;

INSTANTIATE_TEST_SUITE_P(
    Cases, Duration,
    ::testing::Values(
        DurationCase{"ThirtyFps", {{TrackKind::screen, 0, 0}, {TrackKind::screen, 1, kSecond}}, {}, 30, 1'033'333'333},
        DurationCase{"NoMetaSixtyFps", {{TrackKind::screen, 0, 0}, {TrackKind::screen, 1, kSecond}}, {}, std::nullopt,
                     kSecond + 16'666'666},
        DurationCase{"ZeroFpsIsOnePerSecond", {{TrackKind::screen, 0, kSecond}}, {}, 0, 2 * kSecond},
        DurationCase{"AudioWins", {{TrackKind::screen, 0, 0}}, {{TrackKind::mic_audio, 2 * kSecond, 48000, 48000}},
                     std::nullopt, 3 * kSecond},
        DurationCase{"ZeroRateChunkEndsAtItsStart", {}, {{TrackKind::system_audio, 5 * kSecond, 480, 0}},
                     std::nullopt, 5 * kSecond},
        DurationCase{"CameraEndsLastAtItsOwnRate",
                     {{TrackKind::screen, 0, kSecond}, {TrackKind::camera, 0, 2 * kSecond}}, {}, 30,
                     2 * kSecond + 16'666'666},
        DurationCase{"Empty", {}, {}, std::nullopt, 0}),
    [](const auto& info) { return info.param.name; });

TEST(TimelineIndex, LoadsTracksInOrder) {
  TempDir dir;
  make_db(dir.path(), {{TrackKind::screen, 1, 20}, {TrackKind::camera, 0, 5}, {TrackKind::screen, 0, 10}},
          {{TrackKind::system_audio, 7, 480, 48000}, {TrackKind::mic_audio, 3, 441, 44100}}, 60);
  auto index = TimelineIndex::load(dir.path());
  EXPECT_EQ(index.screen, (std::vector<std::uint64_t>{10, 20}));
  EXPECT_EQ(index.camera, (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(index.mic, (std::vector<AudioChunk>{{3, 441, 44100, 2}}));
  EXPECT_EQ(index.sys, (std::vector<AudioChunk>{{7, 480, 48000, 2}}));
  EXPECT_FALSE(index.camera_fps);
}

TEST(Readers, MissingDatabaseGivesEmptyResults) {
  TempDir dir;
  auto index = TimelineIndex::load(dir.path());
  EXPECT_EQ(index.duration_ns(), 0u);
  EXPECT_TRUE(index.screen.empty() && index.mic.empty());
  EXPECT_FALSE(timeline::peek_duration_ms(dir.path()));
  EXPECT_FALSE(events_db::max_t_ms(dir.path()));
  EXPECT_TRUE(events_db::load_interactions(dir.path()).empty());
  EXPECT_TRUE(events_db::load_cursor_path(dir.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "events.sqlite"));
}

TEST(Readers, PeekNeedsAVideoTable) {
  TempDir dir;
  auto db = sqlite::Db::open((dir.path() / "events.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE audio_samples (id INTEGER PRIMARY KEY, track TEXT, t_ns INTEGER, samples "
                       "INTEGER, sample_rate INTEGER, channels INTEGER);"
                       "INSERT INTO audio_samples VALUES (1, 'mic', 0, 48000, 48000, 1);"));
  EXPECT_FALSE(timeline::peek_duration_ms(dir.path()));
  EXPECT_TRUE(TimelineIndex::load(dir.path()).mic.empty());
}

TEST(Readers, RowsOfTheWrongTypeAreSkipped) {
  TempDir dir;
  make_db(dir.path(), {{TrackKind::screen, 0, 100}}, {}, std::nullopt);
  {
    auto db = sqlite::Db::open((dir.path() / "events.sqlite").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("INSERT INTO video_samples VALUES ('screen', 1, 'soon');"
                         "INSERT INTO events (t_ms, type, x, y) VALUES (3, 'cursor_move', 'left', 1);"
                         "INSERT INTO events (t_ms, type, x, y) VALUES (4, 'cursor_move', NULL, 2);"));
  }
  EXPECT_EQ(TimelineIndex::load(dir.path()).screen, (std::vector<std::uint64_t>{100}));
  EXPECT_EQ(events_db::load_cursor_path(dir.path()), (std::vector<CursorPoint>{{4, 0, 2}}));
}

// Databases of any origin: what stands in place of the writer's tables is
// refused at once instead of running without end or building huge values.
TEST(Readers, HostileDatabasesAreRefused) {
  struct Case {
    const char* name;
    const char* schema;
    const char* reason;
  } cases[] = {
      {"a view that recurses without end",
       "CREATE VIEW events AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)\n"
       "SELECT n AS id, n AS t_ms, 'cursor_move' AS type, 0.0 AS x, 0.0 AS y, NULL AS button, NULL AS key FROM r;",
       "events is a view"},
      {"a generated column of huge blobs",
       "CREATE TABLE events (id INTEGER PRIMARY KEY, t_ms INTEGER, type TEXT, x REAL, y REAL, button TEXT,\n"
       "  key BLOB GENERATED ALWAYS AS (zeroblob(500000000)) VIRTUAL);\n"
       "INSERT INTO events (t_ms, type) VALUES (1, 'key_press'), (2, 'key_press');",
       "events has computed columns"},
      {"a video table that recurses",
       "CREATE VIEW video_samples AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)\n"
       "SELECT 'screen' AS track, n AS idx, n AS t_ns FROM r;",
       "video_samples is a view"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      auto db = sqlite::Db::open((dir.path() / "events.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec(c.schema));
    }
    auto opened = events_db::open_read_only(dir.path());
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message().find(c.reason), std::string::npos) << opened.error().message();
    EXPECT_FALSE(events_db::max_t_ms(dir.path()));
    EXPECT_TRUE(events_db::load_interactions(dir.path()).empty());
    EXPECT_TRUE(events_db::load_cursor_path(dir.path()).empty());
    EXPECT_FALSE(timeline::peek_duration_ms(dir.path()));
    EXPECT_TRUE(TimelineIndex::load(dir.path()).screen.empty());
  }
}

// A FIFO would block SQLite's open until a writer comes; a link or a folder
// is not the take's database either. The readers and the writer refuse them.
TEST(Readers, OnlyARegularFileIsOpenedAsTheDatabase) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> plant;
    const char* reason;
  } cases[] = {
      {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "is not a regular file"},
      {"a link to a database",
       [](const std::filesystem::path& f) {
         make_db(f.parent_path() / "elsewhere", {{TrackKind::screen, 0, 100}}, {}, std::nullopt);
         std::filesystem::create_symlink(f.parent_path() / "elsewhere" / "events.sqlite", f);
       },
       "is a symbolic link"},
      {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.path() / "events.sqlite";
    c.plant(file);
    auto read = std::async(std::launch::async, [&] { return events_db::open_read_only(dir.path()); });
    if (read.wait_for(20s) != std::future_status::ready) {
      ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // lets a reader that waits for a writer go
      ADD_FAILURE() << "the open waited for a writer";
    }
    auto opened = read.get();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), file.string() + " " + c.reason);
    EXPECT_FALSE(events_db::max_t_ms(dir.path()));
    EXPECT_TRUE(TimelineIndex::load(dir.path()).screen.empty());
    auto writer = EventWriter::create(dir.path());
    ASSERT_FALSE(writer);
    EXPECT_NE(writer.error().message().find(c.reason), std::string::npos) << writer.error().message();
  }
}

// Rowids at the ends of the signed range: the ranges of the parallel scan
// hold each row once.
TEST(Readers, RowidsAtTheEndsOfTheRangeReadOnce) {
  TempDir dir;
  { ASSERT_TRUE(EventWriter::create(dir.path())); }
  {
    auto db = sqlite::Db::open((dir.path() / "events.sqlite").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("INSERT INTO events (id, t_ms, type, x, y) VALUES\n"
                         " (-4500000000000000000, 1, 'cursor_move', 1, 1),\n"
                         " (-4000000000000000000, 2, 'cursor_move', 2, 2),\n"
                         " (4000000000000000000, 3, 'cursor_move', 3, 3),\n"
                         " (4500000000000000000, 4, 'cursor_move', 4, 4);"));
  }
  EXPECT_EQ(events_db::load_cursor_path(dir.path()),
            (std::vector<CursorPoint>{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}));
}

// Long tables are read in rowid ranges on several connections; the result
// must be the same as one ordered scan.
TEST(Readers, LongTablesReadWholeAndInOrder) {
  TempDir dir;
  { ASSERT_TRUE(EventWriter::create(dir.path())); }
  constexpr std::int64_t kRows = events_db::kParallelScanRows + 7;
  {
    auto db = sqlite::Db::open((dir.path() / "events.sqlite").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    // Times go back once in the middle (an imported legacy log keeps its
    // order); every tenth row is a click; frame indexes come out of order.
    ASSERT_TRUE(db->exec(fmt::format(
                             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1)\n"
                             "INSERT INTO events (t_ms, type, x, y) SELECT\n"
                             "  CASE WHEN i < {0} / 2 THEN i / 2 ELSE (i - {0} / 2) / 2 END,\n"
                             "  CASE WHEN i % 10 = 0 THEN 'click' ELSE 'cursor_move' END, i, 0 FROM n;\n"
                             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1)\n"
                             "INSERT INTO video_samples (track, idx, t_ns) SELECT\n"
                             "  'screen', (i * 7919) % {0}, ((i * 7919) % {0}) * 1000 FROM n;",
                             kRows)
                             .c_str()));
  }
  auto path = events_db::load_cursor_path(dir.path());
  ASSERT_EQ(path.size(), static_cast<std::size_t>(kRows - (kRows + 9) / 10));
  for (std::size_t i = 1; i < path.size(); ++i) {
    ASSERT_LE(path[i - 1].t_ms, path[i].t_ms) << i;
    if (path[i - 1].t_ms == path[i].t_ms) {
      ASSERT_LT(path[i - 1].x, path[i].x) << i;  // ties keep insertion order
    }
  }
  auto index = TimelineIndex::load(dir.path());
  ASSERT_EQ(index.screen.size(), static_cast<std::size_t>(kRows));
  for (std::size_t i = 0; i < index.screen.size(); ++i) ASSERT_EQ(index.screen[i], i * 1000) << i;
}

class AwkwardPath : public ::testing::TestWithParam<std::string> {};

TEST_P(AwkwardPath, OpensReadOnly) {
  TempDir root;
  auto dir = root.path() / GetParam();
  make_db(dir, {{TrackKind::screen, 0, 0}}, {}, 30);
  {
    auto w = EventWriter::create(dir);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->append(CaptureEvent::key_press(12, "a")));
    ASSERT_TRUE(w->flush());
    ASSERT_TRUE(w->checkpoint());
  }
  EXPECT_TRUE(events_db::open_read_only(dir));
  EXPECT_EQ(events_db::max_t_ms(dir), 12u);
  EXPECT_EQ(TimelineIndex::load(dir).screen.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Names, AwkwardPath,
                         ::testing::Values("take #1 ?mode=rw 100% done", "a%23b", "q?x=1#frag", "plain"));

TEST(FileUri, EscapesWhatWouldChangeTheUri) {
  EXPECT_EQ(sqlite::file_uri("/tmp/a b#c?d%e/events.sqlite", "?mode=ro"),
            "file:/tmp/a%20b%23c%3Fd%25e/events.sqlite?mode=ro");
  EXPECT_EQ(sqlite::file_uri("//host/x", ""), "file:////host/x");
}

TEST(ResolveTrackPath, FallsBackToDefaultsInOrder) {
  TempDir dir;
  write_text(dir.path() / "screen.mp4", "x");
  write_text(dir.path() / "screen.mkv", "x");
  write_text(dir.path() / "cam.mov", "x");
  std::vector<Track> tracks = {{TrackKind::screen, "screen.mov"},
                               {TrackKind::camera, "cam.mov"},
                               {TrackKind::mic_audio, "../../etc/passwd"}};
  EXPECT_EQ(session::resolve_track_path(dir.path(), tracks, TrackKind::screen), dir.path() / "screen.mp4");
  EXPECT_EQ(session::resolve_track_path(dir.path(), tracks, TrackKind::camera), dir.path() / "cam.mov");
  EXPECT_FALSE(session::resolve_track_path(dir.path(), tracks, TrackKind::mic_audio));
  EXPECT_FALSE(session::resolve_track_path(dir.path(), {}, TrackKind::system_audio));
  write_text(dir.path() / "audio_sys.wav", "x");
  EXPECT_EQ(session::resolve_track_path(dir.path(), {}, TrackKind::system_audio), dir.path() / "audio_sys.wav");
  // A listed file with a folder part is never joined, even one that exists.
  std::filesystem::create_directories(dir.path() / "sub");
  write_text(dir.path() / "sub" / "cam.mov", "x");
  EXPECT_EQ(session::resolve_track_path(dir.path(), {{TrackKind::camera, "sub/cam.mov"}}, TrackKind::camera),
            std::nullopt);
  EXPECT_EQ(session::resolve_track_path(dir.path(), {{TrackKind::camera, "/tmp/cam.mov"}}, TrackKind::camera),
            std::nullopt);
  // A listed or default name that is a link out of the bundle is passed over;
  // a link inside it is taken.
  std::filesystem::create_symlink("/etc/passwd", dir.path() / "leak.mov");
  std::filesystem::create_symlink("/etc/passwd", dir.path() / "camera.mov");
  EXPECT_EQ(session::resolve_track_path(dir.path(), {{TrackKind::camera, "leak.mov"}}, TrackKind::camera),
            std::nullopt);
  std::filesystem::create_symlink("cam.mov", dir.path() / "inside.mov");
  EXPECT_EQ(session::resolve_track_path(dir.path(), {{TrackKind::camera, "inside.mov"}}, TrackKind::camera),
            dir.path() / "inside.mov");
}

}  // namespace
}  // namespace pivra::store
