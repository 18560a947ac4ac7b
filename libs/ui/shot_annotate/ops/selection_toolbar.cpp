// The toolbar over a selection of two or more layers: group, ungroup, six
// alignments and two distributions, one table of buttons. Clicks reach the
// view through the listener's weak handle, so a click after the window has
// gone does nothing.

#include <algorithm>
#include <array>
#include <limits>

#include "i18n/manager.h"
#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

using toolkit::Icon;

enum class Action : std::uint8_t { Group, Ungroup, Align };

struct ToolbarButton {
  std::string_view id, tooltip;
  Icon icon;
  Action action;
  AlignKind align = AlignKind::Left;
};

constexpr std::array<ToolbarButton, 10> kButtons{{
    {"shot-group", "shot-align-group", Icon::Stack, Action::Group},
    {"shot-ungroup", "shot-align-ungroup", Icon::Sidebar, Action::Ungroup},
    {"shot-align-left", "shot-align-left", Icon::AlignLeft, Action::Align, AlignKind::Left},
    {"shot-align-hcenter", "shot-align-hcenter", Icon::AlignCenterHorizontal, Action::Align, AlignKind::HorizontalCenter},
    {"shot-align-right", "shot-align-right", Icon::AlignRight, Action::Align, AlignKind::Right},
    {"shot-align-top", "shot-align-top", Icon::AlignTop, Action::Align, AlignKind::Top},
    {"shot-align-vcenter", "shot-align-vcenter", Icon::AlignCenterVertical, Action::Align, AlignKind::VerticalCenter},
    {"shot-align-bottom", "shot-align-bottom", Icon::AlignBottom, Action::Align, AlignKind::Bottom},
    {"shot-dist-h", "shot-align-distribute-h", Icon::SquareSplitHorizontal, Action::Align, AlignKind::DistributeHorizontally},
    {"shot-dist-v", "shot-align-distribute-v", Icon::SquareSplitVertical, Action::Align, AlignKind::DistributeVertically},
}};

}  // namespace

void on_group_click(ShotAnnotateView& v, AnnotateContext& cx) {
  const auto selected = v.selected_layers();
  if (selected.size() < 2) return;
  v.push_undo();
  v.doc.checkpoint();
  std::uint32_t largest = 0;
  bool any = false;
  for (const ShotLayer& l : v.doc.layers())
    if (l.group) {
      largest = std::max(largest, *l.group);
      any = true;
    }
  const std::uint32_t group = !any ? 1 : largest == std::numeric_limits<std::uint32_t>::max() ? largest : largest + 1;
  for (std::size_t i : selected)
    if (i < v.doc.layers().size()) v.doc.layers_mut()[i].group = group;
  // The picture does not change: no recomposition.
  cx.notify();
}

void on_ungroup_click(ShotAnnotateView& v, bool has_group, AnnotateContext& cx) {
  if (!has_group) return;
  std::vector<std::uint32_t> groups;
  for (std::size_t i : v.selected_layers())
    if (i < v.doc.layers().size() && v.doc.layers()[i].group) groups.push_back(*v.doc.layers()[i].group);
  if (groups.empty()) return;
  v.push_undo();
  v.doc.checkpoint();
  // Every member goes, selected or not.
  for (ShotLayer& l : v.doc.layers_mut())
    if (l.group && std::ranges::find(groups, *l.group) != groups.end()) l.group.reset();
  cx.notify();
}

gui::Element selection_toolbar(const ThemeColors& colors, bool has_group, AnnotateContext& cx) {
  const toolkit::ThemeColors tip_colors = colors.text.r > 0.5f ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
  auto bar = gui::div().id("shot-selection-toolbar").flex_row().items_center().gap(2);
  for (const ToolbarButton& b : kButtons) {
    auto button =
        gui::div()
            .id(std::string(b.id))
            .size(28)
            .rounded(7)
            .flex_row()
            .items_center()
            .justify_center()
            .cursor_pointer()
            .hover([hover = colors.hover_bg](gui::StyleRefinement& s) { s.bg(hover); })
            .child(toolkit::icon(b.icon, colors.text_muted, 15))
            .tooltip(toolkit::widgets::chip_tip(manager::t(std::string(b.tooltip)), tip_colors))
            .on_click(cx.listener<gui::ClickEvent>([b, has_group](ShotAnnotateView& v, const gui::ClickEvent&, gui::Window&,
                                                                  AnnotateContext& c) {
              switch (b.action) {
                case Action::Group: on_group_click(v, c); break;
                case Action::Ungroup: on_ungroup_click(v, has_group, c); break;
                case Action::Align: v.align_selected_layers(b.align, c); break;
              }
            }));
    bar.child(std::move(button));
    if (b.action == Action::Ungroup)
      bar.child(gui::div().w(1).h(16).mx(2).bg(colors.border));
  }
  return bar;
}

}  // namespace pivra::shot_annotate
