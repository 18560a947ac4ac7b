#include "recognize/ocr_layout.h"

#include <algorithm>

#include "recognize/unicode_space.h"

namespace pivra::recognize {

std::string OcrLayout::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    out += lines[i].text;
  }
  return out;
}

bool OcrLayout::is_blank() const {
  return std::all_of(lines.begin(), lines.end(),
                     [](const OcrLine& line) { return recognize::is_blank(line.text); });
}

}  // namespace pivra::recognize
