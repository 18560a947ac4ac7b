#include "gui/drag_out.h"

#include <QApplication>
#include <QBuffer>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <limits>

#include "base/replace_file.h"
#include "gui/window.h"

namespace pivra::gui {

QSize file_drag_thumbnail_size(QSize image) {
  if (image.width() <= 1 || image.height() <= 1) return {96, 96};
  double scale = std::min({128.0 / image.width(), 128.0 / image.height(), 1.0});
  return {std::max(1, int(image.width() * scale + 0.5)),
          std::max(1, int(image.height() * scale + 0.5))};
}

namespace {
QPixmap thumbnail(const QString& path) {
  // Read whole first: a FIFO or a device at the name gives the file's icon
  // instead of blocking the drag.
  auto bytes = base::read_file(path.toStdString(), base::kPictureRead);
  QByteArray data;
  if (bytes && bytes->size() <= std::size_t(std::numeric_limits<int>::max()))
    data = QByteArray(bytes->data(), qsizetype(bytes->size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  QSize size = bytes && reader.canRead() ? reader.size() : QSize();
  if (size.width() > 1 && size.height() > 1) {
    // Decode straight at thumbnail size: a 4K screenshot need not be read whole.
    reader.setScaledSize(file_drag_thumbnail_size(size));
    QImage image = reader.read();
    if (!image.isNull()) return QPixmap::fromImage(image);
  }
  QSize icon = file_drag_thumbnail_size({});
  return QFileIconProvider().icon(QFileInfo(path)).pixmap(icon);
}
}  // namespace

FileDragResult begin_file_drag(Window& window, const std::filesystem::path& file) {
  QWidget* w = window.qt_widget();
  if (!w || !QApplication::mouseButtons()) return FileDragResult::NotStarted;
  QString path = QString::fromStdString(file.string());
  auto* mime = new QMimeData;  // the drag owns it
  mime->setUrls({QUrl::fromLocalFile(path)});
  auto* drag = new QDrag(w);  // deleted by Qt after the drop
  drag->setMimeData(mime);
  QPixmap thumb = thumbnail(path);
  drag->setPixmap(thumb);
  drag->setHotSpot(QPoint(thumb.width() / 2, thumb.height() / 2));
  window.end_drag();  // the framework's own drag gives way to the system's
  Qt::DropAction done = drag->exec(Qt::CopyAction, Qt::CopyAction);
  return done == Qt::CopyAction ? FileDragResult::Copied : FileDragResult::Cancelled;
}

}  // namespace pivra::gui
