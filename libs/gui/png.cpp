#include "gui/png.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace pivra::gui {

QImage decode_png(std::string_view bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, "png");
  // The built-in PNG reader only: no plugin is asked.
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

}  // namespace pivra::gui
