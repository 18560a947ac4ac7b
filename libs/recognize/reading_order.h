#pragma once
// From recognised pieces of text to lines in reading order. Pieces that sit
// side by side join into one line, but not across the gutter of a page set in
// columns: columns are read one after the other, left to right.

#include <vector>

#include "recognize/ocr_layout.h"

namespace pivra::recognize {

// `pieces`: texts with their boxes, in any order. Pieces of a line are joined
// with one space in x order; a line's box is the union of its pieces' boxes;
// lines that are blank are left out.
std::vector<OcrLine> group_into_lines(std::vector<OcrLine> pieces);

}  // namespace pivra::recognize
