#pragma once
// The layer of the editor window above the workspace and the timeline that
// carries its menus, popovers and dialogs.
//
// Menus and popovers share one look (a panel of 28-px rows, separators, the
// accent under the pointer) and one placement rule (at the pointer, kept
// 8 px inside the window, above the pointer when it does not fit below).
// While any of them is open a transparent click-away layer lies under them
// over the whole window: a press on it closes them and goes no further; a
// press on a popover itself never reaches the click-away layer, so its rows
// act before anything closes.
//
// Dialogs are hosted in a fixed stacking order (later ones on top). A hosted
// dialog is a view plus a dismiss handler: its builder returns the finished
// element, which places itself, and what a press outside it does (nothing
// for the floating dialogs, which leave the editor usable beside them).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/menu.h"
#include "ui/editor/view_types.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/panels.h"

namespace pivra::editor {

// ---------------------------------------------------------------- stacking

// Deferred priorities, bottom to top: the toast, the click-away layer, the
// toolbar's menus and popovers, the context menus, the title bar's file
// menu, the transition picker, then the dialogs in their order.
inline constexpr int kToastLayer = 60;
inline constexpr int kClickAwayLayer = 70;
inline constexpr int kToolbarPopoverLayer = 80;
inline constexpr int kContextMenuLayer = 90;
inline constexpr int kFileMenuLayer = 100;
inline constexpr int kTransitionPickerLayer = 120;
inline constexpr int kDialogLayer = 200;  // + 10 per step of the dialog order

// A dialog of the editor, in stacking order (later on top).
enum class DialogSlot : std::uint8_t {
  Marker, Presets, Assistant, Export, ExportProgress, SmartClip, TypingSpeed, Palette, DeleteConfirm, TransitionDuration
};
inline int dialog_priority(DialogSlot slot) { return kDialogLayer + 10 * static_cast<int>(slot); }

// One hosted dialog: the element (placed by itself, absolute in the window)
// and what a press outside it does. With `dismiss` set the host lays a
// backdrop under it that catches every press outside and runs it; `dim`
// darkens that backdrop (a modal dialog's scrim) and `backdrop_id` names it.
struct HostedDialog {
  gui::Element view;
  std::function<void(EditorView&)> dismiss;
  bool dim = false;
  std::string backdrop_id;
};

// A dialog's builder: none while the dialog is closed. Each lives in the
// dialog's own file and has its row in the host's table (overlay_layer.cpp).
using DialogBuilder = std::optional<HostedDialog> (*)(EditorView& v, const FrameInputs& in, Cx& cx);

// The builders the table names.
std::optional<HostedDialog> marker_dialog(EditorView& v, const FrameInputs& in, Cx& cx);          // dialogs/marker.cpp
std::optional<HostedDialog> assistant_panel(EditorView& v, const FrameInputs& in, Cx& cx);        // ai_chat.cpp
std::optional<HostedDialog> export_dialog(EditorView& v, const FrameInputs& in, Cx& cx);          // dialogs/export_dialog.cpp
std::optional<HostedDialog> export_progress_dialog(EditorView& v, const FrameInputs& in, Cx& cx); // dialogs/export_progress.cpp
// The progress bar's fill: the percent's share of the track, 2 % to 100 %.
float export_bar_fraction(std::uint8_t percent);
std::optional<HostedDialog> smart_clip_dialog(EditorView& v, const FrameInputs& in, Cx& cx);      // dialogs/smart_clip.cpp
std::optional<HostedDialog> typing_speed_dialog(EditorView& v, const FrameInputs& in, Cx& cx);    // dialogs/typing_speed.cpp
std::optional<HostedDialog> palette_dialog(EditorView& v, const FrameInputs& in, Cx& cx);         // dialogs/palette.cpp
std::optional<HostedDialog> delete_confirm_dialog(EditorView& v, const FrameInputs& in, Cx& cx);  // dialogs/delete_confirm.cpp
std::optional<HostedDialog> transition_duration_dialog(EditorView& v, const FrameInputs& in,
                                                       Cx& cx);  // dialogs/transition_duration.cpp
std::optional<HostedDialog> presets_dialog(EditorView& v, const FrameInputs& in, Cx& cx);  // dialogs/presets.cpp

// Whether the typed text, trimmed of white space, is the confirmation word
// of the interface language (case counts).
bool delete_word_matches(std::string_view typed);

// Whether one of the menus or popovers is open (the click-away layer is up).
bool any_popover_open(const EditorView& v);
// What a press on the click-away layer does: every menu and popover closed.
void close_popovers(EditorView& v);

// `add_floating_layer` (panels.h) builds the layer: the toast, the
// click-away layer, the context menus and the dialogs, each added to the
// body while it is open; the toolbar and the timeline add their own
// popovers where they sit, at kToolbarPopoverLayer.

// ---------------------------------------------------------------- menus

// Where a menu of nominal size `menu` opens for a pointer at `anchor` in a
// window of size `window`: at the pointer, kept 8 px inside the window,
// opening upward when it does not fit below, and against the bottom edge
// when it fits neither way.
gui::Point menu_origin(gui::Point anchor, gui::Size window, gui::Size menu);

// The menu panel's parts, one look for every editor menu.
gui::Element menu_panel(std::string id, float width, const EditorTheme& theme);
// A row: `on` rows take the pointing hand and the hover fill; `current`
// ones are filled with the accent tint (the choice in effect).
gui::Element menu_row(std::string id, const EditorTheme& theme, bool on, bool current = false);
gui::Element menu_separator(const EditorTheme& theme);
// A row's label and its hint (a chord, "›"), in the row's state.
gui::Element menu_label(std::string text, const EditorTheme& theme, bool on);
gui::Element menu_hint(std::string text, const EditorTheme& theme);

// A menu described as data (gui::Menu) drawn in the window: a row per item
// (its label as the row's id), the disabled ones muted and inert, a
// separator per separator item.
gui::Element render_menu(const gui::Menu& menu, float width, const EditorTheme& theme);

// ---------------------------------------------------------------- dialog parts

// A dialog's one-line text box with the caret and selection of `text`
// (the view's shared selection); a double click selects all of it.
gui::Element dialog_text_field(std::string id, const std::string& text, TextSelection selection,
                               const EditorTheme& theme, Cx& cx);
// The cross in a dialog's title row; a click runs `close` and redraws.
gui::Element dialog_close_button(std::string id, float size, void (*close)(EditorView&), const EditorTheme& theme,
                                 Cx& cx);

// Dragging a floating dialog by its title row. Each dialog keeps its own
// offset in `EditorView::dialog_offsets` for the life of the view, so it
// opens again where it was left; the slots follow the comment there.
inline constexpr std::uint8_t kMarkerDialogSlot = 0;
inline constexpr std::uint8_t kExportDialogSlot = 1;
inline constexpr std::uint8_t kExportProgressSlot = 2;
inline constexpr std::uint8_t kPresetsDialogSlot = 3;
inline constexpr float kDialogDragLimitX = 1600, kDialogDragLimitY = 1200;
void begin_dialog_drag(EditorView& v, std::uint8_t slot, gui::Point at);
// The slot's offset: where it was at the press moved by the pointer's
// travel since, kept within ±1600 px across and ±1200 px down.
void drag_dialog(EditorView& v, gui::Point at);
void end_dialog_drag(EditorView& v);
// `title` made the drag handle of the dialog in `slot` (the open hand).
gui::Element dialog_drag_handle(gui::Element title, std::uint8_t slot, Cx& cx);
// A floating dialog's card: its corners, surface, border and the dialogs'
// drop shadow, a column that keeps presses from what lies beneath.
gui::Element floating_panel(std::string id, float radius, const EditorTheme& theme);

// A floating dialog's title row (32 px): its title at 15 px, its close
// button `close_id` at the right, the whole row its drag handle.
gui::Element dialog_title_row(std::string id, std::string title, std::string close_id, void (*close)(EditorView&),
                              std::uint8_t slot, const EditorTheme& theme, Cx& cx);

// Makes `panel` a popover drawn above the normal flow at `priority`: it
// blocks the pointer for what lies beneath, so a press inside it reaches
// neither the click-away layer nor the panels under it (and its rows still
// get their clicks, which a stopped press would not).
gui::Element popover(gui::Element panel, int priority);

// The status toast (menus.cpp) and the context menus of the timeline's
// chips (clip, overlay and zoom), each only while it is open.
gui::Element render_toast(EditorView& v, const EditorTheme& theme, Cx& cx);
void add_context_menus(EditorView& v, const FrameInputs& in, gui::Element& layer, Cx& cx);
// Closes the menus whose item went away (an undo, a delete elsewhere): no
// menu is drawn for them, so neither is the layer that takes the click away.
void drop_stale_menus(EditorView& v, Cx& cx);

}  // namespace pivra::editor
