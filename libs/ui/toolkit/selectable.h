#pragma once
// Selectable static text: labels whose text the user selects with the mouse
// and copies with Ctrl+C, as with native labels. There is one selection in
// the whole application, the app global LabelSelection; a label holds it when
// its text equals the selection's text byte for byte, so labels are told
// apart by their text alone (two labels showing one text highlight together).
// The highlight rectangles are shared with the text fields (textinput.h).
// Main thread only, inside the framework's frame cycle.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/text.h"

namespace pivra::toolkit::selectable {

// Replaced whole on every change; absent until the first press on a label.
struct LabelSelection {
  std::shared_ptr<const std::string> text;  // the holder's whole text; null or empty: nothing
  std::size_t anchor = 0;                   // byte offset where the selection began
  std::size_t head = 0;                     // byte offset of the moving end
  bool dragging = false;                    // a mouse drag extends the selection

  bool holds(std::string_view label) const { return text && !text->empty() && *text == label; }
};

// Translucent blue beneath the glyphs.
gui::Rgba highlight_color();

// The selectable text element (a label): laid out and styled as an ordinary
// text element under its parent's style; built afresh on every render.
gui::Element selectable_text(std::shared_ptr<const std::string> text);
gui::Element selectable_text(std::string text);

// The highlight of bytes start..end of a laid-out text: one rectangle per
// visual line run of selected characters, in window coordinates. Empty for
// start >= end or an offset that is not a character boundary; a character at
// which a line wraps is not highlighted.
std::vector<gui::Bounds> selection_quads(const gui::TextLayout& layout, std::string_view text,
                                         std::size_t start, std::size_t end);

// A copy of the selected part of the held label, or nothing.
std::optional<std::string> selected_label(gui::App& app);
// Empties an existing selection (observers hear of it); nothing when no label
// was ever pressed.
void clear_label_selection(gui::App& app);

}  // namespace pivra::toolkit::selectable
