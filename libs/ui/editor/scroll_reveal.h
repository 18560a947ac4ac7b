#pragma once
// How far a scrolled panel moves to show a row whole: the one rule of the
// editor's lists and panels that keep a row the user works in in sight.

#include <algorithm>

namespace pivra::editor {

// The scroll (positive: the content moves up) that shows the row
// [top, bottom] whole in a view of [view_top, view_bottom], `margin` clear
// of the edge it comes in at; 0 when it shows whole already. A row taller
// than the view shows its top.
inline float reveal_shift(float top, float bottom, float view_top, float view_bottom, float margin = 0) {
  if (top >= view_top && bottom <= view_bottom) return 0;
  if (bottom > view_bottom && bottom - top + 2 * margin <= view_bottom - view_top) return bottom + margin - view_bottom;
  return top - margin - view_top;
}

}  // namespace pivra::editor
