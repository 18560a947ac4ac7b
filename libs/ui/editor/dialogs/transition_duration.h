#pragma once
// The custom transition duration dialog (dialogs/transition_duration.cpp):
// opened by "Custom…" of the Transition tab's duration menu, hosted by the
// overlay layer (overlay_layer.h) while `transition_custom_open` is set.

#include <cstdint>
#include <string>

#include "gui/element.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor {

inline constexpr float kCustomDurationWidth = 320;

// The longest duration the dialog allows for the selected cut (its hint's
// upper bound): what the neighbouring clips allow, at least 120 ms; 10 s
// without a selected cut.
std::uint64_t custom_duration_ceiling(const EditorView& v);
// "Custom…" of the duration menu: the menu closed, the dialog open on the
// duration of the selected transition.
void open_custom_transition_duration(EditorView& v);
// Done (apply: one undo step, the typed duration held to its bounds) or
// Cancel (the typed text dropped); the dialog closes either way.
void finish_custom_duration(EditorView& v, bool apply);
// Enter and Escape while the dialog is open; true when taken.
bool custom_duration_key(EditorView& v, const std::string& key);
// The dialog, placed by itself over a window of `window` (the overlay
// layer hosts it through `transition_duration_dialog`).
gui::Element render_transition_duration_dialog(EditorView& v, gui::Size window, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor
