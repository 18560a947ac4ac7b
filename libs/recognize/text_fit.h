#pragma once
// Text at a fractional size. The font engine draws whole pixel sizes only
// (8.5 as 9), so on a small picture text would come out up to a sixth larger
// or smaller than asked: it is laid out at the whole size nearest the one
// asked for and drawn scaled to it. A whole size draws as it always did.
// Used by the text rasteriser and the keystroke HUD's legends.

#include <QPainter>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace pivra::recognize::text_raster {

struct TextFit {
  qreal whole = 1;  // the size the font is made at
  qreal fit = 1;    // times the layout's lengths gives them at the size asked for
};

inline TextFit text_fit(qreal size) {
  const qreal whole = std::max<qreal>(1, std::round(size));
  return {whole, size / whole};
}

// Calls `draw(painter, origin)` with text laid out at `f.whole` drawn from
// `at` at the size asked for.
template <class Draw>
void draw_fitted(QPainter& painter, const TextFit& f, QPointF at, Draw&& draw) {
  if (f.fit == 1) {
    draw(painter, at);
    return;
  }
  painter.save();
  painter.translate(at);
  painter.scale(f.fit, f.fit);
  draw(painter, QPointF(0, 0));
  painter.restore();
}

}  // namespace pivra::recognize::text_raster
