#include "core/timeline.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/events_db.h"
#include "core/path_exists.h"

namespace pivra {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::optional<sqlite::Db> open_index_db(const fs::path& dir) {
  if (!path_exists(dir / events_db::kFileName)) return std::nullopt;
  auto db = events_db::open_read_only(dir);
  if (!db) return std::nullopt;
  return std::move(*db);
}

std::uint64_t video_end(const std::vector<std::uint64_t>& times, std::optional<std::uint32_t> fps) {
  if (times.empty()) return 0;
  std::uint64_t rate = fps ? std::max<std::uint32_t>(*fps, 1) : 60;
  return add_sat(*std::max_element(times.begin(), times.end()), kNsPerSecond / rate);
}

std::uint64_t audio_end(const std::vector<AudioChunk>& chunks) {
  std::uint64_t end = 0;
  for (const AudioChunk& c : chunks) {
    std::uint64_t len = c.sample_rate == 0 ? 0 : std::uint64_t{c.samples} * kNsPerSecond / c.sample_rate;
    end = std::max(end, add_sat(c.t_ns, len));
  }
  return end;
}

bool all_ints(const sqlite::Stmt& s, std::initializer_list<int> cols) {
  return std::all_of(cols.begin(), cols.end(), [&](int c) { return s.type(c) == SQLITE_INTEGER; });
}

}  // namespace

namespace timeline {

bool table_exists(const sqlite::Db& db, std::string_view name) {
  auto stmt = sqlite::Stmt::prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt) return false;
  stmt->bind(1, name);
  auto row = stmt->step();
  return row && *row;
}

std::optional<std::uint64_t> peek_duration_ms(const fs::path& dir) {
  auto db = open_index_db(dir);
  if (!db || !table_exists(*db, "video_samples")) return std::nullopt;
  auto single = [&](std::string_view sql) -> std::optional<std::int64_t> {
    auto stmt = sqlite::Stmt::prepare(*db, sql);
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row || stmt->type(0) != SQLITE_INTEGER) return std::nullopt;
    return stmt->int64(0);
  };
  auto video = table_exists(*db, "timeline_meta")
                   ? single(
                         "SELECT COALESCE(MAX(v.t_ns + 1000000000 / MAX(COALESCE(m.encode_fps, 60), 1)), 0)\n"
                         "FROM video_samples v\n"
                         "LEFT JOIN timeline_meta m ON m.track = v.track")
                   : single("SELECT COALESCE(MAX(t_ns + 1000000000 / 60), 0) FROM video_samples");
  if (!video) return std::nullopt;
  std::int64_t audio = 0;
  if (table_exists(*db, "audio_samples"))
    audio = single(
                "SELECT COALESCE(MAX(t_ns + CASE WHEN sample_rate > 0 THEN samples * 1000000000 / "
                "sample_rate ELSE 0 END), 0) FROM audio_samples")
                .value_or(0);
  std::int64_t end = std::max(*video, audio);
  if (end <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(end / 1'000'000);
}

}  // namespace timeline

TimelineIndex TimelineIndex::load(const fs::path& dir) {
  TimelineIndex index;
  auto db = open_index_db(dir);
  if (!db || !timeline::table_exists(*db, "video_samples")) return index;

  auto video = sqlite::Stmt::prepare(*db, "SELECT track, idx, t_ns FROM video_samples ORDER BY track, idx");
  if (!video) return {};
  std::optional<sqlite::Stmt> audio, meta;
  if (timeline::table_exists(*db, "audio_samples")) {
    auto s = sqlite::Stmt::prepare(
        *db, "SELECT track, t_ns, samples, sample_rate, channels FROM audio_samples ORDER BY track, id");
    if (!s) return {};
    audio = std::move(*s);
  }
  if (timeline::table_exists(*db, "timeline_meta")) {
    auto s = sqlite::Stmt::prepare(*db, "SELECT track, encode_fps FROM timeline_meta");
    if (!s) return {};
    meta = std::move(*s);
  }

  // Rows with columns of the wrong type are skipped; a stepping error keeps
  // the rows read so far.
  auto each = [](sqlite::Stmt& s, auto&& row) {
    for (;;) {
      auto more = s.step();
      if (!more || !*more) return;
      if (s.type(0) == SQLITE_TEXT) row(s.text(0));
    }
  };
  each(*video, [&](std::string_view track) {
    if (!all_ints(*video, {1, 2})) return;
    auto t = static_cast<std::uint64_t>(video->int64(2));
    if (track == "screen") index.screen.push_back(t);
    else if (track == "camera") index.camera.push_back(t);
  });
  if (audio) {
    each(*audio, [&](std::string_view track) {
      if (!all_ints(*audio, {1, 2, 3, 4})) return;
      AudioChunk c{static_cast<std::uint64_t>(audio->int64(1)),
                   static_cast<std::uint32_t>(audio->int64(2)),
                   static_cast<std::uint32_t>(audio->int64(3)),
                   static_cast<std::uint16_t>(audio->int64(4))};
      if (track == "mic") index.mic.push_back(c);
      else if (track == "sys") index.sys.push_back(c);
    });
  }
  if (meta) {
    each(*meta, [&](std::string_view track) {
      std::optional<std::uint32_t> fps;
      if (meta->type(1) == SQLITE_INTEGER) {
        std::int64_t v = meta->int64(1);
        if (v >= 0 && v <= std::numeric_limits<std::uint32_t>::max()) fps = static_cast<std::uint32_t>(v);
      } else if (meta->type(1) != SQLITE_NULL) {
        return;
      }
      if (track == "screen") index.screen_fps = fps;
      else if (track == "camera") index.camera_fps = fps;
    });
  }
  return index;
}

std::uint64_t TimelineIndex::duration_ns() const {
  return std::max({video_end(screen, screen_fps), video_end(camera, camera_fps), audio_end(mic),
                   audio_end(sys)});
}

namespace session {

namespace {
// A manifest comes from disk: a track file that is absolute or climbs out
// with ".." would make the editor read files outside the recording.
bool stays_inside(const std::string& file) {
  fs::path p(file);
  if (file.empty() || p.is_absolute()) return false;
  return std::none_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}
}  // namespace

std::optional<fs::path> resolve_track_path(const fs::path& dir, const std::vector<Track>& tracks,
                                           TrackKind kind) {
  auto first = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.kind == kind; });
  if (first != tracks.end() && stays_inside(first->file)) {
    fs::path p = dir / first->file;
    if (path_exists(p)) return p;
  }
  for (std::string_view name : track_default_files(kind)) {
    fs::path p = dir / name;
    if (path_exists(p)) return p;
  }
  return std::nullopt;
}

}  // namespace session

}  // namespace pivra
