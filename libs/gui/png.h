#pragma once
// PNG bytes decoded by Qt's own PNG reader. Qt's usual loading
// (QImage::loadFromData, QPixmap from a file, an icon from a file name)
// first asks every image-format plugin whether it reads the data, loading
// all of them (and the TIFF, WebP and JPEG libraries behind them): a few
// milliseconds the application does not spend while it starts.

#include <QImage>

#include <string_view>

namespace pivra::gui {

// A null image when the bytes are not a PNG that can be read.
QImage decode_png(std::string_view bytes);

}  // namespace pivra::gui
