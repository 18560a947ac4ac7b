#pragma once
// The top bar's file menu and the commands behind its rows (file_menu.cpp).

#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// The popup under the menu button: Open, Export, Save, Copy, Share, Close.
gui::Element render_file_menu(const ThemeColors& colors, AnnotateContext& cx);
// The menu button: opens the menu (closing the presets popover) or closes it.
void toggle_file_menu(ShotAnnotateView& v, AnnotateContext& cx);
// Share and Pin bring these into the document first: the text layer, the
// watermark text, the step label and the output size being typed.
void commit_for_snapshot(ShotAnnotateView& v, AnnotateContext& cx);
// The menu's Share: nothing while the window is busy (the menu still closes).
void share_annotated(ShotAnnotateView& v, AnnotateContext& cx);

}  // namespace pivra::shot_annotate
