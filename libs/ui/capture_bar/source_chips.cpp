// The first group of the tray: Full Screen, Window and Area. In recording
// mode they choose the next recording's source (the last chosen one drawn
// selected, with a chevron); in screenshot mode they take that screenshot.

#include "i18n/manager.h"
#include "ui/capture_bar/parts.h"
#include "ui/toolkit/icons.h"

namespace pivra::capture_bar {

namespace {

using settings::CaptureSourceKind;
using toolkit::Icon;

struct SourceChip {
  std::string_view id;
  const char* label_id;
  Icon glyph;
  CaptureSourceKind kind;
  std::string SourceChord::*chord;
  windows::ShotHotkey shot;
};

constexpr SourceChip kSourceChips[] = {
    {ids::kSrcDisplay, "common-fullscreen", Icon::Monitor, CaptureSourceKind::display, &SourceChord::fullscreen,
     windows::ShotHotkey::Fullscreen},
    {ids::kSrcWindow, "common-window", Icon::AppWindow, CaptureSourceKind::window, &SourceChord::window,
     windows::ShotHotkey::Window},
    {ids::kSrcArea, "common-area", Icon::Crop, CaptureSourceKind::area, &SourceChord::area, windows::ShotHotkey::Area},
};

}  // namespace

gui::Element source_chips(CaptureSourceKind last_source, bool labeled, bool record_mode, const SourceChord& chords,
                          const BarPalette& p, const WeakBar& bar) {
  gui::Element row = gui::div().flex_row().items_center().gap(4).flex_shrink_0();
  for (const SourceChip& c : kSourceChips) {
    const std::string label = manager::t(c.label_id);
    const bool selected = record_mode && last_source == c.kind;
    gui::Element chip = icon_chip(c.id, label, c.glyph, labeled, selected ? 40 : 32, selected, p);
    if (selected) chip.bg(p.control);
    row.child(std::move(chip)
                  .tooltip(chip_tip(label, record_mode ? std::string_view{} : std::string_view(chords.*c.chord), p))
                  .on_click(on_source(bar, c.kind, c.shot)));
  }
  return row;
}

}  // namespace pivra::capture_bar
