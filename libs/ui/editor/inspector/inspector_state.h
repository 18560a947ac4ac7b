#pragma once
// The inspector's own state: the control that has the keyboard, the open
// colour panel, the open font list and dropdowns, the wallpaper pack shown
// and the inspector's scroll. EditorView holds it as `inspector_state`; the
// inspector's sources that draw and move its focus include this header, and
// the rest of the editor asks the view (`inspector_focus()`,
// `color_panel_target()`, `inspector_scroll()`, `wallpaper_tab()`, defined
// in focus.cpp and background_swatches.cpp). The presets panel, the library
// and the 3D move hold their own records (presets_state.h, library_state.h,
// transform3d_state.h); which tab shows (`inspector_tab`) and the field or
// colour being typed stay on the view, with the other text inputs.

#include <cstdint>
#include <optional>

#include "gui/element.h"
#include "model/project/style_records.h"
#include "ui/editor/view_types.h"

namespace pivra::editor {

struct InspectorState {
  std::optional<InspectorFocus> inspector_focus;
  std::optional<ColorTarget> color_panel_target;
  // The picks made in the colour panel while it stays open are one input gesture.
  std::uint64_t color_panel_gesture = 0;
  std::optional<std::uint8_t> slider_edit;
  std::uint32_t system_font_count = 0;
  bool font_list_open = false;
  std::optional<std::uint8_t> open_dropdown;
  // The wallpaper pack whose swatches the background inspector shows.
  project::WallpaperPack wallpaper_tab = project::WallpaperPack::star;
  gui::ScrollHandle inspector_scroll;
  // The caption row a click just opened for typing: the cue editor that
  // opens above the list pushes it down, past a low window's edge, so the
  // next frame scrolls the inspector to keep it in sight (captions.cpp).
  std::optional<std::size_t> reveal_cue_row;
  // The focus the inspector last scrolled into view: a focus that moves (by
  // Tab or the arrows) is brought into sight once, and the wheel is free after.
  std::optional<InspectorFocus> revealed_focus;
};

}  // namespace pivra::editor
