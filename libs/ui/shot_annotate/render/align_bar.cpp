// In place of the tool strip while several layers are selected: the
// selection toolbar (group, ungroup, the six alignments and the two
// distributions; ops/selection_toolbar.cpp).

#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

gui::Element ShotAnnotateView::render_align_bar(const ThemeColors& colors, bool grouped, gui::Context<ShotAnnotateView>& cx) {
  return gui::div().id("shot-align-bar").flex_row().items_center().child(selection_toolbar(colors, grouped, cx));
}

}  // namespace pivra::shot_annotate
