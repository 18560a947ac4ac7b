#include "base/file_name.h"
#include "store/timeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "store/events_db.h"
#include "store/parallel_scan.h"
#include "store/path_exists.h"
#include "base/diag.h"
#include "base/saturating.h"

namespace pivra::store {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

std::optional<sqlite::Db> open_index_db(const fs::path& dir) {
  if (!path_exists(dir / events_db::kFileName)) return std::nullopt;
  auto db = events_db::open_read_only(dir);
  if (!db) {
    diag::warn(db.error().message());
    return std::nullopt;
  }
  return std::move(*db);
}

std::uint64_t video_end(const std::vector<std::uint64_t>& times, std::optional<std::uint32_t> fps) {
  if (times.empty()) return 0;
  std::uint64_t rate = fps ? std::max<std::uint32_t>(*fps, 1) : 60;
  return base::add_sat(*std::max_element(times.begin(), times.end()), kNsPerSecond / rate);
}

std::uint64_t audio_end(const std::vector<AudioChunk>& chunks) {
  std::uint64_t end = 0;
  for (const AudioChunk& c : chunks) {
    std::uint64_t len = c.sample_rate == 0 ? 0 : std::uint64_t{c.samples} * kNsPerSecond / c.sample_rate;
    end = std::max(end, base::add_sat(c.t_ns, len));
  }
  return end;
}

struct Frame {
  std::int64_t idx;
  std::uint64_t t_ns;
};

// Frame times by frame index; frames arrive in order, so this rarely sorts.
std::vector<std::uint64_t> in_index_order(std::vector<Frame> frames) {
  auto by_index = [](const Frame& a, const Frame& b) { return a.idx < b.idx; };
  if (!std::is_sorted(frames.begin(), frames.end(), by_index)) std::sort(frames.begin(), frames.end(), by_index);
  std::vector<std::uint64_t> times;
  times.reserve(frames.size());
  for (const Frame& f : frames) times.push_back(f.t_ns);
  return times;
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
  // The end of each track's last frame plus one frame of that track. The
  // tracks are found by skipping along idx_video_t and each maximum is one
  // index probe, so the query costs the same for a minute as for ten hours.
  constexpr std::string_view kTracks =
      "WITH RECURSIVE tracks(track) AS (\n"
      "  SELECT MIN(track) FROM video_samples\n"
      "  UNION ALL\n"
      "  SELECT (SELECT MIN(track) FROM video_samples WHERE track > tracks.track) FROM tracks\n"
      "  WHERE tracks.track IS NOT NULL)\n";
  auto video =
      table_exists(*db, "timeline_meta")
          ? single(fmt::format("{}SELECT COALESCE(MAX((SELECT MAX(t_ns) FROM video_samples v WHERE v.track = t.track)"
                               " + 1000000000 / MAX(COALESCE(m.encode_fps, 60), 1)), 0)\n"
                               "FROM tracks t LEFT JOIN timeline_meta m ON m.track = t.track\n"
                               "WHERE t.track IS NOT NULL",
                               kTracks))
          : single(fmt::format("{}SELECT COALESCE(MAX((SELECT MAX(t_ns) FROM video_samples v WHERE v.track = t.track)"
                               " + 1000000000 / 60), 0)\n"
                               "FROM tracks t WHERE t.track IS NOT NULL",
                               kTracks));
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

  // Scans in storage order and sorts here: walking the key indexes would
  // fetch every row from the table one by one, several times slower on long
  // recordings.
  constexpr std::string_view kVideo =
      "SELECT track, idx, t_ns FROM video_samples NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid";
  if (!sqlite::Stmt::prepare(*db, kVideo)) return {};
  constexpr std::string_view kAudio =
      "SELECT track, t_ns, samples, sample_rate, channels FROM audio_samples NOT INDEXED "
      "WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid";
  const bool has_audio = timeline::table_exists(*db, "audio_samples");
  if (has_audio && !sqlite::Stmt::prepare(*db, kAudio)) return {};
  std::optional<sqlite::Stmt> meta;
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
  struct TrackFrame {
    bool camera;
    Frame frame;
  };
  auto frames = events_db::scan_rowid_ranges<TrackFrame>(
      *db, dir, "video_samples", kVideo, [](const sqlite::Stmt& s) -> std::optional<TrackFrame> {
        if (s.type(0) != SQLITE_TEXT || !all_ints(s, {1, 2})) return std::nullopt;
        std::string_view track = s.text(0);
        if (track != "screen" && track != "camera") return std::nullopt;
        return TrackFrame{track == "camera", {s.int64(1), static_cast<std::uint64_t>(s.int64(2))}};
      });
  std::vector<Frame> screen, camera;
  for (const TrackFrame& f : frames) (f.camera ? camera : screen).push_back(f.frame);
  index.screen = in_index_order(std::move(screen));
  index.camera = in_index_order(std::move(camera));
  if (has_audio) {
    // Rows by id; each track's chunks keep that order.
    struct TrackChunk {
      bool sys;
      AudioChunk chunk;
    };
    auto chunks = events_db::scan_rowid_ranges<TrackChunk>(
        *db, dir, "audio_samples", kAudio, [](const sqlite::Stmt& s) -> std::optional<TrackChunk> {
          if (s.type(0) != SQLITE_TEXT || !all_ints(s, {1, 2, 3, 4})) return std::nullopt;
          std::string_view track = s.text(0);
          if (track != "mic" && track != "sys") return std::nullopt;
          return TrackChunk{track == "sys",
                            {static_cast<std::uint64_t>(s.int64(1)), static_cast<std::uint32_t>(s.int64(2)),
                             static_cast<std::uint32_t>(s.int64(3)), static_cast<std::uint16_t>(s.int64(4))}};
        });
    for (const TrackChunk& c : chunks) (c.sys ? index.sys : index.mic).push_back(c.chunk);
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

// A manifest comes from disk: only a plain file name is joined to the
// recording folder, so no track file can be read from outside it.
std::optional<fs::path> resolve_track_path(const fs::path& dir, const std::vector<Track>& tracks,
                                           TrackKind kind) {
  auto first = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.kind == kind; });
  // Links are followed only while they stay in the bundle.
  if (first != tracks.end())
    if (auto p = base::confined_file(dir, first->file)) return p;
  for (std::string_view name : track_default_files(kind))
    if (auto p = base::confined_file(dir, name)) return p;
  return std::nullopt;
}

}  // namespace session

}  // namespace pivra::store
