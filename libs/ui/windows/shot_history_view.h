#pragma once
// The screenshot history window, a dialog; its handle lives in the state's
// `shot_history` slot. Asked for again, it reads its list anew.

#include <cstdint>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/windows/dialog_root.h"

namespace pivra::windows {

struct ShotHistoryView {
  explicit ShotHistoryView(StateHandle state) : state(std::move(state)) { reload(); }
  StateHandle state;
  std::uint64_t load_number = 0;  // the list's loads so far

  void reload() { ++load_number; }

  gui::Element render(gui::Window&, gui::Context<ShotHistoryView>&) {
    return dialog_root("shot-history", "shot-menu-history");
  }
};

}  // namespace pivra::windows
