#pragma once
// The fixed-size preset manager: the built-in None and the saved presets in
// their stored order, the default marked, any other entry made the default
// or a preset deleted (at once, no confirmation), each change written to
// settings.json. The same list shows in two places: the panel over the area
// picker (manager_panel.cpp) and the manager window (manager_view.h); only
// the element ids and who hears the clicks differ.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "model/settings/settings.h"
#include "ui/shot_picker/palette.h"

namespace pivra::shot_fixed_size {

// What a button of the list does: make `id` the default (none: None), or
// delete the preset `id`.
struct ManagerAction {
  enum class Kind : std::uint8_t { SetDefault, Remove } kind = Kind::SetDefault;
  std::optional<std::string> id;
  bool operator==(const ManagerAction&) const = default;
};

// The element ids of one place: the None row and its button, then the
// prefixes of a preset's row, its "Set default" and its delete button,
// followed by the preset's id.
struct ManagerIds {
  const char* none_row;
  const char* none_default;
  const char* row;
  const char* set_default;
  const char* remove;
};
inline constexpr ManagerIds kPanelIds{"fs-ov-none", "fs-ov-none-def", "fs-ov-", "fs-ov-def-", "fs-ov-del-"};
inline constexpr ManagerIds kWindowIds{"fs-mgr-none", "fs-mgr-none-def", "fs-mgr-", "fs-def-", "fs-del-"};

// The click of an action's button, made by the place that shows the list.
using ManagerClick = std::function<gui::Listener<gui::ClickEvent>(const ManagerAction&)>;

// "Untitled · 800×600".
std::string preset_row_label(const settings::FixedSizePreset& preset);
// The footer's Close, muted until the pointer is over it.
gui::Element manager_close_button(std::string id, gui::Listener<gui::ClickEvent> click,
                                  const shot_picker::PickerPalette& p);
// The small "Default" pill.
gui::Element default_badge(const shot_picker::PickerPalette& p);
// The None row and one row per preset, 4 px apart.
gui::Element preset_manager_rows(const std::vector<settings::FixedSizePreset>& presets,
                                 const std::optional<std::string>& default_id, const ManagerIds& ids,
                                 const shot_picker::PickerPalette& p, const ManagerClick& click);
// The action on the screenshot settings (a default that names no preset
// is left as it was; deleting the default clears it).
void apply_manager_action(settings::ScreenshotSettings& s, const ManagerAction& action);

}  // namespace pivra::shot_fixed_size
