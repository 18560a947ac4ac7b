#pragma once
// The annotation window's six text fields (the text layer, the image size,
// the output size, a step label, a preset name, the watermark text): their
// limits, where editing each begins, and what the keys and the input method
// share (text_fields.cpp, keys.cpp).

#include <cstddef>

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

inline constexpr std::size_t kTextLayerLimit = 200;
inline constexpr std::size_t kImageSizeLimit = 6;
inline constexpr std::size_t kOutputSizeLimit = 5;
inline constexpr std::size_t kStepLabelLimit = 12;
inline constexpr std::size_t kPresetNameLimit = 48;
inline constexpr std::size_t kWatermarkLimit = 80;

// The presets popover closed with its name field and default list, the
// name's composition dropped (the typed name stays for the next opening).
void close_presets_popover(ShotAnnotateView& v);

// The click handlers that begin editing a field. A press on the field's
// text has placed the caret already (`field_press_inside`); it is kept.
// `clicks` is the mouse's click count (0 for a click from the keyboard).
void on_step_label_click(ShotAnnotateView& v, int clicks, gui::Window& w, AnnotateContext& cx);
void on_preset_name_click(ShotAnnotateView& v, int clicks, gui::Window& w, AnnotateContext& cx);
void on_new_preset_click(ShotAnnotateView& v, gui::Window& w, AnnotateContext& cx);
void on_edit_text_click(ShotAnnotateView& v, AnnotateContext& cx);

// The pointer inside a field's laid-out text line: a press places the caret
// (two clicks select the word, three everything), a drag extends it, any
// release ends the drag. `index` is the character nearest the pointer.
void on_field_mouse_down(ShotAnnotateView& v, std::string_view text, std::size_t index, int clicks, AnnotateContext& cx);
void on_field_mouse_drag(ShotAnnotateView& v, std::string_view text, std::size_t index, AnnotateContext& cx);
void on_field_mouse_up(ShotAnnotateView& v);

}  // namespace pivra::shot_annotate
