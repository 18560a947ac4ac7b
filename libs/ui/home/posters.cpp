// The posters of the home window's cards: `.poster.jpg` in each recording
// folder, made from the first video frame when missing or unreadable,
// decoded off the UI thread and kept while the folder stays listed.

#include <fcntl.h>
#include <sys/stat.h>

#include <QImage>
#include <QString>

#include "model/library/library.h"
#include "model/project/session_manifest.h"
#include "ui/home/home_view.h"
#include "ui/toolkit/thumbnails.h"
#include "ui/preview/preview.h"

namespace pivra::home {

namespace fs = std::filesystem;

Poster decode_image_file(const fs::path& file) {
  const auto bytes = toolkit::read_picture_bytes(file);
  if (!bytes) return nullptr;
  QImage image = QImage::fromData(*bytes);
  if (image.isNull()) return nullptr;
  return gui::RenderImage::from_qimage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

namespace {

// Writing the poster into the folder touches the folder's modification
// time, by which the list is sorted: it is put back afterwards.
class KeepModifiedTime {
 public:
  explicit KeepModifiedTime(const fs::path& folder) : folder_(folder) {
    struct stat st {};
    if (::lstat(folder_.c_str(), &st) == 0) {
      times_[0] = st.st_atim;
      times_[1] = st.st_mtim;
      kept_ = true;
    }
  }
  ~KeepModifiedTime() {
    if (kept_) (void)::utimensat(AT_FDCWD, folder_.c_str(), times_, AT_SYMLINK_NOFOLLOW);
  }
  KeepModifiedTime(const KeepModifiedTime&) = delete;
  KeepModifiedTime& operator=(const KeepModifiedTime&) = delete;

 private:
  fs::path folder_;
  struct timespec times_[2] {};
  bool kept_ = false;
};

gui::Task<void> poster_task(gui::WeakEntity<HomeView> self, gui::AsyncApp async, fs::path folder) {
  auto load = async.background().run([folder] { return HomeView::load_poster(folder); });
  Poster poster = co_await load;
  (void)async.update(self, [&](HomeView& v, gui::Context<HomeView>& cx) {
    v.finish_poster(folder, std::move(poster), cx);
  });
}

}  // namespace

Poster HomeView::load_poster(const fs::path& folder) {
  const fs::path file = folder / kPosterName;
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(file, ec)))
    if (Poster cached = decode_image_file(file)) return cached;
  static const project::BundleRecordingStore store;
  const auto video = library::poster_video_path(folder, store);
  if (!video) return nullptr;
  {
    KeepModifiedTime keep(folder);
    if (!preview::extract_poster(*video, file, kPosterWidth, kPosterHeight)) return nullptr;
  }
  return decode_image_file(file);
}

void HomeView::sync_posters(gui::Context<HomeView>& cx) {
  std::set<fs::path> listed;
  for (const RecordingSummary& r : recordings) listed.insert(r.path);
  std::erase_if(posters, [&](const auto& entry) { return !listed.contains(entry.first); });
  std::erase_if(posters_loading, [&](const fs::path& p) { return !listed.contains(p); });
  std::erase_if(posters_failed, [&](const fs::path& p) { return !listed.contains(p); });
  const state::AppState* st = app_state.read(cx.app());
  for (const RecordingSummary& r : recordings) {
    if (posters.contains(r.path) || posters_loading.contains(r.path) || posters_failed.contains(r.path)) continue;
    // The running take's movie is still being written: its poster waits
    // until the take has ended (a failed one would not be tried again).
    if (st && is_running_take(*st, r.path)) continue;
    posters_loading.insert(r.path);
    cx.spawn([folder = r.path](gui::WeakEntity<HomeView> self, gui::AsyncApp async) {
        return poster_task(std::move(self), std::move(async), folder);
      }).detach();
  }
}

void HomeView::finish_poster(const fs::path& folder, Poster poster, gui::Context<HomeView>& cx) {
  posters_loading.erase(folder);
  if (poster) posters[folder] = std::move(poster);
  else posters_failed.insert(folder);
  cx.notify();
}

}  // namespace pivra::home
