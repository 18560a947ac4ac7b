#include "gui/text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace pivra::gui {

ResolvedText ResolvedText::inherit(const TextStyle& s) const {
  ResolvedText r = *this;
  if (s.family) r.family = *s.family;
  if (s.size) r.size = *s.size;
  if (s.weight) r.weight = *s.weight;
  if (s.color) r.color = *s.color;
  if (s.line_height) r.line_height = *s.line_height;
  if (s.white_space) r.white_space = *s.white_space;
  if (s.overflow) r.overflow = *s.overflow;
  if (s.align) r.align = *s.align;
  if (s.italic) r.italic = *s.italic;
  if (s.max_lines) r.max_lines = *s.max_lines;
  return r;
}

QFont make_font(const ResolvedText& style) {
  QFont font;
  if (!style.family.empty()) font.setFamilies({QString::fromStdString(style.family)});
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.size))));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight, 100, 900)));
  font.setItalic(style.italic);
  return font;
}

namespace {
// UTF-16 index -> UTF-8 byte offset for every position of `s`, plus the end.
std::vector<std::uint32_t> byte_map(const QString& s) {
  std::vector<std::uint32_t> map;
  map.reserve(s.size() + 1);
  std::uint32_t byte = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    map.push_back(byte);
    char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
      map.push_back(byte);  // the low half is not a boundary; it maps to the same character
      byte += 4;
      ++i;
    } else if (c < 0x80) byte += 1;
    else if (c < 0x800) byte += 2;
    else byte += 3;
  }
  map.push_back(byte);
  return map;
}
}  // namespace

std::shared_ptr<TextLayout> TextLayout::create(std::string_view utf8, const ResolvedText& style,
                                               std::optional<float> max_width) {
  std::shared_ptr<TextLayout> t(new TextLayout());
  t->text_ = std::string(utf8);
  QFont font = make_font(style);
  QFontMetricsF metrics(font);
  QString original = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  std::vector<std::uint32_t> map = byte_map(original);
  QString shown = original;
  bool single_line = style.white_space == WhiteSpace::NoWrap;
  if (single_line && style.overflow == TextOverflow::Ellipsis && max_width &&
      metrics.horizontalAdvance(original) > *max_width) {
    shown = metrics.elidedText(original, Qt::ElideRight, *max_width);
    t->elided_ = true;
    // The visible prefix keeps its offsets; the ellipsis stands for the rest.
    qsizetype prefix = shown.endsWith(QChar(0x2026)) ? shown.size() - 1 : shown.size();
    map.resize(prefix + 1);
    map[prefix] = static_cast<std::uint32_t>(utf8.size());
    if (prefix < shown.size()) map.push_back(static_cast<std::uint32_t>(utf8.size()));
  }
  // A line break starts a new line (Qt's layout breaks only at its own separator,
  // one UTF-16 unit like the break, so the offsets stay as they are).
  shown.replace(QChar(u'\n'), QChar(QChar::LineSeparator));
  t->byte_at_utf16_ = std::move(map);
  t->line_height_ = style.line_height ? *style.line_height : static_cast<float>(std::ceil(metrics.lineSpacing()));

  float width_limit = max_width && (!single_line || style.align != TextAlign::Left) ? *max_width : 1e7f;
  if (max_width && *max_width < 1) width_limit = 1;
  float y = 0, widest = 0;
  const auto lay_out = [&] {
    t->layout_ = std::make_unique<QTextLayout>(shown, font);
    QTextOption option;
    option.setWrapMode(single_line ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    Qt::Alignment align = style.align == TextAlign::Center  ? Qt::AlignHCenter
                          : style.align == TextAlign::Right ? Qt::AlignRight
                                                            : Qt::AlignLeft;
    option.setAlignment(align);
    option.setUseDesignMetrics(true);
    t->layout_->setTextOption(option);
    t->layout_->setCacheEnabled(true);
    t->layout_->beginLayout();
    y = 0, widest = 0;
    while (true) {
      QTextLine line = t->layout_->createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width_limit);
      float natural = static_cast<float>(line.naturalTextWidth());
      widest = std::max(widest, natural);
      line.setPosition(QPointF(0, y + (t->line_height_ - line.height()) / 2));
      y += t->line_height_;
    }
    t->layout_->endLayout();
  };
  lay_out();
  // Wrapped past its lines: the last one holds the rest, cut with an
  // ellipsis (the visible part keeps its offsets, as above).
  if (!single_line && style.max_lines > 0 && t->layout_->lineCount() > style.max_lines && max_width) {
    const qsizetype last = t->layout_->lineAt(style.max_lines - 1).textStart();
    QString rest = shown.mid(last);
    rest.replace(QChar(QChar::LineSeparator), QChar(u' '));
    const QString cut = metrics.elidedText(rest, Qt::ElideRight, width_limit);
    shown = shown.left(last) + cut;
    t->elided_ = true;
    const qsizetype prefix = cut.endsWith(QChar(0x2026)) ? shown.size() - 1 : shown.size();
    auto& offsets = t->byte_at_utf16_;
    const std::uint32_t end = static_cast<std::uint32_t>(utf8.size());
    if (std::size_t(prefix) + 1 < offsets.size()) offsets.resize(std::size_t(prefix) + 1);
    offsets[std::size_t(prefix)] = end;
    while (offsets.size() < std::size_t(shown.size()) + 1) offsets.push_back(end);
    lay_out();
  }
  if (t->layout_->lineCount() == 0) y = t->line_height_;
  t->natural_width_ = widest;
  t->width_free_ = style.align == TextAlign::Left && !t->elided_ && (single_line || t->layout_->lineCount() <= 1);
  t->limit_free_ = t->width_free_ && single_line && style.overflow != TextOverflow::Ellipsis;
  // Aligned text fills the width it is aligned in.
  if (style.align != TextAlign::Left && max_width) widest = std::max(widest, *max_width);
  t->size_ = {std::ceil(widest), y};
  return t;
}

bool TextLayout::holds_for(std::optional<float> made_for, std::optional<float> max_width) const {
  if (made_for == max_width || limit_free_) return true;
  return width_free_ && (!max_width || natural_width_ <= *max_width);
}

TextLayout::~TextLayout() = default;

std::size_t TextLayout::line_count() const { return static_cast<std::size_t>(layout_->lineCount()); }

int TextLayout::utf16_of_byte(std::size_t byte) const {
  auto it = std::lower_bound(byte_at_utf16_.begin(), byte_at_utf16_.end(), byte);
  if (it == byte_at_utf16_.end() || *it != byte) return -1;
  return static_cast<int>(it - byte_at_utf16_.begin());
}

std::size_t TextLayout::byte_of_utf16(int pos) const {
  pos = std::clamp(pos, 0, static_cast<int>(byte_at_utf16_.size()) - 1);
  return byte_at_utf16_[static_cast<std::size_t>(pos)];
}

std::size_t TextLayout::index_for_point(Point point) const {
  int lines = layout_->lineCount();
  if (lines == 0) return 0;
  float local_y = point.y - origin.y;
  int row = std::clamp(static_cast<int>(std::floor(local_y / line_height_)), 0, lines - 1);
  QTextLine line = layout_->lineAt(row);
  int pos = line.xToCursor(point.x - origin.x, QTextLine::CursorBetweenCharacters);
  return byte_of_utf16(pos);
}

std::optional<Point> TextLayout::position_for_index(std::size_t byte) const {
  int pos = utf16_of_byte(byte);
  if (pos < 0) return std::nullopt;
  int lines = layout_->lineCount();
  if (lines == 0) return origin;
  for (int i = 0; i < lines; ++i) {
    QTextLine line = layout_->lineAt(i);
    int end = line.textStart() + line.textLength();
    // A wrap position belongs to the line it starts, except at the very end.
    if (pos < end || i == lines - 1) {
      float x = static_cast<float>(line.cursorToX(std::max(pos, line.textStart())));
      return Point{origin.x + x, origin.y + i * line_height_};
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> TextLayout::line_for_index(std::size_t byte) const {
  auto p = position_for_index(byte);
  if (!p) return std::nullopt;
  return static_cast<std::size_t>(std::lround((p->y - origin.y) / line_height_));
}

void TextLayout::paint(QPainter& painter, Rgba color) const {
  painter.setPen(QColor::fromRgbF(color.r, color.g, color.b, color.a));
  layout_->draw(&painter, QPointF(origin.x, origin.y));
}

void TextLayout::paint_outline(QPainter& painter, Rgba color, float width) const {
  if (!(width > 0) || !std::isfinite(width)) return;
  // One path for the whole text, stroked once: overlapping glyphs share an
  // outline instead of darkening where two strokes meet.
  QPainterPath outline;
  for (const QGlyphRun& run : layout_->glyphRuns()) {
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
      outline.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i]));
  }
  const QPen pen(QColor::fromRgbF(color.r, color.g, color.b, color.a), 2.0 * width, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(origin.x, origin.y);
  painter.strokePath(outline, pen);
  painter.restore();
}

}  // namespace pivra::gui
