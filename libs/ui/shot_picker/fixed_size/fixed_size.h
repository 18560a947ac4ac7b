#pragma once
// The fixed-size editor of the area picker: an exact capture rectangle typed
// in (position, size, aspect lock, delay), loaded from and saved as the
// settings' fixed-size presets. presets.cpp holds the rules of its fields;
// editor_panel.cpp draws it and wires its controls to the picker view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/events.h"
#include "model/settings/settings.h"

namespace pivra::shot_picker {
struct FixedSizeEditor;
}

namespace pivra::shot_fixed_size {

using shot_picker::FixedSizeEditor;

// The editor's fields (the editor's `field`; 6 is none).
enum Field : std::uint8_t { kX = 0, kY = 1, kWidth = 2, kHeight = 3, kDelay = 4, kNone = 6 };

// A field's value as the panel shows it: integers, the delay with one decimal.
std::string text_form(const FixedSizeEditor& e, std::uint8_t field);
// An editor opened on a preset; missing positions come from the selection.
FixedSizeEditor region_from_preset(const settings::FixedSizePreset& preset, std::int32_t default_x,
                                   std::int32_t default_y);
// The same into an open editor, keeping where the dwell panel stood.
void load_preset_into_editor(FixedSizeEditor& e, const settings::FixedSizePreset& preset, std::int32_t default_x,
                             std::int32_t default_y);
// Ends the edit of the active field, keeping the old value when the text does not read.
void commit_editor_field(FixedSizeEditor& e);
void nudge_editor_field(FixedSizeEditor& e, std::uint8_t field, std::int32_t step);
// A keystroke into the active field: digits, '-' and '.' are appended (a
// number past the field's range becomes its limit as it is typed), Ctrl+A
// selects the whole text for the next key to replace, Backspace takes the
// last off, Up and Down step, Tab and Return commit, Escape drops the typed
// text; false when the key is not the editor's.
bool editor_key_down(FixedSizeEditor& e, std::string_view key, const gui::Modifiers& m);
void begin_field(FixedSizeEditor& e, std::uint8_t field);

// The values a position or size field takes on the editor's display (the
// position's keep the rectangle on it); none without a display or for the delay.
struct FieldRange {
  std::int64_t min = 0, max = 0;
};
std::optional<FieldRange> field_range(const FixedSizeEditor& e, std::uint8_t field);
// `rect` made to fit `bounds`: no side longer than the display's, moved
// onto it as little as can be.
settings::CaptureArea fit_to(settings::CaptureArea rect, const settings::CaptureArea& bounds);

struct Placement {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 1, height = 1;
  std::optional<std::uint32_t> delay_secs;
};
// The rectangle (and delay) the editor makes of the selection (sx, sy, sw, sh).
Placement placement(const FixedSizeEditor& e, std::int32_t sx, std::int32_t sy, std::uint32_t sw, std::uint32_t sh);

// A new preset of the editor's values named `name`, which becomes "name 2",
// "name 3", … when a preset is named so already.
settings::FixedSizePreset preset_from_editor(const FixedSizeEditor& e, std::string_view name,
                                             const std::vector<settings::FixedSizePreset>& existing,
                                             std::uint64_t unix_ms);
std::string unique_preset_name(std::string_view name, const std::vector<settings::FixedSizePreset>& existing);

}  // namespace pivra::shot_fixed_size
