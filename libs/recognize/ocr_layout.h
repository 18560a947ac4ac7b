#pragma once
// Recognised text: lines with pixel boxes in the coordinates of the input image.

#include <string>
#include <vector>

namespace pivra::recognize {

struct OcrLine {
  std::string text;
  float x = 0;       // left edge, pixels
  float y = 0;       // top edge, pixels (top-left origin)
  float width = 1;   // at least 1
  float height = 1;  // at least 1

  bool operator==(const OcrLine&) const = default;
};

struct OcrLayout {
  std::vector<OcrLine> lines;  // top to bottom (text), code by code (QR)

  // The lines' texts joined with line feeds, each unchanged.
  std::string text() const;
  // True when no line holds anything but white space (Unicode's), and for no lines.
  bool is_blank() const;
};

}  // namespace pivra::recognize
