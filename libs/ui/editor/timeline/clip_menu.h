#pragma once
// The context menu of one timeline clip: its rows (speed and volume
// submenus, delete, the cuts at the playhead, reset trim, the merges),
// where it opens, and what each row does. Opened by a right press on a
// clip chip; the editor's render lays it over the window while
// `clip_menu` names a clip.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "model/settings/settings.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor {

enum class ClipMenuItem : std::uint8_t { SetSpeed, SetVolume, Delete, DropBefore, Split, DropAfter, ResetTrim, MergeNext, MergePrev };

// One row as the menu shows it.
struct ClipMenuEntry {
  ClipMenuItem item{};
  std::string label;
  std::string hint;  // "›" for a submenu, a shortcut's label, or empty
  bool enabled = true;
  bool separator_before = false;
};

struct ClipMenuInputs {
  std::size_t index = 0;
  std::size_t clip_count = 0;
  bool resettable = false;  // Reset Trim would widen the clip
  std::uint8_t submenu = 2;  // 0 speed, 1 volume, 2 none
  settings::EditingShortcuts shortcuts;
  float speed = 1, volume = 1;
  gui::Point anchor;   // window coordinates
  gui::Size window;
};

std::vector<ClipMenuEntry> clip_menu_entries(const ClipMenuInputs& in);

// The menu's top-left corner: at the pointer, kept 8 px inside the window,
// above the pointer when it does not fit below.
inline constexpr float kClipMenuWidth = 220, kClipMenuWithSubmenuWidth = 312, kClipMenuHeight = 324;
gui::Point clip_menu_origin(gui::Point anchor, gui::Size window, bool submenu_open);

// Whether Reset Trim would widen clip `index`: it starts after the previous
// clip's end (0 for the first) or ends before the next one's start (the
// recording's length for the last).
bool clip_resettable(const std::vector<project::TimelineClip>& clips, std::size_t index, std::uint64_t duration_ms);

// A submenu's values with their labels ("0.5x", "25%") and element ids.
struct ClipValueRow {
  float value = 0;
  std::string label;
  std::string id;
  bool current = false;
};
std::vector<ClipValueRow> clip_speed_rows(float current);
std::vector<ClipValueRow> clip_volume_rows(float current);

// The row's action on clip `index`. Each reports in a toast and closes the
// menu, except the two rows that open a submenu.
void run_clip_menu_item(EditorView& v, ClipMenuItem item, std::size_t index, Cx& cx);
// The rows' edits, each one undo step.
void delete_clip(EditorView& v, std::size_t index);
void reset_clip_trim(EditorView& v, std::size_t index);
void merge_clips(EditorView& v, std::size_t index, bool with_next);

gui::Element render_clip_menu(EditorView& v, const ClipMenuInputs& in, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor
