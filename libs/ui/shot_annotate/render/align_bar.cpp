// In place of the tool strip while several layers are selected: group (or
// ungroup), the six alignments and the two distributions of the selection.

#include <algorithm>

#include "i18n/manager.h"
#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

namespace {

using toolkit::Icon;
using Click = gui::ClickEvent;

struct AlignButton {
  const char* id;
  Icon icon;
  AlignKind kind;
};
constexpr AlignButton kAlignButtons[] = {
    {"shot-align-left", Icon::AlignLeft, AlignKind::Left},
    {"shot-align-hcenter", Icon::AlignCenterHorizontal, AlignKind::HorizontalCenter},
    {"shot-align-right", Icon::AlignRight, AlignKind::Right},
    {"shot-align-top", Icon::AlignTop, AlignKind::Top},
    {"shot-align-vcenter", Icon::AlignCenterVertical, AlignKind::VerticalCenter},
    {"shot-align-bottom", Icon::AlignBottom, AlignKind::Bottom},
    {"shot-align-distribute-h", Icon::ArrowsOutLineHorizontal, AlignKind::DistributeHorizontally},
    {"shot-align-distribute-v", Icon::ArrowsOutLineVertical, AlignKind::DistributeVertically},
};

}  // namespace

// The selected layers become one group (a number no other group uses), or
// stop being grouped; one undo step either way.
void set_selection_grouped(ShotAnnotateView& v, bool grouped, AnnotateContext& cx) {
  const auto selected = v.selected_layers();
  auto& layers = v.doc.layers();
  std::uint32_t next = 1;
  for (const ShotLayer& l : layers)
    if (l.group) next = std::max(next, *l.group + 1);
  if (std::ranges::none_of(selected, [&](std::size_t i) { return i < layers.size(); })) return;
  v.push_undo();
  v.doc.checkpoint();
  for (std::size_t i : selected)
    if (i < layers.size()) v.doc.layers_mut()[i].group = grouped ? std::optional(next) : std::nullopt;
  v.compose_dirty = true;
  cx.notify();
}

gui::Element ShotAnnotateView::render_align_bar(const ThemeColors& colors, bool grouped, gui::Context<ShotAnnotateView>& cx) {
  auto bar = gui::div().id("shot-align-bar").flex_row().items_center().gap(4);
  bar.child(bar_icon_button(grouped ? "shot-align-ungroup" : "shot-align-group", grouped ? Icon::BoundingBox : Icon::SelectionPlus,
                            manager::t(grouped ? "shot-align-ungroup" : "shot-align-group"), true, colors,
                            cx.listener<Click>([grouped](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                              set_selection_grouped(v, !grouped, c);
                            })));
  for (const AlignButton& b : kAlignButtons)
    bar.child(bar_icon_button(b.id, b.icon, manager::t(b.id), true, colors,
                              cx.listener<Click>([kind = b.kind](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                                v.align_selected_layers(kind, c);
                              })));
  return bar;
}

}  // namespace pivra::shot_annotate
