#pragma once
// The Keyboard tab (keystrokes.cpp): the look of the keystroke overlay and,
// above it, the list of timed keystroke labels (keystroke_list.cpp) with
// what its buttons and rows do, as view operations the tests reach too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/element.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor::keystrokes {

// "00:01.25–00:02.05": a label's start and end as the list shows them.
std::string range_text(std::uint64_t start_ms, std::uint64_t end_ms);

// Generate: the labels made again from the recording's key presses, as
// one undo step that turns the overlay on and selects the first label; the
// toast tells how many, or that the recording has none (nothing changes).
void generate(EditorView& v);
// Every label, and the style, put in the selected label's corner (the
// style's without a selection), as one undo step.
void apply_corner_to_all(EditorView& v);
// A row: the label selected (the other selections dropped, the Keyboard
// tab shown) and the playhead paused at its start.
void select_row(EditorView& v, std::size_t index, Cx& cx);
// A label's text: typing into it begins (kept when it already runs there;
// everything selected from a double click on).
void begin_text_edit(EditorView& v, std::size_t index, std::uint32_t click_count);
// A label deleted as one undo step; the selection and an open text entry
// follow their labels.
void remove(EditorView& v, std::size_t index);
// The corner the grid shows: the selected label's, else the style's.
store::KeystrokePosition shown_corner(const EditorView& v);
// A corner tile's click: the style's corner, and the selected label's.
void set_corner(EditorView& v, store::KeystrokePosition corner);

// A typed or stepped start (KeystrokeStart) or end of the selected label:
// each label keeps at least 80 ms, and nothing else bounds it (labels may
// overlap and outlast the recording); no undo step of its own.
void set_time(EditorView& v, FieldId field, std::uint64_t ms);

// The upper half of the tab: the Generate and Apply-to-all buttons, the
// hint, the rows and the selected label's start and end.
gui::Element render_list(EditorView& v, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor::keystrokes
