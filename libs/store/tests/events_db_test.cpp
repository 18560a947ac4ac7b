// The events database: time order, batching, sample rows, track metadata,
// the legacy events.jsonl import and its line format.

#include <gtest/gtest.h>

#include "store/events_db.h"
#include "base/testing/small_disk.h"
#include "base/testing/temp_dir.h"

namespace pivra::store {
namespace {

using testing::TempDir;
using testing::write_text;

// A plain connection that sees the write-ahead log too, to look at what the
// writer has committed so far.
std::int64_t count_rows(const std::filesystem::path& dir, std::string_view sql) {
  auto db = sqlite::Db::open((dir / "events.sqlite").string(), SQLITE_OPEN_READONLY);
  EXPECT_TRUE(db);
  std::int64_t n = -1;
  sqlite::for_each_row(*db, sql, [&](sqlite::Stmt& s) { n = s.int64(0); });
  return n;
}

TEST(EventWriter, RejectsTimesThatGoBackwards) {
  TempDir dir;
  auto w = EventWriter::create(dir.path());
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_TRUE(w->append(CaptureEvent::cursor_move(5, 1, 2)));
  EXPECT_TRUE(w->append(CaptureEvent::click(5, 1, 2, MouseButton::right)));
  auto back = w->append(CaptureEvent::key_press(4, "a"));
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message(),
            "event timestamp went backwards: last 5ms, current 4ms (event stream must be monotonic)");
  EXPECT_EQ(w->event_count(), 2u);
  EXPECT_TRUE(w->append(CaptureEvent::key_press(6, "a")));  // still usable, last time is 5
  ASSERT_TRUE(w->flush());
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM events"), 3);
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM events WHERE t_ms = 4"), 0);
}

TEST(EventWriter, WritesInBatchesOfSixteenRowsOfAnyKind) {
  TempDir dir;
  auto w = EventWriter::create(dir.path());
  ASSERT_TRUE(w);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->append(CaptureEvent::cursor_move(i, i, i)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->append_video_sample(TrackKind::screen, i, i * 1000));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->append_audio_sample(TrackKind::mic_audio, i, 480, 48000, 1));
  EXPECT_EQ(w->pending_rows(), 15u);
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM video_samples"), 0);
  ASSERT_TRUE(w->append_audio_sample(TrackKind::system_audio, 9, 480, 48000, 2));
  EXPECT_EQ(w->pending_rows(), 0u);
  EXPECT_EQ(count_rows(dir.path(), "SELECT (SELECT COUNT(*) FROM events) + (SELECT COUNT(*) FROM "
                                   "video_samples) + (SELECT COUNT(*) FROM audio_samples)"),
            16);
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM audio_samples WHERE track = 'sys'"), 1);
}

// A disk that fills up refuses the rows as a full disk, with the page the
// database could not add and the room left, not as a database failure.
TEST(EventWriter, AFullDiskRefusesRowsAsOne) {
  // SQLite resolves the path it is given: the small disk must be where it leads.
  if (!testing::in_copy_with_own_mounts()) return;
  constexpr std::uint64_t kDisk = 256 * 1024;
  testing::SmallDisk disk(kDisk);
  ASSERT_TRUE(disk.folder()) << "no small disk: unshare cannot mount a tmpfs here";
  auto w = EventWriter::create(*disk.folder());
  ASSERT_TRUE(w) << w.error().message();
  std::optional<SessionError> refused;
  for (std::uint64_t i = 0; i < 1'000'000 && !refused; ++i) {
    if (auto r = w->append(CaptureEvent::key_press(i, std::string(200, 'k'))); !r) refused = r.error();
  }
  ASSERT_TRUE(refused) << "every row fit";
  EXPECT_EQ(refused->kind, SessionError::Kind::InsufficientDisk) << refused->message();
  EXPECT_GT(refused->first, 0u);
  EXPECT_LT(refused->second, kDisk / 4) << refused->message();
}

TEST(EventWriter, RowsAreMappedByKind) {
  TempDir dir;
  {
    auto w = EventWriter::create(dir.path());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->append(CaptureEvent::cursor_move(1, 10.5, 20)));
    ASSERT_TRUE(w->append(CaptureEvent::click(2, 3, 4, MouseButton::middle)));
    ASSERT_TRUE(w->append(CaptureEvent::key_press(3, "command")));
  }  // dropping flushes
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM events WHERE type = 'cursor_move' AND x = "
                                   "10.5 AND button IS NULL AND key IS NULL"),
            1);
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM events WHERE type = 'click' AND button = 'middle'"), 1);
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM events WHERE type = 'key_press' AND key = "
                                   "'command' AND x IS NULL"),
            1);
  auto events = events_db::load_interactions(dir.path());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], CaptureEvent::click(2, 3, 4, MouseButton::middle));
  EXPECT_EQ(events[1], CaptureEvent::key_press(3, "command"));
  EXPECT_EQ(events_db::load_cursor_path(dir.path()), (std::vector<CursorPoint>{{1, 10.5, 20}}));
  EXPECT_EQ(events_db::max_t_ms(dir.path()), 3u);
}

TEST(EventWriter, SameVideoIndexKeepsTheLaterRow) {
  TempDir dir;
  auto w = EventWriter::create(dir.path());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->append_video_sample(TrackKind::camera, 7, 100));
  ASSERT_TRUE(w->append_video_sample(TrackKind::camera, 7, 200));
  ASSERT_TRUE(w->flush());
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM video_samples"), 1);
  EXPECT_EQ(count_rows(dir.path(), "SELECT t_ns FROM video_samples WHERE track = 'camera' AND idx = 7"), 200);
}

TEST(EventWriter, TrackMetaKeepsValuesALaterCallLeavesOut) {
  TempDir dir;
  auto w = EventWriter::create(dir.path());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->set_track_meta("mic", std::nullopt, 44100, 2));
  ASSERT_TRUE(w->set_track_meta("mic", std::nullopt, 48000, std::nullopt));
  EXPECT_EQ(count_rows(dir.path(), "SELECT sample_rate FROM timeline_meta WHERE track = 'mic'"), 48000);
  EXPECT_EQ(count_rows(dir.path(), "SELECT channels FROM timeline_meta WHERE track = 'mic'"), 2);
}

TEST(EventWriter, KeyNamesAreBoundNotSpliced) {
  TempDir dir;
  const std::string hostile = "'); DROP TABLE events; --";
  {
    auto w = EventWriter::create(dir.path());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->append(CaptureEvent::key_press(1, hostile)));
  }
  auto events = events_db::load_interactions(dir.path());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, hostile);
}

TEST(LegacyImport, ImportsOnlyValidLines) {
  TempDir dir;
  write_text(dir.path() / "events.jsonl",
             "{\"type\":\"cursor_move\",\"t_ms\":5,\"x\":1,\"y\":2}\n"
             "\n"
             "{\"type\":\"click\",\"t_ms\":\n"
             "{\"type\":\"key_press\",\"t_ms\":9,\"key\":\"a\"} trailing\n"
             "{\"type\":\"key_press\",\"t_ms\":7,\"key\":\"b\"}\r\n"
             "{\"t_ms\":8,\"x\":3,\"y\":4,\"button\":\"right\",\"type\":\"click\"}  \n");
  ASSERT_TRUE(events_db::ensure_events_db(dir.path()));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "events.jsonl"));
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM events"), 3);
  auto events = events_db::load_interactions(dir.path());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], CaptureEvent::key_press(7, "b"));
  EXPECT_EQ(events[1], CaptureEvent::click(8, 3, 4, MouseButton::right));
}

TEST(LegacyImport, DoesNothingWhenThereIsNothingToImport) {
  TempDir dir;
  ASSERT_TRUE(events_db::ensure_events_db(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "events.sqlite"));
  { ASSERT_TRUE(EventWriter::create(dir.path())); }
  write_text(dir.path() / "events.jsonl", "{\"type\":\"key_press\",\"t_ms\":1,\"key\":\"a\"}\n");
  ASSERT_TRUE(events_db::ensure_events_db(dir.path()));
  EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM events"), 0);
}

TEST(EventLine, WrittenFormReadsBack) {
  for (const CaptureEvent& e : {CaptureEvent::cursor_move(1, 2.5, -3), CaptureEvent::click(2, 4, 5, MouseButton::right),
                                CaptureEvent::key_press(3, "a\"b")}) {
    auto text = json::to_string_compact(e);
    ASSERT_TRUE(text);
    EXPECT_EQ(CaptureEvent::deserialize(*text), e) << *text;
  }
  EXPECT_EQ(json::to_string_compact(CaptureEvent::click(2, 4, 5, MouseButton::right)).value(),
            R"({"type":"click","t_ms":2,"x":4.0,"y":5.0,"button":"right"})");
}

struct LineCase {
  std::string name;
  std::string line;
  std::optional<CaptureEvent> event;
  std::string error;
};

class EventLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(EventLine, Reads) {
  const LineCase& c = GetParam();
  auto e = CaptureEvent::deserialize(c.line);
  if (c.event) {
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(*e, *c.event);
  } else {
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().text.find(c.error), std::string::npos) << e.error().message();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventLine,
    ::testing::Values(
        LineCase{"Click", R"({"type":"click","t_ms":1500,"x":10.5,"y":20,"button":"left"})",
                 CaptureEvent::click(1500, 10.5, 20, MouseButton::left), ""},
        LineCase{"TypeLast", R"({"t_ms":42,"key":"K","type":"key_press"})", CaptureEvent::key_press(42, "K"), ""},
        LineCase{"OtherFieldsSkipped", R"({"type":"cursor_move","t_ms":5,"x":1,"y":2,"button":"left","key":"A"})",
                 CaptureEvent::cursor_move(5, 1, 2), ""},
        LineCase{"ButtonMapNull", R"({"type":"click","t_ms":5,"x":1,"y":2,"button":{"middle":null}})",
                 CaptureEvent::click(5, 1, 2, MouseButton::middle), ""},
        LineCase{"ButtonMapEmpty", R"({"type":"click","t_ms":5,"x":1,"y":2,"button":{"middle":{}}})",
                 CaptureEvent::click(5, 1, 2, MouseButton::middle), ""},
        LineCase{"ArrayForm", R"(["cursor_move", 5, 1.0, 2.0])", CaptureEvent::cursor_move(5, 1, 2), ""},
        LineCase{"ButtonNumber", R"({"type":"click","t_ms":5,"x":1,"y":2,"button":1})", std::nullopt,
                 "expected string or map"},
        LineCase{"ButtonTwoKeys", R"({"type":"click","t_ms":5,"x":1,"y":2,"button":{"left":null,"right":null}})",
                 std::nullopt, "map with a single key"},
        LineCase{"UnknownType", R"({"type":"scroll","t_ms":5})", std::nullopt,
                 "unknown variant `scroll`, expected one of `cursor_move`, `click`, `key_press`"},
        LineCase{"MissingButton", R"({"type":"click","t_ms":5,"x":1,"y":2})", std::nullopt,
                 "missing field `button`"},
        LineCase{"MissingType", R"({"t_ms":5})", std::nullopt, "missing field `type`"},
        LineCase{"DuplicateType", R"({"type":"click","type":"click"})", std::nullopt, "duplicate field `type`"},
        LineCase{"DuplicateField", R"({"type":"key_press","t_ms":1,"t_ms":2,"key":"a"})", std::nullopt,
                 "duplicate field `t_ms`"},
        LineCase{"FractionalTime", R"({"type":"cursor_move","t_ms":5.0,"x":1,"y":2})", std::nullopt,
                 "expected u64"},
        LineCase{"ShortArray", R"(["cursor_move", 5])", std::nullopt,
                 "invalid length 1, expected struct variant CaptureEvent::CursorMove with 3 elements"},
        LineCase{"LongArray", R"(["key_press", 1, "a", 5])", std::nullopt,
                 "invalid length 3, expected 2 elements in sequence"},
        LineCase{"TypeNotString", R"({"type":7})", std::nullopt, "expected variant identifier"},
        LineCase{"BareString", R"("click")", std::nullopt, "expected internally tagged enum CaptureEvent"}),
    [](const auto& info) { return info.param.name; });

// A take a crash or a full disk ended lists more than its files hold: the
// trim keeps the rows of what they hold, and nothing past the picture's end.
TEST(EventWriter, TrimKeepsWhatTheFilesHold) {
  constexpr std::uint64_t kFrame = 16'666'667;
  struct Case {
    const char* name;
    MediaHeld held;
    std::optional<std::uint64_t> end_ms;  // the picture's end
    std::int64_t screen, camera;          // rows kept
    std::uint64_t mic_end_ms, sys_end_ms;
    std::int64_t events, pauses;
  };
  const Case cases[] = {
      {"screen movie of 60 frames", {60, 20, 24'000, 96'000}, 1000, 60, 20, 500, 1000, 100, 1},
      // The screen stream ended at 600 ms (its window closed) while the
      // camera went on to the stop: its frames from 600 ms on go.
      {"camera past the screen movie's end", {36, 40, 96'000, 96'000}, 600, 36, 18, 600, 600, 60, 1},
      // Camera frame 19 at 653 ms, shown for a 30th of a second.
      {"no screen movie: the camera's end", {std::nullopt, 20, std::nullopt, std::nullopt}, 686, 100, 20, 686, 686, 68, 1},
      {"no movie: only what the WAVs hold", {std::nullopt, std::nullopt, 24'000, std::nullopt}, std::nullopt, 100, 50, 500, 2005, 200, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto w = EventWriter::create(dir.path());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->set_track_meta("screen", 60, std::nullopt, std::nullopt));
    ASSERT_TRUE(w->set_track_meta("camera", 30, std::nullopt, std::nullopt));
    for (std::uint64_t i = 0; i < 100; ++i) ASSERT_TRUE(w->append_video_sample(TrackKind::screen, i, i * kFrame));
    for (std::uint64_t i = 0; i < 50; ++i) ASSERT_TRUE(w->append_video_sample(TrackKind::camera, i, 20'000'000 + i * 2 * kFrame));
    for (std::uint64_t i = 0; i < 100; ++i) {
      ASSERT_TRUE(w->append_audio_sample(TrackKind::mic_audio, i * 20'000'000, 960, 48'000, 2));
      ASSERT_TRUE(w->append_audio_sample(TrackKind::system_audio, 5'000'000 + i * 20'000'000, 960, 48'000, 2));
    }
    for (std::uint64_t t = 0; t < 2000; t += 10) ASSERT_TRUE(w->append(CaptureEvent::cursor_move(t, 1, 2)));
    ASSERT_TRUE(w->set_pause(500, 700));
    ASSERT_TRUE(w->set_pause(1200, std::nullopt));  // open at the crash
    ASSERT_TRUE(w->set_pause(1700, 1800));

    auto end = w->trim_to_media(c.held);
    ASSERT_TRUE(end) << end.error().message();
    EXPECT_EQ(end->has_value(), c.end_ms.has_value());
    if (c.end_ms && *end) {
      EXPECT_EQ(**end / 1'000'000, *c.end_ms);
    }
    ASSERT_TRUE(w->checkpoint());
    EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM video_samples WHERE track = 'screen'"), c.screen);
    EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM video_samples WHERE track = 'camera'"), c.camera);
    for (const auto& [track, want] : {std::pair{"mic", c.mic_end_ms}, std::pair{"sys", c.sys_end_ms}}) {
      const auto last = count_rows(dir.path(), std::string("SELECT MAX(t_ns + samples * 1000000000 / sample_rate) "
                                                           "FROM audio_samples WHERE track = '") + track + "'");
      EXPECT_NEAR(static_cast<double>(last) / 1e6, static_cast<double>(want), 1.0) << track;
    }
    EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM events"), c.events + (c.end_ms ? 1 : 0));
    EXPECT_EQ(count_rows(dir.path(), "SELECT COUNT(*) FROM pauses"), c.pauses);
    if (c.end_ms) {
      EXPECT_EQ(count_rows(dir.path(), "SELECT MAX(end_ms) FROM pauses"), std::min<std::int64_t>(700, *c.end_ms));
    }
  }
}

}  // namespace
}  // namespace pivra::store
