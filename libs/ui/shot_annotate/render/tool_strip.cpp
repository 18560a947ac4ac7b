// The tool strip of the top bar: one 32 × 32 button per annotation tool
// (blur has none), the current one highlighted, each selecting its tool.

#include <array>

#include "i18n/manager.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/tool_buttons.h"

namespace pivra::shot_annotate {

namespace {

// Left to right.
constexpr std::array<std::uint8_t, 13> kStripTools = {0, 1, 2, 3, 4, 5, 6, 12, 7, 9, 10, 11, 13};

}  // namespace

std::span<const std::uint8_t> strip_tools() { return kStripTools; }

gui::Element render_tool_button(ShotAnnotateView& v, const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx,
                                std::uint8_t tool) {
  const auto& info = toolkit::widgets::tool_info(tool);
  const bool current = v.tool == tool;
  return bar_icon_button(fmt::format("shot-tool-{}", info.name), info.icon, manager::t(info.tooltip_id), true, colors,
                         cx.listener<gui::ClickEvent>([tool](ShotAnnotateView& view, const gui::ClickEvent&, gui::Window&,
                                                             gui::Context<ShotAnnotateView>& c) { view.select_tool(tool, c); }),
                         current);
}

gui::Element render_tool_strip(ShotAnnotateView& v, const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx) {
  auto strip = gui::div().id("shot-tool-strip").flex_row().items_center().gap(4);
  for (std::uint8_t tool : kStripTools) strip.child(render_tool_button(v, colors, cx, tool));
  return strip;
}

}  // namespace pivra::shot_annotate
