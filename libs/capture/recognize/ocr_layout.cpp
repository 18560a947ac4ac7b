#include "capture/recognize/ocr_layout.h"

namespace pivra::capture {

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

}  // namespace pivra::capture
