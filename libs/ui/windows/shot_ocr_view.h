#pragma once
// The text-recognition window: a pop-up panel over the captured area with
// the recognised lines; it replaces the one that was open before.

#include <algorithm>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "recognize/ocr_layout.h"
#include "ui/app/windows.h"
#include "ui/state/shot_record.h"
#include "ui/windows/shot_menu_view.h"

namespace pivra::windows {

struct ShotOcrView {
  ShotOcrView(StateHandle state, state::ShotRecord shot, recognize::OcrLayout lines)
      : state(std::move(state)), shot(std::move(shot)), lines(std::move(lines)) {}
  StateHandle state;
  state::ShotRecord shot;
  recognize::OcrLayout lines;

  // Over the capture, at least 48 x 48, from 22 points above it (never
  // above 0) to 44 below it, on the display holding its centre.
  static gui::WindowOptions window_options(const state::ShotRecord& shot) {
    const capture::CaptureRect& r = shot.capture_rect;
    const gui::Bounds box{{float(r.x), float(std::max(r.y - 22, 0.0))},
                          {float(std::max(r.width, 48.0)), float(std::max(r.height, 48.0) + 66)}};
    const std::optional<std::size_t> display = display_containing(box.center());
    // The framework places the window relative to its display's top-left.
    gui::Point display_origin;
    for (const gui::DisplayInfo& d : gui::displays())
      if (display ? d.index == *display : d.primary) display_origin = d.bounds.origin;
    return shot_panel_options("Pivra Shot OCR", display, box.origin - display_origin, box.size);
  }

  gui::Element render(gui::Window&, gui::Context<ShotOcrView>&) {
    auto root = gui::div().id("shot-ocr-root").size_full().flex_col().p(8).gap(2);
    for (std::size_t i = 0; i < lines.lines.size(); ++i)
      root.child(gui::text(lines.lines[i].text).id("shot-ocr-line-" + std::to_string(i)));
    return root;
  }
};

}  // namespace pivra::windows
