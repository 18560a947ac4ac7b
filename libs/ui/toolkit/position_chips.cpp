#include "ui/toolkit/position_chips.h"

#include <array>
#include <optional>
#include <string>

#include "i18n/manager.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::toolkit::widgets {

namespace {

// The marker keeps a 3 px margin inside the 40 × 28 chip.
const std::array<PositionInfo, kPipPositions> kPip = {{
    {"cam-tl", "pip-top-left", {3, 3}},
    {"cam-tc", "pip-top-center", {15.5f, 3}},
    {"cam-tr", "pip-top-right", {28, 3}},
    {"cam-ml", "pip-middle-left", {3, 10.5f}},
    {"cam-mr", "pip-middle-right", {28, 10.5f}},
    {"cam-bl", "pip-bottom-left", {3, 18}},
    {"cam-bc", "pip-bottom-center", {15.5f, 18}},
    {"cam-br", "pip-bottom-right", {28, 18}},
}};

const std::array<PositionInfo, kGradientPositions> kGradient = {{
    {"grad-pos-top_left", "shot-bg-align-top-left", {}},
    {"grad-pos-top_center", "shot-bg-align-top-center", {}},
    {"grad-pos-top_right", "shot-bg-align-top-right", {}},
    {"grad-pos-middle_left", "shot-bg-align-middle-left", {}},
    {"grad-pos-center", "shot-bg-align-center", {}},
    {"grad-pos-middle_right", "shot-bg-align-middle-right", {}},
    {"grad-pos-bottom_left", "shot-bg-align-bottom-left", {}},
    {"grad-pos-bottom_center", "shot-bg-align-bottom-center", {}},
    {"grad-pos-bottom_right", "shot-bg-align-bottom-right", {}},
}};

gui::Element chip(const PositionInfo& info, std::uint8_t position, bool highlighted,
                  bool with_marker, const ThemeColors& c, PositionPick pick) {
  gui::Element e = gui::div()
                       .id(std::string(info.id))
                       .relative()
                       .w(40)
                       .h(28)
                       .rounded(6)
                       .border(1)
                       .cursor_pointer()
                       .bg(highlighted ? c.chip_active_bg : c.chip_bg)
                       .border_color(highlighted ? c.chip_active_border : c.chip_border);
  // Absolute children sit inside the 1 px border: the table's places are from the outer edge.
  if (with_marker)
    e.child(gui::div()
                .absolute()
                .left(info.marker.x - 1)
                .top(info.marker.y - 1)
                .w(9)
                .h(7)
                .rounded(2)
                .bg(highlighted ? c.chip_active_marker : c.chip_marker));
  // The tip's text is looked up now, with the element.
  e.tooltip(text_tip(manager::t(info.tooltip_id), c));
  e.on_click(
      [position, pick = std::move(pick)](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
        if (pick) pick(position, w, app);
      });
  return e;
}

}  // namespace

const PositionInfo& pip_position(std::uint8_t position) {
  return kPip[std::min<std::size_t>(position, kPip.size() - 1)];
}

const PositionInfo& gradient_position(std::uint8_t position) {
  return kGradient[std::min<std::size_t>(position, kGradient.size() - 1)];
}

gui::Element pip_position_chip(std::uint8_t position, std::uint8_t selected, bool neutral,
                               const ThemeColors& colors, PositionPick pick) {
  return chip(pip_position(position), position, position == selected && !neutral, true, colors,
              std::move(pick));
}

gui::Element gradient_position_chip(std::uint8_t position, std::uint8_t selected,
                                    const ThemeColors& colors, PositionPick pick) {
  return chip(gradient_position(position), position, position == selected, false, colors,
              std::move(pick));
}

}  // namespace pivra::toolkit::widgets
