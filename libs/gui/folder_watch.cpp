#include "gui/folder_watch.h"

#include <QFile>
#include <QFileSystemWatcher>

namespace pivra::gui {

namespace {
const std::filesystem::path kNoFolder;

QString name_of(const std::filesystem::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }
}  // namespace

// Qt's watcher reads the kernel's notifications (inotify) from the loop of
// the thread that made it: no thread and no timer of its own.
struct FolderWatch::Impl {
  std::filesystem::path folder;
  std::function<void()> changed;
  QFileSystemWatcher watcher;
  QString watched;  // the folder, or while it does not exist the nearest parent that does

  bool on_folder() const { return watched == name_of(folder); }
  bool in_place() const { return !watched.isEmpty() && watcher.directories().contains(watched); }

  // The folder, else its nearest parent that exists, which tells when the
  // folder is made.
  void arm() {
    if (!watched.isEmpty()) watcher.removePath(watched);
    watched.clear();
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
      if (watcher.addPath(name_of(p))) {
        watched = name_of(p);
        return;
      }
      if (p == p.parent_path()) return;
    }
  }

  // A change of the folder's entries, or of the folder itself (Qt has let
  // a removed folder go by now): watched again from where it can be.
  void on_change() {
    const bool was_on_folder = on_folder();
    if (!was_on_folder || !in_place()) arm();
    if (was_on_folder || on_folder())
      if (changed) changed();
  }
};

FolderWatch::FolderWatch() = default;
FolderWatch::~FolderWatch() = default;
FolderWatch::FolderWatch(FolderWatch&&) noexcept = default;
FolderWatch& FolderWatch::operator=(FolderWatch&&) noexcept = default;

FolderWatch::FolderWatch(std::filesystem::path folder, std::function<void()> changed)
    : impl_(std::make_unique<Impl>()) {
  Impl& w = *impl_;
  w.folder = std::move(folder);
  w.changed = std::move(changed);
  w.arm();
  // Queued: `changed` may drop this watch, which must not happen inside the
  // watcher's own signal; a call queued for a dropped watch is dropped too.
  QObject::connect(
      &w.watcher, &QFileSystemWatcher::directoryChanged, &w.watcher, [&w](const QString&) { w.on_change(); },
      Qt::QueuedConnection);
}

const std::filesystem::path& FolderWatch::folder() const { return impl_ ? impl_->folder : kNoFolder; }

bool FolderWatch::watching() const { return impl_ && impl_->in_place(); }

}  // namespace pivra::gui
