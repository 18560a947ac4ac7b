#include "model/library/recovery.h"
#include "model/library/finish_room.h"

#include "base/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "media/recording/fragments.h"
#include "model/project/project.h"
#include "base/bundle_files.h"
#include "base/diag.h"
#include "base/replace_file.h"
#include "base/utf8.h"
#include "store/events_db.h"
#include "store/path_exists.h"

namespace pivra::recovery {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kFallbackWidth = 1920;
constexpr std::uint32_t kFallbackHeight = 1080;
// Containers nest a few levels deep in real movies; a crafted file gets no
// deeper walk than this.
constexpr int kMaxBoxDepth = 16;
constexpr std::uint64_t kTkhdMinV0 = 92;   // 8-byte header + 84 + width + height
constexpr std::uint64_t kTkhdMinV1 = 104;  // the version-1 fields sit 12 bytes later

using Fd = base::UniqueFd;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// Reads `n` bytes at `offset` of the movie; false when they are not there.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t n, unsigned char* out)>;

using Dimensions = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

bool is_container(const unsigned char* type) {
  static constexpr std::array<std::string_view, 6> kContainers = {"moov", "trak", "mdia", "minf", "stbl", "edts"};
  std::string_view t(reinterpret_cast<const char*>(type), 4);
  for (auto c : kContainers)
    if (c == t) return true;
  return false;
}

// Walks the boxes in [begin, end). The outcome: found, or the walk ended
// (a broken box stops everything), or nothing found here.
enum class Walk { found, stop, none };

Walk walk(const ReadAt& read, std::uint64_t begin, std::uint64_t end, int depth, Dimensions& out) {
  if (depth > kMaxBoxDepth) return Walk::stop;
  std::uint64_t pos = begin;
  while (pos < end) {
    unsigned char head[16];
    if (end - pos < 8 || !read(pos, 8, head)) return Walk::stop;
    std::uint64_t size = be32(head);
    std::uint64_t header = 8;
    if (size == 1) {
      if (end - pos < 16 || !read(pos + 8, 8, head + 8)) return Walk::stop;
      size = be64(head + 8);
      header = 16;
    } else if (size == 0) {
      size = end - pos;
    }
    if (size < 8 || size < header || size > end - pos) return Walk::stop;
    const unsigned char* type = head + 4;
    if (std::memcmp(type, "tkhd", 4) == 0 && size >= kTkhdMinV0) {
      unsigned char version = 0;
      if (!read(pos + header, 1, &version)) return Walk::stop;
      std::uint64_t at = version == 1 ? 96 : 84;
      if (size >= (version == 1 ? kTkhdMinV1 : kTkhdMinV0)) {
        unsigned char wh[8];
        if (!read(pos + at, 8, wh)) return Walk::stop;
        std::uint32_t w = be32(wh), h = be32(wh + 4);
        if (w >= 0x20000 && h >= 0x20000) {
          out = std::pair(w >> 16, h >> 16);
          return Walk::found;
        }
      }
    } else if (is_container(type)) {
      Walk inner = walk(read, pos + header, pos + size, depth + 1, out);
      if (inner != Walk::none) return inner;
    }
    pos += size;
  }
  return Walk::none;
}

Dimensions dimensions(const ReadAt& read, std::uint64_t length) {
  Dimensions out;
  walk(read, 0, length, 0, out);
  return out;
}

std::optional<fs::path> resolve(const fs::path& bundle, project::TrackKind kind, const project::RecordingStore& store) {
  return store.resolve_track_path(bundle, {}, kind);
}

std::string file_name_or(const fs::path& p, std::string_view fallback) {
  std::string name = p.filename().string();
  return base::is_valid_utf8(name) ? name : std::string(fallback);
}

void put_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

bool pwrite_all(int fd, const unsigned char* data, std::size_t n, off_t offset) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, data, n, offset);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    offset += w;
  }
  return true;
}

bool pread_all(int fd, unsigned char* out, std::size_t n, off_t offset) {
  while (n > 0) {
    ssize_t r = ::pread(fd, out, n, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    out += r;
    n -= static_cast<std::size_t>(r);
    offset += r;
  }
  return true;
}

std::uint32_t clamp32(std::uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

}  // namespace

std::expected<void, std::string> write_recording_lock(const fs::path& bundle) {
  Fd fd(::open((bundle / kLockFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return std::unexpected(std::strerror(errno));
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  std::string text = "pivra-recording\nstarted=" + std::to_string(secs > 0 ? secs : 0) + "\n";
  if (!pwrite_all(fd.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0))
    return std::unexpected(std::strerror(errno));
  if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(kFinishRoomBytes)) != 0) {
    diag::log(fmt::format("recording lock: no room kept for the end of the take: {}", std::strerror(errno)));
  }
  return {};
}

void release_finish_room(const fs::path& bundle) {
  Fd fd(::open((bundle / kLockFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Blocks allocated past the end go with a change of size on every file
  // system (tmpfs keeps them through a truncate to the same size): to
  // nothing, then the text again.
  std::string text(static_cast<std::size_t>(std::min<off_t>(st.st_size, 4096)), '\0');
  if (!pread_all(fd.get(), reinterpret_cast<unsigned char*>(text.data()), text.size(), 0)) text.clear();
  if (::ftruncate(fd.get(), 0) != 0) return;
  (void)pwrite_all(fd.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0);
}

void clear_recording_lock(const fs::path& bundle) {
  std::error_code ec;
  fs::remove(bundle / kLockFile, ec);
}

namespace {

// The rows of an interrupted take may still sit in its database's log, which
// a reader of a file from anywhere does not apply; the movie's whole
// fragments say how long it is as surely, so the longer of the two counts.
std::optional<std::uint64_t> interrupted_length_ms(const fs::path& bundle, const fs::path& screen,
                                                   const project::RecordingStore& store) {
  auto rows = project::peek_event_duration_ms(bundle, store);
  std::optional<std::uint64_t> movie;
  if (auto fragments = media::recording::complete_fragments(screen)) movie = fragments->duration_ms;
  if (rows && movie) return std::max(*rows, *movie);
  return rows ? rows : movie;
}

}  // namespace

std::vector<IncompleteRecording> find_incomplete_recordings_in(const fs::path& dir,
                                                               const project::RecordingStore& store) {
  std::vector<IncompleteRecording> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (!it->is_directory(ec) || ec || !library::is_bundle_path(p)) continue;
    if (store::path_exists(p / base::bundle::kSession)) {
      clear_recording_lock(p);
      continue;
    }
    const auto screen = resolve(p, project::TrackKind::screen, store);
    if (!screen) continue;
    auto modified = library::modified_no_follow(p);
    if (!modified) continue;
    std::uint64_t size = library::dir_size(p);
    if (!fs::exists(fs::symlink_status(p / kLockFile, ec))) continue;
    out.push_back(IncompleteRecording{p, p.filename().string(), *modified, size, interrupted_length_ms(p, *screen, store)});
  }
  library::sort_newest_first(out);
  return out;
}

std::vector<IncompleteRecording> find_incomplete_recordings() {
  static const project::BundleRecordingStore store;
  return find_incomplete_recordings_in(library::recordings_dir(), store);
}

bool repair_wav_header(const fs::path& file, std::uint64_t rf64_above) {
  // A link could point the write at a file outside the bundle.
  Fd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto length = static_cast<std::uint64_t>(st.st_size);
  unsigned char magic[4];
  if (length < 44 || !pread_all(fd.get(), magic, 4, 0) || std::memcmp(magic, "RIFF", 4) != 0) return false;
  if (length - 44 > rf64_above) {
    unsigned char channels[2];
    if (!pread_all(fd.get(), channels, 2, 22)) return false;
    const auto count = static_cast<std::uint16_t>(channels[0] | (channels[1] << 8));
    return wav::convert_to_rf64(fd.get(), length, length - 44, count == 0 ? 1 : count);
  }
  unsigned char riff[4], data[4];
  put_le32(riff, clamp32(length - 8));
  put_le32(data, clamp32(length - 44));
  return pwrite_all(fd.get(), riff, 4, 4) && pwrite_all(fd.get(), data, 4, 40);
}

std::expected<fs::path, std::string> recover_recording(const fs::path& bundle, const project::RecordingStore& store) {
  std::error_code ec;
  if (!fs::is_directory(bundle, ec)) return std::unexpected("not a valid recording directory");
  if (store::path_exists(bundle / base::bundle::kSession)) {
    clear_recording_lock(bundle);
    return bundle;
  }
  // A take that died on a full disk has no room of its own for what follows.
  release_finish_room(bundle);
  project::SessionManifest manifest;
  std::uint32_t width = kFallbackWidth, height = kFallbackHeight;
  if (auto screen = resolve(bundle, project::TrackKind::screen, store)) {
    if (auto d = movie_file_dimensions(*screen)) std::tie(width, height) = *d;
    manifest.tracks.push_back({project::TrackKind::screen, file_name_or(*screen, base::bundle::kScreen)});
  }
  if (auto camera = resolve(bundle, project::TrackKind::camera, store))
    manifest.tracks.push_back({project::TrackKind::camera, file_name_or(*camera, base::bundle::kCamera)});
  for (auto [name, kind] : {std::pair{base::bundle::kMicAudio, project::TrackKind::mic_audio},
                            std::pair{base::bundle::kSystemAudio, project::TrackKind::system_audio}}) {
    fs::path p = bundle / name;
    if (!store::path_exists(p)) continue;
    (void)repair_wav_header(p);
    manifest.tracks.push_back({kind, std::string(name)});
  }
  if (manifest.tracks.empty()) return std::unexpected("no tracks found; cannot recover");

  // The database may list frames and sound the files lost with the crash:
  // the timeline keeps what they hold, so that no clip points past them.
  if (store::path_exists(bundle / events_db::kFileName)) {
    auto events = store::EventWriter::create(bundle);
    if (!events) return std::unexpected(events.error().message());
    if (auto trimmed = trim_timeline_to_media(bundle, *events); !trimmed) return std::unexpected(trimmed.error());
    if (auto r = events->checkpoint(); !r) return std::unexpected(r.error().message());
  }

  manifest.format_version = project::kSessionFormatVersion;
  // What the take wrote after the last checkpoint is still in the log: the
  // readers of its duration, pauses and events see it only once folded in.
  if (auto folded = events_db::fold_log(bundle); !folded)
    diag::warn(fmt::format("recover: the events log of {} stays unread: {}", bundle.string(), folded.error().message()));
  // A pause still open at the crash lasted to the end of what was recorded.
  manifest.pauses = events_db::load_pauses(bundle, project::peek_event_duration_ms(bundle, store).value_or(0));
  manifest.canvas = {width, height};
  manifest.capture_rect = {0, 0, static_cast<double>(width), static_cast<double>(height)};
  auto text = manifest.serialize();
  if (!text) return std::unexpected(text.error().message());
  base::ReplaceOptions options;
  options.temp_name = std::string(base::bundle::kSessionTemp);
  if (auto r = base::replace_file(bundle / base::bundle::kSession, *text, options); !r)
    return std::unexpected(r.error().code ? r.error().code.message() : r.error().message());
  clear_recording_lock(bundle);
  return bundle;
}

std::expected<fs::path, std::string> recover_recording(const fs::path& bundle) {
  static const project::BundleRecordingStore store;
  return recover_recording(bundle, store);
}

std::expected<void, std::string> discard_incomplete(const fs::path& bundle) {
  if (!library::is_bundle_path(bundle)) return std::unexpected("can only discard Vantrel projects");
  if (store::path_exists(bundle / base::bundle::kSession)) return std::unexpected("finished recordings should be deleted from Recents");
  std::error_code ec;
  fs::remove_all(bundle, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> movie_dimensions(std::string_view bytes) {
  ReadAt read = [&](std::uint64_t offset, std::size_t n, unsigned char* out) {
    if (offset > bytes.size() || bytes.size() - offset < n) return false;
    std::memcpy(out, bytes.data() + offset, n);
    return true;
  };
  return dimensions(read, bytes.size());
}

std::optional<std::uint64_t> wav_file_frames(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  unsigned char header[44];
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !pread_all(fd.get(), header, sizeof header, 0) ||
      std::memcmp(header, "RIFF", 4) != 0) {
    return std::nullopt;
  }
  const auto channels = static_cast<std::uint16_t>(header[22] | (header[23] << 8));
  const std::uint64_t data = static_cast<std::uint64_t>(st.st_size) > 44 ? static_cast<std::uint64_t>(st.st_size) - 44 : 0;
  return data / (2 * std::max<std::uint16_t>(channels, 1));
}

std::expected<std::optional<std::uint64_t>, std::string> trim_timeline_to_media(const fs::path& bundle,
                                                                                store::EventWriter& events) {
  // A movie whose last fragment was cut short is cut back to the fragments
  // that play (in place: no space is needed), and holds their frames.
  const auto movie_frames = [&](std::string_view name) -> std::optional<std::uint64_t> {
    if (!store::path_exists(bundle / name)) return std::nullopt;
    return media::recording::cut_to_complete_fragments(bundle / name);  // none: no movie of ours, left as it is
  };
  const auto wav_frames = [&](std::string_view name) -> std::optional<std::uint64_t> {
    if (!store::path_exists(bundle / name)) return std::nullopt;
    return wav_file_frames(bundle / name).value_or(0);
  };
  store::MediaHeld held{movie_frames(base::bundle::kScreen), movie_frames(base::bundle::kCamera),
                        wav_frames(base::bundle::kMicAudio), wav_frames(base::bundle::kSystemAudio)};
  // Frame rows are written in batches: a take killed after a fragment went
  // to disk but before the rows of its last frames keeps those frames, timed
  // by the movie's own clock from the first row (which is its time zero).
  for (const auto& [track, name, frames] : {std::tuple{store::TrackKind::screen, base::bundle::kScreen, held.screen_frames},
                                           std::tuple{store::TrackKind::camera, base::bundle::kCamera, held.camera_frames}}) {
    if (!frames) continue;
    auto rows = events.frame_rows(track);
    if (!rows) return std::unexpected(rows.error().message());
    if (!*rows || (*rows)->next_index >= *frames) continue;
    const auto movie = media::recording::complete_fragments(bundle / name, (*rows)->next_index);
    if (!movie || !movie->first_start_ns) continue;
    std::uint64_t index = (*rows)->next_index, last = (*rows)->last_t_ns;
    for (const auto start : movie->starts_ns) {
      last = std::max(last + 1, (*rows)->first_t_ns + (start - std::min(start, *movie->first_start_ns)));
      if (auto r = events.append_video_sample(track, index++, last); !r) return std::unexpected(r.error().message());
    }
  }
  auto end = events.trim_to_media(held);
  if (!end) return std::unexpected(end.error().message());
  return *end;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> movie_file_dimensions(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  ReadAt read = [&](std::uint64_t offset, std::size_t n, unsigned char* out) {
    return pread_all(fd.get(), out, n, static_cast<off_t>(offset));
  };
  return dimensions(read, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace pivra::recovery
