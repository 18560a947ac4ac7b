#pragma once
// The five icon kinds without a document, drawn as stroked line work: the
// timeline's three split buttons, the scrub tool and the blur control.

#include <vector>

#include "gui/paint.h"
#include "ui/toolkit/icons.h"

namespace pivra::toolkit {

// The square the glyphs are laid out in: inset 14 % of the width from the
// canvas origin, side at least 8 logical pixels (the height is not used).
struct GlyphBox {
  gui::Point origin;
  float side = 0;
};
GlyphBox glyph_box(gui::Bounds canvas);

// The two facing brackets the split glyphs share, added to `paths`.
void split_brackets(std::vector<gui::Path>& paths, const GlyphBox& box);

// Whether the kind is one of those drawn here rather than from a document.
bool is_painted(Icon kind);

// The kind's sub-paths in drawing order (window coordinates); empty for
// every kind that is not painted.
std::vector<gui::Path> glyph_paths(Icon kind, gui::Bounds canvas);

// Strokes the kind's glyph into `canvas`: 1.5 px lines, butt caps, miter
// joins (limit 4), never filled.
void paint_glyph(gui::Rgba color, Icon kind, gui::Bounds canvas, gui::CanvasPainter& painter);

}  // namespace pivra::toolkit
