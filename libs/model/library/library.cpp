#include "model/library/library.h"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "model/project/clip_ops.h"
#include "model/project/project.h"
#include "model/settings/credentials.h"
#include "model/settings/settings.h"
#include "base/bundle_files.h"
#include "base/replace_file.h"
#include "base/utf8.h"

namespace pivra::library {

namespace fs = std::filesystem;

namespace {

std::string last_component(const fs::path& p) {
  fs::path q = p.filename().empty() ? p.parent_path() : p;
  return q.filename().string();
}

}  // namespace

bool is_bundle_path(const fs::path& bundle) {
  std::string name = last_component(bundle);
  return base::is_valid_utf8(name) && project::is_project_bundle_name(name);
}

std::optional<FileTime> modified_no_follow(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

fs::path recordings_dir() {
  // Only the folder is wanted: the keyring is not asked for credentials.
  settings::MemoryCredentialStore no_credentials;
  settings::Settings s = settings::Settings::load_from(settings::config_dir(), no_credentials);
  if (s.advanced.recordings_folder && !s.advanced.recordings_folder->empty())
    return *s.advanced.recordings_folder;
  return settings::default_recordings_dir();
}

std::uint64_t dir_size(const fs::path& dir) {
  std::error_code ec;
  // A link named like a bundle (to /usr, say) is not walked: links are never
  // followed while summing.
  if (fs::is_symlink(fs::symlink_status(dir, ec))) return 0;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    auto st = it->symlink_status(ec);
    if (ec) continue;
    if (fs::is_regular_file(st)) {
      auto size = it->file_size(ec);
      if (!ec) total += size;
    } else if (fs::is_directory(st)) {
      total += dir_size(it->path());
    }
  }
  return total;
}

std::optional<project::SessionManifest> manifest_of(const fs::path& bundle) {
  auto text = base::read_file(bundle / base::bundle::kSession);
  if (!text) return std::nullopt;
  auto manifest = project::SessionManifest::deserialize_from_str(*text);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

namespace {

// The media's length less the pauses, which the take's first clips leave out.
std::optional<std::uint64_t> take_length_ms(std::optional<std::uint64_t> media_ms,
                                            const std::optional<project::SessionManifest>& manifest) {
  if (!media_ms || !manifest || manifest->pauses.empty()) return media_ms;
  std::uint64_t kept = 0;
  for (const auto& clip : project::first_clips(*media_ms, manifest->pauses)) kept += clip.end_ms - clip.start_ms;
  return kept;
}

}  // namespace

std::vector<RecordingSummary> scan_recordings_dir(const fs::path& dir, const project::RecordingStore& store) {
  std::vector<RecordingSummary> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (!it->is_directory(ec) || ec) continue;
    const fs::path& p = it->path();
    if (!is_bundle_path(p)) continue;
    auto modified = modified_no_follow(p);
    if (!modified) continue;
    const auto manifest = manifest_of(p);
    out.push_back(RecordingSummary{p, project::project_title(p),
                                   take_length_ms(project::peek_event_duration_ms(p, store), manifest), dir_size(p),
                                   *modified, modified_no_follow(p / base::bundle::kSession).value_or(*modified)});
  }
  return out;
}

std::vector<RecordingSummary> list_recordings_in(const fs::path& dir, const project::RecordingStore& store) {
  auto list = scan_recordings_dir(dir, store);
  // Newest first by when each take was made, the time its card shows (the
  // folder's own time only among equals): a take renamed or edited later,
  // which touches its folder, keeps its place.
  std::stable_sort(list.begin(), list.end(), [](const RecordingSummary& a, const RecordingSummary& b) {
    return std::tie(a.recorded, a.modified) > std::tie(b.recorded, b.modified);
  });
  if (list.size() > kMaxListed) list.resize(kMaxListed);
  return list;
}

std::vector<RecordingSummary> list_recordings() {
  static const project::BundleRecordingStore store;
  return list_recordings_in(recordings_dir(), store);
}

std::expected<void, std::string> delete_recording(const fs::path& bundle) {
  if (!is_bundle_path(bundle)) return std::unexpected("can only delete Vantrel projects");
  std::error_code ec;
  fs::remove_all(bundle, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> delete_recording_in(const fs::path& bundle, const fs::path& recordings_dir) {
  if (!is_bundle_path(bundle)) return std::unexpected("can only delete Vantrel projects");
  fs::path folder = bundle.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  std::error_code ec;
  // A link named like a bundle would take its target's contents with it.
  const auto st = fs::symlink_status(folder, ec);
  if (ec || fs::is_symlink(st) || !fs::is_directory(st)) return std::unexpected("not a project folder");
  // Links on the way to the recordings folder are resolved on both sides.
  const fs::path parent = fs::weakly_canonical(folder.parent_path(), ec);
  std::error_code dir_ec;
  const fs::path dir = fs::weakly_canonical(recordings_dir, dir_ec);
  if (ec || dir_ec || parent != dir) return std::unexpected("not in the recordings folder");
  return delete_recording(folder);
}

std::expected<void, std::string> clear_recording_keep_title(const fs::path& bundle) {
  std::error_code ec;
  // symlink_status: a bundle path that is a link is not followed elsewhere.
  if (!is_bundle_path(bundle) || !fs::is_directory(fs::symlink_status(bundle, ec))) return {};
  fs::directory_iterator it(bundle, ec), end;
  if (ec) return std::unexpected(ec.message());
  std::vector<fs::path> entries;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    if (it->path().filename() != base::bundle::kName) entries.push_back(it->path());
  }
  for (const auto& p : entries) {
    auto st = fs::symlink_status(p, ec);
    if (ec) return std::unexpected(ec.message());
    // remove_all does not follow links inside the tree; a link is removed
    // as a link.
    if (fs::is_directory(st)) fs::remove_all(p, ec);
    else fs::remove(p, ec);
    if (ec) return std::unexpected(ec.message());
  }
  return {};
}

std::optional<fs::path> poster_video_path(const fs::path& bundle, const project::RecordingStore& store) {
  std::vector<project::Track> tracks;
  if (auto manifest = manifest_of(bundle)) tracks = std::move(manifest->tracks);
  if (auto screen = store.resolve_track_path(bundle, tracks, project::TrackKind::screen)) return screen;
  return store.resolve_track_path(bundle, tracks, project::TrackKind::camera);
}

}  // namespace pivra::library
