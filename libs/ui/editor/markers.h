#pragma once
// Markers: named stretches of the timeline (A-Roll, B-Roll, Overlay, Text,
// Zoom, Layout, Cut or Note) that annotate it without changing the export.
// They are dropped at the playhead, shown as flags along the ruler, edited
// one at a time in the marker dialog (kind, label, note) and deleted from
// their menu or with Backspace. A label or note being typed stays pending
// until Enter, another field, a kind, a selection or closing the dialog
// writes it into the marker it was opened for (one undo step); Escape drops
// it.

#include <cstdint>
#include <string>

#include "gui/geometry.h"
#include "gui/menu.h"
#include "model/project/marker.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor {

using marker::MarkerKind;
inline constexpr std::size_t kMarkerKinds = 8;

// A kind's translated name, its colour and the name edit.json holds.
std::string marker_kind_label(MarkerKind kind);
gui::Rgba marker_kind_color(MarkerKind kind);
std::string_view marker_kind_name(MarkerKind kind);

// A new marker at the playhead (1 s long where the timeline allows, at
// least 200 ms) of the kind last used, labelled by its kind and number
// ("Note 3"), selected; a toast when the timeline is too short.
void add_marker_at_playhead(EditorView& v, Cx& cx);
// The marker removed (its pending text written first); the selection, the
// dialog and the menu follow the shorter list.
void delete_marker(EditorView& v, std::size_t index);

// The pending label or note written into its marker (trimmed); nothing
// when it is unchanged.
void commit_marker_text(EditorView& v);
// A control key while a marker text is typed: Enter writes it, Escape drops
// it, Backspace and Delete edit it (the arrows move the caret elsewhere).
void marker_text_key(EditorView& v, const std::string& key, bool shift);
// A click on the label (0) or note (1) field of a marker: typing starts
// there with its stored text (a text pending elsewhere written first); two
// clicks select all of it.
void click_marker_text_field(EditorView& v, std::size_t index, std::uint8_t which, int click_count);

void toggle_marker_kind_menu(EditorView& v);
// The kind chosen: one undo step and a save when it changed; the menu closes.
void set_marker_kind(EditorView& v, std::size_t index, MarkerKind kind);

// The marker's dialog, opened from its flag or menu; closing writes a
// pending text.
void open_marker_dialog(EditorView& v, std::size_t index, Cx& cx);
void close_marker_dialog(EditorView& v);

// The marker's context menu: Edit, Jump to Start, Remove.
std::optional<gui::Menu> marker_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self);

// The flags of the markers along the ruler (kept positions of their
// starts) and the button that drops a marker, over the ruler's lane.
gui::Element with_marker_flags(gui::Element ruler, EditorView& v, const EditorTheme& theme, Cx& cx);
// The button beside the ruler that drops a marker at the playhead (key M).
gui::Element render_add_marker_button(const EditorTheme& theme, Cx& cx);

// The controls that edit one marker (marker_controls.cpp), for the
// inspector's Markers tab and the marker dialog alike: the Type caption and
// kind menu, Label and Note with their fields, then the Start and End
// readouts; their ids are `prefix` and "kind", "label", "note" ("mk-insp-",
// "mk-sheet-"). The open kind menu floats at `menu_priority`.
gui::Element marker_editor_rows(EditorView& v, std::size_t index, std::string_view prefix, int menu_priority,
                                const EditorTheme& theme, Cx& cx);
// The round 8-px dot in a kind's colour.
gui::Element marker_kind_dot(MarkerKind kind);

// "00:07.50", from an hour on "1:00:00.00".
std::string marker_time_text(std::uint64_t ms);

}  // namespace pivra::editor
