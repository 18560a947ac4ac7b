#include "store/events_db.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/diag.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "store/parallel_scan.h"
#include "store/path_exists.h"
#include "store/timeline.h"

namespace pivra::store {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFlushRows = 16;

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " t_ms INTEGER NOT NULL,"
    " type TEXT NOT NULL,"
    " x REAL, y REAL, button TEXT, key TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_events_type_t ON events(type, t_ms);"
    "CREATE INDEX IF NOT EXISTS idx_events_t ON events(t_ms);"
    "CREATE TABLE IF NOT EXISTS video_samples ("
    " track TEXT NOT NULL, idx INTEGER NOT NULL, t_ns INTEGER NOT NULL,"
    " PRIMARY KEY (track, idx));"
    "CREATE INDEX IF NOT EXISTS idx_video_t ON video_samples(track, t_ns);"
    "CREATE TABLE IF NOT EXISTS audio_samples ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " track TEXT NOT NULL, t_ns INTEGER NOT NULL, samples INTEGER NOT NULL,"
    " sample_rate INTEGER NOT NULL, channels INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_audio_t ON audio_samples(track, t_ns);"
    "CREATE TABLE IF NOT EXISTS timeline_meta ("
    " track TEXT PRIMARY KEY, encode_fps INTEGER, sample_rate INTEGER, channels INTEGER);"
    "CREATE TABLE IF NOT EXISTS pauses ("
    " start_ms INTEGER PRIMARY KEY, end_ms INTEGER);";

constexpr std::string_view kInsertEvent =
    "INSERT INTO events (t_ms, type, x, y, button, key) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kInsertVideo =
    "INSERT OR REPLACE INTO video_samples (track, idx, t_ns) VALUES (?1, ?2, ?3)";
constexpr std::string_view kInsertAudio =
    "INSERT INTO audio_samples (track, t_ns, samples, sample_rate, channels) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kUpsertMeta =
    "INSERT INTO timeline_meta (track, encode_fps, sample_rate, channels) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(track) DO UPDATE SET "
    "encode_fps = COALESCE(excluded.encode_fps, encode_fps), "
    "sample_rate = COALESCE(excluded.sample_rate, sample_rate), "
    "channels = COALESCE(excluded.channels, channels)";

constexpr std::string_view kUpsertPause =
    "INSERT INTO pauses (start_ms, end_ms) VALUES (?1, ?2) "
    "ON CONFLICT(start_ms) DO UPDATE SET end_ms = excluded.end_ms";

// The page SQLite could not add to a full disk (its default size, which the database keeps).
constexpr std::uint64_t kPageBytes = 4096;

std::unexpected<SessionError> db_error(const sqlite::DbError& e) {
  if (e.disk_full()) return std::unexpected(SessionError::insufficient_disk(kPageBytes, e.available));
  return std::unexpected(SessionError::database(e.message()));
}

// Values above the signed range are stored as the signed value with the same
// bits; times of a session never come near it.
std::int64_t as_int(std::uint64_t v) { return static_cast<std::int64_t>(v); }

sqlite::Stmt& bind_event(sqlite::Stmt& s, const CaptureEvent& e) {
  s.bind(1, as_int(e.t_ms)).bind(2, e.type_name());
  if (e.kind == CaptureEvent::Kind::KeyPress) {
    s.bind_null(3).bind_null(4).bind_null(5).bind(6, std::string_view(e.key));
  } else {
    s.bind(3, e.x).bind(4, e.y);
    if (e.kind == CaptureEvent::Kind::Click) s.bind(5, mouse_button_name(e.button));
    else s.bind_null(5);
    s.bind_null(6);
  }
  return s;
}

// Whether SQLite may open `path`: a regular file, never through a link. A
// FIFO in its place would block SQLite's open for good (it opens without
// O_NONBLOCK), so the look is taken without waiting. `missing_ok` for the
// writer, which creates the file.
std::expected<void, sqlite::DbError> check_database_file(const std::string& path, bool missing_ok) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT && missing_ok) return {};
    if (errno == ELOOP) return std::unexpected(sqlite::DbError{fmt::format("{} is a symbolic link", path)});
    return std::unexpected(sqlite::DbError{fmt::format("{} does not open: {}", path, std::strerror(errno))});
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(sqlite::DbError{fmt::format("{} is not a regular file", path)});
  return {};
}

std::expected<sqlite::Db, SessionError> open_with_schema(const fs::path& file) {
  if (auto checked = check_database_file(file.string(), true); !checked) return db_error(checked.error());
  auto db = sqlite::Db::open(file.string(),
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
  if (!db) return db_error(db.error());
  if (auto s = db->exec(kSchema); !s) return db_error(s.error());
  return std::move(*db);
}

}  // namespace

// ------------------------------------------------------------------ writer

EventWriter::EventWriter(EventWriter&&) noexcept = default;
EventWriter& EventWriter::operator=(EventWriter&&) noexcept = default;

EventWriter::~EventWriter() {
  if (db_.get()) (void)flush();
}

std::expected<EventWriter, SessionError> EventWriter::create(const fs::path& dir) {
  auto db = open_with_schema(dir / events_db::kFileName);
  if (!db) return std::unexpected(std::move(db.error()));
  EventWriter w;
  w.db_ = std::move(*db);
  struct {
    sqlite::Stmt* stmt;
    std::string_view sql;
  } statements[] = {
      {&w.insert_event_, kInsertEvent}, {&w.insert_video_, kInsertVideo},
      {&w.insert_audio_, kInsertAudio}, {&w.upsert_meta_, kUpsertMeta},
      {&w.upsert_pause_, kUpsertPause},
      {&w.begin_, "BEGIN DEFERRED"},    {&w.commit_, "COMMIT"},
      {&w.rollback_, "ROLLBACK"},
  };
  for (auto& [stmt, sql] : statements) {
    auto s = sqlite::Stmt::prepare(w.db_, sql);
    if (!s) return db_error(s.error());
    *stmt = std::move(*s);
  }
  w.events_.reserve(16);
  w.video_.reserve(32);
  w.audio_.reserve(16);
  return w;
}

std::size_t EventWriter::pending_rows() const {
  return events_.size() + video_.size() + audio_.size();
}

std::expected<void, SessionError> EventWriter::maybe_flush() {
  if (pending_rows() >= kFlushRows) return flush();
  return {};
}

std::expected<void, SessionError> EventWriter::append(const CaptureEvent& event) {
  if (last_t_ms_ && event.t_ms < *last_t_ms_)
    return std::unexpected(SessionError::non_monotonic(*last_t_ms_, event.t_ms));
  last_t_ms_ = event.t_ms;
  events_.push_back(event);
  ++event_count_;
  return maybe_flush();
}

std::expected<void, SessionError> EventWriter::append_video_sample(TrackKind track,
                                                                   std::uint64_t index,
                                                                   std::uint64_t t_ns) {
  video_.push_back({track_db_key(track), index, t_ns});
  return maybe_flush();
}

std::expected<void, SessionError> EventWriter::append_audio_sample(TrackKind track,
                                                                   std::uint64_t t_ns,
                                                                   std::uint32_t samples,
                                                                   std::uint32_t sample_rate,
                                                                   std::uint16_t channels) {
  audio_.push_back({track_db_key(track), t_ns, samples, sample_rate, channels});
  return maybe_flush();
}

std::expected<void, SessionError> EventWriter::set_track_meta(
    std::string_view track, std::optional<std::uint32_t> encode_fps,
    std::optional<std::uint32_t> sample_rate, std::optional<std::uint16_t> channels) {
  auto as64 = [](auto v) -> std::optional<std::int64_t> {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
  };
  upsert_meta_.bind(1, track).bind(2, as64(encode_fps)).bind(3, as64(sample_rate)).bind(4, as64(channels));
  if (auto s = upsert_meta_.run(); !s) return db_error(s.error());
  return {};
}

std::expected<void, SessionError> EventWriter::set_pause(std::uint64_t start_ms, std::optional<std::uint64_t> end_ms) {
  upsert_pause_.bind(1, as_int(start_ms));
  if (end_ms) upsert_pause_.bind(2, as_int(*end_ms));
  else upsert_pause_.bind_null(2);
  if (auto s = upsert_pause_.run(); !s) return db_error(s.error());
  // Into the database file itself, where a reader after a crash looks.
  return checkpoint();
}

std::expected<void, SessionError> EventWriter::write_pending() {
  // Each buffer is emptied as its step runs, so a row is tried exactly once;
  // buffers a failed flush had not reached keep their rows.
  for (const CaptureEvent& e : events_) {
    if (auto s = bind_event(insert_event_, e).run(); !s) {
      events_.clear();
      return db_error(s.error());
    }
  }
  events_.clear();
  for (const VideoRow& v : video_) {
    if (auto s = insert_video_.bind(1, v.track).bind(2, as_int(v.idx)).bind(3, as_int(v.t_ns)).run(); !s) {
      video_.clear();
      return db_error(s.error());
    }
  }
  video_.clear();
  for (const AudioRow& a : audio_) {
    insert_audio_.bind(1, a.track)
        .bind(2, as_int(a.t_ns))
        .bind(3, static_cast<std::int64_t>(a.samples))
        .bind(4, static_cast<std::int64_t>(a.sample_rate))
        .bind(5, static_cast<std::int64_t>(a.channels));
    if (auto s = insert_audio_.run(); !s) {
      audio_.clear();
      return db_error(s.error());
    }
  }
  audio_.clear();
  return {};
}

std::expected<void, SessionError> EventWriter::flush() {
  if (pending_rows() == 0) return {};
  if (auto s = begin_.run(); !s) return db_error(s.error());
  auto written = write_pending();
  if (written) {
    if (auto s = commit_.run(); !s) written = db_error(s.error());
  }
  if (!written) {
    (void)rollback_.run();
    return written;
  }
  return {};
}

std::expected<void, SessionError> EventWriter::checkpoint() {
  if (auto s = db_.exec("PRAGMA wal_checkpoint(TRUNCATE);"); !s) return db_error(s.error());
  return {};
}

namespace {

std::expected<void, SessionError> run_sql(const sqlite::Db& db, std::string_view sql,
                                          std::initializer_list<std::int64_t> values) {
  auto stmt = sqlite::Stmt::prepare(db, sql);
  if (!stmt) return db_error(stmt.error());
  int i = 1;
  for (std::int64_t v : values) stmt->bind(i++, v);
  if (auto r = stmt->run(); !r) return db_error(r.error());
  return {};
}

// A statement over one track's rows: ?1 the track, ?2 the value.
std::expected<void, SessionError> run_on_track(const sqlite::Db& db, std::string_view sql, std::string_view track,
                                               std::int64_t value) {
  auto stmt = sqlite::Stmt::prepare(db, sql);
  if (!stmt) return db_error(stmt.error());
  stmt->bind(1, track).bind(2, value);
  if (auto r = stmt->run(); !r) return db_error(r.error());
  return {};
}

std::optional<std::int64_t> single_int(const sqlite::Db& db, std::string_view sql, std::string_view text) {
  auto stmt = sqlite::Stmt::prepare(db, sql);
  if (!stmt) return std::nullopt;
  stmt->bind(1, text);
  auto row = stmt->step();
  if (!row || !*row || stmt->type(0) != SQLITE_INTEGER) return std::nullopt;
  return stmt->int64(0);
}

}  // namespace

std::expected<std::optional<EventWriter::FrameRows>, SessionError> EventWriter::frame_rows(TrackKind track) {
  if (auto r = flush(); !r) return std::unexpected(r.error());
  const auto key = track_db_key(track);
  const auto next = single_int(db_, "SELECT MAX(idx) + 1 FROM video_samples WHERE track = ?1", key);
  const auto first = single_int(db_, "SELECT t_ns FROM video_samples WHERE track = ?1 ORDER BY idx LIMIT 1", key);
  const auto last = single_int(db_, "SELECT t_ns FROM video_samples WHERE track = ?1 ORDER BY idx DESC LIMIT 1", key);
  if (!next || !first || !last) return std::nullopt;
  return FrameRows{static_cast<std::uint64_t>(*next), static_cast<std::uint64_t>(*first),
                   static_cast<std::uint64_t>(*last)};
}

std::expected<std::optional<std::uint64_t>, SessionError> EventWriter::trim_to_media(const MediaHeld& held) {
  if (auto r = flush(); !r) return std::unexpected(r.error());
  if (auto s = begin_.run(); !s) return db_error(s.error());
  auto trimmed = [&]() -> std::expected<std::optional<std::uint64_t>, SessionError> {
    // Frames past each movie's last.
    for (const auto& [track, frames] : {std::pair{"screen", held.screen_frames}, std::pair{"camera", held.camera_frames}}) {
      if (!frames) continue;
      if (auto r = run_on_track(db_, "DELETE FROM video_samples WHERE track = ?1 AND idx >= ?2", track, as_int(*frames));
          !r) {
        return std::unexpected(r.error());
      }
    }
    // The picture's end: the last frame kept, shown for one frame.
    std::optional<std::uint64_t> end;
    for (const auto& [track, frames] : {std::pair{"screen", held.screen_frames}, std::pair{"camera", held.camera_frames}}) {
      if (!frames || end) continue;
      const auto last = single_int(db_, "SELECT MAX(t_ns) FROM video_samples WHERE track = ?1", track);
      if (!last) continue;
      const auto fps = single_int(db_, "SELECT encode_fps FROM timeline_meta WHERE track = ?1", track).value_or(60);
      end = static_cast<std::uint64_t>(*last) + 1'000'000'000 / static_cast<std::uint64_t>(std::max<std::int64_t>(fps, 1));
    }
    // The camera past the screen movie's end: it stops last, and a take whose
    // screen stream ended (its window closed, a full disk cut its last
    // fragment) would hold a still picture over the silence after it.
    if (end && held.screen_frames && held.camera_frames) {
      if (auto r = run_on_track(db_, "DELETE FROM video_samples WHERE track = ?1 AND t_ns >= ?2", "camera", as_int(*end));
          !r) {
        return std::unexpected(r.error());
      }
    }
    // Sound past each WAV's last sample, and past the picture's end.
    for (const auto& [track, frames] : {std::pair{"mic", held.mic_frames}, std::pair{"sys", held.sys_frames}}) {
      const auto first = single_int(db_, "SELECT t_ns FROM audio_samples WHERE track = ?1 ORDER BY id LIMIT 1", track);
      const auto rate = single_int(db_, "SELECT sample_rate FROM audio_samples WHERE track = ?1 ORDER BY id LIMIT 1", track);
      if (!first || !rate || *rate <= 0) continue;
      std::optional<std::int64_t> limit;
      if (frames) limit = *first + static_cast<std::int64_t>(*frames * 1'000'000'000 / static_cast<std::uint64_t>(*rate));
      if (end) limit = std::min(limit.value_or(as_int(*end)), as_int(*end));
      if (!limit) continue;
      if (auto r = run_on_track(db_, "DELETE FROM audio_samples WHERE track = ?1 AND t_ns >= ?2", track, *limit); !r) {
        return std::unexpected(r.error());
      }
      // The chunk across the limit keeps the part before it.
      if (auto r = run_on_track(db_,
                                "UPDATE audio_samples SET samples = (?2 - t_ns) * sample_rate / 1000000000 "
                                "WHERE track = ?1 AND sample_rate > 0 AND t_ns < ?2 AND "
                                "t_ns + samples * 1000000000 / sample_rate > ?2",
                                track, *limit);
          !r) {
        return std::unexpected(r.error());
      }
    }
    if (end) {
      const auto end_ms = as_int(*end / 1'000'000);
      if (auto r = run_sql(db_, "DELETE FROM events WHERE t_ms > ?1", {end_ms}); !r) return std::unexpected(r.error());
      if (auto r = run_sql(db_, "DELETE FROM pauses WHERE start_ms >= ?1", {end_ms}); !r) return std::unexpected(r.error());
      if (auto r = run_sql(db_, "UPDATE pauses SET end_ms = ?1 WHERE end_ms IS NULL OR end_ms > ?1", {end_ms}); !r) {
        return std::unexpected(r.error());
      }
    }
    return end;
  }();
  if (!trimmed) {
    (void)rollback_.run();
    return trimmed;
  }
  if (auto s = commit_.run(); !s) return db_error(s.error());
  return trimmed;
}

}  // namespace pivra::store

// ----------------------------------------------------------------- readers

namespace pivra::events_db {

namespace fs = std::filesystem;
// The readers are the store's own: its records, errors and file helpers.
using namespace store;

namespace {

// Reads the file line by line; a read error ends the import like the end of
// the file, so a failing device cannot keep it looping.
std::expected<void, SessionError> import_lines(sqlite::Db& db, std::ifstream& in) {
  auto insert = sqlite::Stmt::prepare(db, kInsertEvent);
  if (!insert) return db_error(insert.error());
  if (auto s = db.exec("BEGIN DEFERRED"); !s) return db_error(s.error());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!base::is_valid_utf8(line)) continue;
    auto event = CaptureEvent::deserialize(line);
    if (!event) continue;
    if (auto s = bind_event(*insert, *event).run(); !s) {
      (void)db.exec("ROLLBACK");
      return db_error(s.error());
    }
  }
  if (auto s = db.exec("COMMIT"); !s) {
    (void)db.exec("ROLLBACK");
    return db_error(s.error());
  }
  return {};
}

}  // namespace

std::expected<void, SessionError> ensure_events_db(const fs::path& dir) {
  const fs::path db_path = dir / kFileName;
  const fs::path legacy = dir / kLegacyFileName;
  if (path_exists(db_path) || !path_exists(legacy)) return {};
  auto db = open_with_schema(db_path);
  if (!db) return std::unexpected(std::move(db.error()));
  std::ifstream in(legacy, std::ios::binary);
  if (!in) {
    std::error_code ec(errno, std::generic_category());
    return std::unexpected(SessionError::io(
        fmt::format("failed to open {}: {}", legacy.string(), ec.message())));
  }
  return import_lines(*db, in);
}

std::expected<void, SessionError> fold_log(const fs::path& dir) {
  const fs::path file = dir / kFileName;
  if (!path_exists(file)) return {};
  // Opening replays the log; the checkpoint writes it into the file and empties it.
  auto db = sqlite::Db::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!db) return db_error(db.error());
  db->busy_timeout(2000);
  if (auto s = db->exec("PRAGMA wal_checkpoint(TRUNCATE);"); !s) return db_error(s.error());
  return {};
}

namespace {

// A reader's statement that runs this many virtual-machine steps is stopped:
// a whole two-hour recording reads in a few tens of millions.
constexpr int kReaderStepBudget = 500'000'000;
// No value a reader takes comes near this; a hostile file's do.
constexpr int kReaderValueBytes = 1 << 20;

int stop_statement(void*) { return 1; }

// The tables the readers take: plain tables with no computed columns, as the
// writer makes them. A view, a virtual table or a generated column in their
// place could run without end or build values of any size.
std::expected<void, sqlite::DbError> check_reader_schema(const sqlite::Db& db, const std::string& path) {
  auto refuse = [&](std::string why) {
    return std::unexpected(sqlite::DbError{fmt::format("{} is not a recording's events database: {}", path, why)});
  };
  auto stmt = sqlite::Stmt::prepare(
      db, "SELECT name, type, sql FROM sqlite_schema WHERE name IN "
          "('events', 'video_samples', 'audio_samples', 'timeline_meta')");
  if (!stmt) return std::unexpected(sqlite::DbError{fmt::format("{} does not read: {}", path, stmt.error().message())});
  std::vector<std::string> tables;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(sqlite::DbError{fmt::format("{} does not read: {}", path, more.error().message())});
    if (!*more) break;
    std::string name(stmt->text(0));
    if (stmt->text(1) != "table") return refuse(fmt::format("{} is a {}", name, stmt->text(1)));
    if (stmt->text(2).starts_with("CREATE VIRTUAL")) return refuse(fmt::format("{} is a virtual table", name));
    tables.push_back(std::move(name));
  }
  for (const std::string& table : tables) {
    auto cols = sqlite::Stmt::prepare(db, "SELECT COUNT(*) FROM pragma_table_xinfo(?1) WHERE hidden != 0");
    if (!cols) return std::unexpected(sqlite::DbError{fmt::format("{} does not read: {}", path, cols.error().message())});
    cols->bind(1, std::string_view(table));
    auto row = cols->step();
    if (!row || !*row) return std::unexpected(sqlite::DbError{fmt::format("{} does not read", path)});
    if (cols->int64(0) != 0) return refuse(fmt::format("{} has computed columns", table));
  }
  return {};
}

}  // namespace

std::expected<sqlite::Db, sqlite::DbError> open_read_only(const fs::path& dir) {
  const std::string path = (dir / kFileName).string();
  if (auto checked = check_database_file(path, false); !checked) return std::unexpected(std::move(checked.error()));
  auto db = sqlite::Db::open(sqlite::file_uri(path, "?mode=ro&immutable=1&nolock=1"),
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
  if (!db) return db;
  db->busy_timeout(50);
  (void)db->exec("PRAGMA query_only=ON;");
  // Read through SQLite's own page cache (2 MiB), not a mapping of the file:
  // every page a scan touched stayed resident in the process, tens of
  // megabytes at the end of a long take as its timeline is read.
  // The file may come from anywhere: no statement runs without end, and no
  // value grows without bound.
  sqlite3_progress_handler(db->get(), kReaderStepBudget, &stop_statement, nullptr);
  sqlite3_limit(db->get(), SQLITE_LIMIT_LENGTH, kReaderValueBytes);
  if (auto checked = check_reader_schema(*db, path); !checked) return std::unexpected(std::move(checked.error()));
  return db;
}

namespace {

std::optional<sqlite::Db> open_existing(const fs::path& dir) {
  if (!path_exists(dir / kFileName)) return std::nullopt;
  auto db = open_read_only(dir);
  if (!db) {
    diag::warn(db.error().message());
    return std::nullopt;
  }
  return std::move(*db);
}

bool is_int(const sqlite::Stmt& s, int col) { return s.type(col) == SQLITE_INTEGER; }
bool is_number_or_null(const sqlite::Stmt& s, int col) {
  int t = s.type(col);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT || t == SQLITE_NULL;
}
double real_or_zero(const sqlite::Stmt& s, int col) { return s.is_null(col) ? 0.0 : s.real(col); }
bool is_text(const sqlite::Stmt& s, int col) { return s.type(col) == SQLITE_TEXT; }
bool is_text_or_null(const sqlite::Stmt& s, int col) {
  return s.type(col) == SQLITE_TEXT || s.type(col) == SQLITE_NULL;
}

std::optional<sqlite::Db> open_after_import(const fs::path& dir) {
  if (!ensure_events_db(dir)) return std::nullopt;
  return open_existing(dir);
}

}  // namespace

std::optional<std::uint64_t> max_t_ms(const fs::path& dir) {
  auto db = open_existing(dir);
  if (!db) return std::nullopt;
  std::optional<std::uint64_t> result;
  sqlite::for_each_row(*db, "SELECT t_ms FROM events ORDER BY t_ms DESC LIMIT 1", [&](sqlite::Stmt& s) {
    if (is_int(s, 0)) result = static_cast<std::uint64_t>(s.int64(0));
  });
  return result;
}

std::vector<Pause> load_pauses(const fs::path& dir, std::uint64_t open_end_ms) {
  std::vector<Pause> out;
  auto db = open_existing(dir);
  if (!db || !timeline::table_exists(*db, "pauses")) return out;
  sqlite::for_each_row(*db, "SELECT start_ms, end_ms FROM pauses ORDER BY start_ms", [&](sqlite::Stmt& s) {
    if (!is_int(s, 0) || !(is_int(s, 1) || s.is_null(1))) return;
    const auto start = static_cast<std::uint64_t>(s.int64(0));
    const std::uint64_t end = s.is_null(1) ? std::max(start, open_end_ms) : static_cast<std::uint64_t>(s.int64(1));
    if (end >= start) out.emplace_back(start, end);
  });
  return out;
}

std::vector<CaptureEvent> load_interactions(const fs::path& dir) {
  std::vector<CaptureEvent> out;
  auto db = open_after_import(dir);
  if (!db) return out;
  sqlite::for_each_row(*db,
               "SELECT t_ms, type, x, y, button, key FROM events\n"
               "WHERE type IN ('click', 'key_press')\n"
               "ORDER BY t_ms, id",
               [&](sqlite::Stmt& s) {
                 if (!is_int(s, 0) || !is_text(s, 1) || !is_number_or_null(s, 2) ||
                     !is_number_or_null(s, 3) || !is_text_or_null(s, 4) || !is_text_or_null(s, 5))
                   return;
                 auto t = static_cast<std::uint64_t>(s.int64(0));
                 std::string_view type = s.text(1);
                 if (type == "key_press") {
                   out.push_back(CaptureEvent::key_press(t, std::string(s.text(5))));
                 } else if (type == "click") {
                   std::string_view b = s.text(4);
                   MouseButton button = b == "right"    ? MouseButton::right
                                        : b == "middle" ? MouseButton::middle
                                                        : MouseButton::left;
                   out.push_back(CaptureEvent::click(t, real_or_zero(s, 2), real_or_zero(s, 3), button));
                 } else {
                   out.push_back(CaptureEvent::cursor_move(t, real_or_zero(s, 2), real_or_zero(s, 3)));
                 }
               });
  return out;
}

std::vector<CursorPoint> load_cursor_path(const fs::path& dir) {
  std::vector<CursorPoint> out;
  auto db = open_after_import(dir);
  if (!db) return out;
  // Storage order (insertion order, which breaks ties) then a stable sort by
  // time: the same order as ORDER BY t_ms, id, without a table lookup per row.
  out = scan_rowid_ranges<CursorPoint>(
      *db, dir, "events",
      "SELECT t_ms, x, y FROM events NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2 AND type = 'cursor_move' "
      "ORDER BY rowid",
      [](const sqlite::Stmt& s) -> std::optional<CursorPoint> {
        if (!is_int(s, 0) || !is_number_or_null(s, 1) || !is_number_or_null(s, 2)) return std::nullopt;
        return CursorPoint{static_cast<std::uint64_t>(s.int64(0)), real_or_zero(s, 1), real_or_zero(s, 2)};
      });
  auto by_time = [](const CursorPoint& a, const CursorPoint& b) { return a.t_ms < b.t_ms; };
  if (!std::is_sorted(out.begin(), out.end(), by_time)) std::stable_sort(out.begin(), out.end(), by_time);
  return out;
}

}  // namespace pivra::events_db
