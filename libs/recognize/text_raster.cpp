#include "recognize/text_raster.h"

#include "recognize/text_fit.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pivra::recognize::text_raster {

namespace {

// 72 dots per inch, so a point is a pixel.
constexpr int kDotsPerMeter72 = 2835;

struct Piece {
  std::unique_ptr<QTextLayout> layout;  // absent when nothing was laid out
  qreal width = 0;
  qreal ascent = 0;
  qreal descent = 0;
  qreal height = 0;
};

QFont choose_font(std::optional<std::string_view> name, bool bold, qreal size) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (name) {
    const QString family = QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size()))
                               .trimmed();  // trims Unicode white space
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
      font = QFont(family);
    }
  }
  font.setPointSizeF(size);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferNoHinting);  // fractional glyph positions, as laid out
  return font;
}

}  // namespace

std::optional<Bitmap> rasterize_text_font(std::string_view text, std::uint32_t color, bool bold,
                                          std::optional<std::string_view> font_name, float size) {
  if (text.empty() || !std::isfinite(size) || size <= 0.0f) {
    return std::nullopt;
  }
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    return std::nullopt;  // fonts need the GUI application
  }
  QImage measure(1, 1, QImage::Format_ARGB32_Premultiplied);
  measure.setDotsPerMeterX(kDotsPerMeter72);
  measure.setDotsPerMeterY(kDotsPerMeter72);
  const TextFit sized = text_fit(size);
  const qreal fit = sized.fit;
  const QFont font = choose_font(font_name, bold, sized.whole);
  const QFontMetricsF metrics(font, &measure);
  const qreal font_ascent = metrics.ascent() * fit;
  const qreal font_descent = metrics.descent() * fit;
  const qreal font_line_height = font_ascent + font_descent + metrics.leading() * fit;

  std::vector<Piece> pieces;
  const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (const QString& line : all.split(QLatin1Char('\n'))) {
    Piece piece;
    auto layout = std::make_unique<QTextLayout>(line, font, &measure);
    layout->beginLayout();
    QTextLine text_line = layout->createLine();
    if (text_line.isValid()) {
      text_line.setLineWidth(1e9);
      text_line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    if (!text_line.isValid()) {
      piece.ascent = font_ascent;
      piece.descent = font_descent;
      piece.height = font_line_height;
      pieces.push_back(std::move(piece));
      continue;
    }
    piece.width = text_line.naturalTextWidth() * fit;
    piece.ascent = text_line.ascent() * fit;
    piece.descent = text_line.descent() * fit;
    piece.height = std::max(piece.ascent + piece.descent,
                            piece.ascent + piece.descent + text_line.leading() * fit);
    if (line.isEmpty() || piece.height < 1) {
      piece.ascent = font_ascent;
      piece.descent = font_descent;
      piece.height = font_line_height;
    }
    piece.layout = std::move(layout);
    pieces.push_back(std::move(piece));
  }

  qreal widest = 0, total = 0;
  for (const auto& p : pieces) {
    widest = std::max(widest, p.width);
    total += p.height;
  }
  auto side = [](qreal v) {
    return static_cast<int>(std::clamp<qreal>(std::ceil(v), 1, kMaxSide));
  };
  const int width = side(widest + 72);
  const int height = side(total + 16);

  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) {
    return std::nullopt;
  }
  image.setDotsPerMeterX(kDotsPerMeter72);
  image.setDotsPerMeterY(kDotsPerMeter72);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(static_cast<int>(color & 0xff), static_cast<int>((color >> 8) & 0xff),
                          static_cast<int>((color >> 16) & 0xff),
                          static_cast<int>((color >> 24) & 0xff)));
    // The last piece sits 4 px above the bottom edge and the others stack
    // above it, so the first piece is at the top and the spare room too.
    qreal bottom = height - 4;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      if (it->layout) {
        const qreal baseline = bottom - it->descent;
        draw_fitted(painter, sized, QPointF(12, baseline - it->ascent),
                    [&](QPainter& p, QPointF at) { it->layout->draw(&p, at); });
      }
      bottom -= it->height;
    }
  }
  Bitmap bitmap;
  bitmap.width = static_cast<std::uint32_t>(width);
  bitmap.height = static_cast<std::uint32_t>(height);
  bitmap.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&bitmap.pixels[static_cast<std::size_t>(y) * width * 4], image.constScanLine(y),
                static_cast<std::size_t>(width) * 4);
  }
  return bitmap;
}

}  // namespace pivra::recognize::text_raster
