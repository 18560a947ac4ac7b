#pragma once
// The inspector's own state: the control that has the keyboard, the field
// or colour being typed, the open font list and dropdowns, the 3D move's
// pose pad, the style presets' names and menus, the library's filter and
// order, the wallpaper pack shown and the inspector's scroll. EditorView
// holds it as `inspector_state`; the inspector's sources and the few others
// that read it (the keys, the reset of the transient state, the dialogs that
// open from it) include this header. Which tab shows (`inspector_tab`)
// stays on the view: every chip, the stage and the keys switch it as they
// select.

#include <cstdint>
#include <optional>
#include <string>

#include "gui/element.h"
#include "model/project/style_records.h"
#include "ui/editor/view_types.h"

namespace pivra::editor {

struct InspectorState {
  std::uint8_t inspector_subtab = 0;
  std::optional<InspectorFocus> inspector_focus;
  std::optional<ColorTarget> color_panel_target;
  std::optional<ColorTarget> hex_color_target;
  std::optional<std::string> hex_color_input;
  std::optional<InlineEdit> inline_edit;
  std::optional<std::uint8_t> slider_edit;
  std::uint32_t system_font_count = 0;
  bool font_list_open = false;
  std::optional<std::uint8_t> open_dropdown;
  bool edit_end_pose = true;
  bool xform3d_pad_slide = false;
  std::optional<gui::Point> xform3d_pad_drag;
  std::string xform3d_preset_name;
  // The style presets panel (inspector/presets.cpp): its name field serves
  // a new preset's name (naming) and a new name for one (renaming); at most
  // one row's actions menu is open.
  std::string preset_name_input;
  bool preset_naming = false;
  std::optional<std::string> preset_renaming;
  std::optional<std::string> preset_menu;
  bool preset_dialog_open = false;
  bool presets_dialog_open = false;
  // The library's filter text (typed while `library_filter_editing`) and order.
  std::string library_filter;
  bool library_filter_editing = false;
  LibrarySort library_sort = LibrarySort::Newest;
  // The wallpaper pack whose swatches the background inspector shows.
  project::WallpaperPack wallpaper_tab = project::WallpaperPack::star;
  gui::ScrollHandle inspector_scroll;
};

}  // namespace pivra::editor
