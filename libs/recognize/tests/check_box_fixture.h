#pragma once
// The outlined check boxes of the recognition tests and the recognition
// bench: a box beside its label, the tick inside it or breaking out of it,
// at the sizes and gaps dialogs use. Drawn through the caller's `fill`
// (x0, y0, x1, y1, grey) and `text` (label, size, x, y).

#include <cstdint>
#include <iterator>
#include <span>

namespace pivra::recognize::test_images {

struct CheckBox {
  int size, gap;
  bool tick_breaks_out;
  const char* label;
};

inline constexpr CheckBox kCheckBoxes[] = {
    {11, 3, false, "Include microphone audio"}, {11, 3, true, "Show the pointer"},
    {11, 6, false, "Include microphone audio"}, {11, 6, true, "Show the pointer"},
    {13, 3, false, "Include microphone audio"}, {13, 3, true, "Show the pointer"},
    {13, 6, false, "Include system audio"},     {13, 6, true, "Show the pointer"},
    {15, 3, false, "Include microphone audio"}, {15, 6, false, "Include microphone audio"},
};

// A dialog's small type: the ticked box touching the label's capital or a
// pixel or two from it, read as "VIIndude" or "Indude".
inline constexpr CheckBox kSmallCheckBoxes[] = {
    {10, 1, false, "Include microphone audio"}, {10, 2, false, "Include microphone audio"},
    {11, 0, false, "Include microphone audio"}, {11, 1, false, "Include microphone audio"},
    {11, 2, false, "Include microphone audio"},
};

// One box a row, 28 px apart, on a 420 x 300 picture of grey 0xef.
template <class Fill, class Text>
void draw_check_boxes(Fill fill, Text text, std::span<const CheckBox> boxes = kCheckBoxes) {
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const CheckBox& b = boxes[i];
    const std::uint32_t x = 10, y = 15 + std::uint32_t(i) * 28, side = std::uint32_t(b.size) + 2;
    const std::uint32_t top = b.tick_breaks_out ? y + 2 : y, right = b.tick_breaks_out ? x + side - 2 : x + side;
    fill(x, top, right, top + 1, 0x50), fill(x, y + side - 1, right, y + side, 0x50);
    fill(x, top, x + 1, y + side, 0x50), fill(right - 1, top, right, y + side, 0x50);
    const std::uint32_t reach = b.tick_breaks_out ? side : side - 6, turn = b.tick_breaks_out ? 4 : 3;
    for (std::uint32_t k = 0; k < reach; ++k) {  // a short stroke down, a long one up
      const std::uint32_t tx = x + (b.tick_breaks_out ? 2 : 3) + k;
      const std::uint32_t ty = k < turn ? y + side / 2 + k : y + side / 2 + turn - (k - turn + 1);
      fill(tx, ty, tx + 2, ty + 2, 0x20);
    }
    text(b.label, float(b.size), int(x + side) + b.gap - 10, int(y) - 11 - (15 - b.size) / 2);
  }
}

}  // namespace pivra::recognize::test_images
