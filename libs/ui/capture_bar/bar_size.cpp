#include "ui/capture_bar/bar_size.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "i18n/manager.h"

namespace pivra::capture_bar {

namespace {

// What a chip adds to the width, by mode: a labeled allowance (its label's
// estimate, plus the chevron where it has one) or a compact one (a fixed
// width, or the estimate for the media chips, which show their labels in
// both styles). Zero: not shown in that mode.
struct Allowance {
  const char* label_id;
  bool labeled_chevron;
  float compact;  // < 0: the estimate, plus the chevron when labeled_chevron
};
struct ChipRow {
  Allowance recording;
  Allowance screenshot;
};

constexpr float kEstimate = -1;
constexpr Allowance kHidden{nullptr, false, 0};

constexpr ChipRow kChips[] = {
    {{"common-fullscreen", false, 32}, {"common-fullscreen", true, 40}},
    {{"common-window", false, 32}, {"common-window", true, 40}},
    {{"common-area", true, 40}, {"common-area", true, 40}},
    {{"record-chip-audio", true, kEstimate}, kHidden},
    {{"record-chip-mic", false, kEstimate}, kHidden},
    {{"record-chip-camera", true, kEstimate}, kHidden},
    {kHidden, {"shot-panel-previous", false, 32}},
    {kHidden, {"shot-panel-scrolling", false, 32}},
};

float allowance(const Allowance& a, bool labeled) {
  if (!a.label_id) return 0;
  if (labeled || a.compact == kEstimate) return message_estimate(a.label_id) + (a.labeled_chevron ? kChevronWidth : 0);
  return a.compact;
}

}  // namespace

float label_estimate(std::string_view label) {
  float w = 16;
  std::size_t pos = 0;
  while (pos < label.size()) w += base::next_utf8_char(label, pos) < 128 ? 6.4f : 10.f;
  return std::clamp(w, kChipMinWidth, kChipMaxWidth);
}

float message_estimate(std::string_view message_id) { return label_estimate(manager::t(message_id)); }

gui::Size bar_size(const BarShape& shape) {
  float chips = 0;
  for (const ChipRow& row : kChips)
    chips += allowance(shape.screenshot_mode ? row.screenshot : row.recording, shape.labeled);
  float width = 0;
  if (shape.screenshot_mode) {
    // The source row with its 8 px and the 84 px of the close button, mode
    // switch and dividers; the two screenshot chips with their gap; the
    // settings and home buttons; the rest of the tray's gaps and padding.
    width = chips + 8 + 84 + 4 + 32 + 32 + 3 + 64 + 12;
  } else {
    const bool clean = shape.clean_desktop;
    const float base = clean ? 80 : 64, gaps = clean ? 4 : 3;
    const float clean_chip = clean ? (shape.labeled ? message_estimate("record-clean-desktop") + kChevronWidth : 40) : 0;
    width = base + gaps + chips + 8 + 84 + 8 + clean_chip + 32 + 32 + 12;
  }
  return {std::ceil(width), shape.labeled ? 80.f : 64.f};
}

}  // namespace pivra::capture_bar
