#pragma once
// The handlers of the window's popovers and their dismissal (popovers.cpp);
// the default-preset handler is declared with the view.

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// The crop bar's Cancel.
void on_crop_cancel_click(ShotAnnotateView& v, AnnotateContext& cx);
// The background tab's size group tabs (0-4) and gradient stop knobs.
void on_size_group_tab_click(ShotAnnotateView& v, std::uint8_t group, AnnotateContext& cx);
void on_gradient_stop_click(ShotAnnotateView& v, std::size_t stop, AnnotateContext& cx);
// Left presses on the presets' dismiss layer and on the row menu's scrim.
void close_presets_on_press(ShotAnnotateView& v, gui::Window& w, AnnotateContext& cx);
void close_row_menu_on_press(ShotAnnotateView& v, AnnotateContext& cx);
// The window went to the background (or came back): the presets popover closes.
void on_window_activation(ShotAnnotateView& v, bool active, AnnotateContext& cx);

}  // namespace pivra::shot_annotate
