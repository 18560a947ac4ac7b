#include "ui/toolkit/tooltips.h"

#include <array>
#include <utility>

#include "i18n/manager.h"

namespace pivra::toolkit::widgets {

TooltipBuilder message_tip(std::string id, const ThemeColors& colors) {
  return [id = std::move(id), colors](gui::Window&, gui::App& app) {
    return TabTip::build(app, manager::t(id), colors);
  };
}

TooltipBuilder text_tip(std::string text, const ThemeColors& colors) {
  return [text = std::move(text), colors](gui::Window&, gui::App& app) {
    return TabTip::build(app, text, colors);
  };
}

std::string_view fixed_tip_id(FixedTip tip) {
  switch (tip) {
    case FixedTip::TimecodeNudgeMinus:
      return "editor-timecode-nudge-minus";
    case FixedTip::TimecodeEditHint:
      return "editor-timecode-edit-hint";
    case FixedTip::TimecodeNudgePlus:
      return "editor-timecode-nudge-plus";
    case FixedTip::CloseAnnotateBar:
      return "editor-close-annotate-bar";
    case FixedTip::CustomColor:
      return "editor-custom-color";
  }
  return "editor-custom-color";
}

TooltipBuilder fixed_tip(FixedTip tip, const ThemeColors& colors) {
  return message_tip(std::string(fixed_tip_id(tip)), colors);
}

std::string_view marker_kind_tip_id(std::size_t kind) {
  static constexpr std::array<std::string_view, 8> kIds = {
      "marker-kind-a-roll", "marker-kind-b-roll", "marker-kind-overlay", "marker-kind-text",
      "marker-kind-zoom",   "marker-kind-layout", "marker-kind-cut",     "marker-kind-note"};
  return kIds[std::min(kind, kIds.size() - 1)];
}

TooltipBuilder marker_kind_tip(std::size_t kind, const ThemeColors& colors) {
  return message_tip(std::string(marker_kind_tip_id(kind)), colors);
}

}  // namespace pivra::toolkit::widgets
