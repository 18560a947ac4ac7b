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
    case FixedTip::TimelineZoom: return "editor-timeline-zoom";
    case FixedTip::TimelineLayers: return "editor-timeline-layers";
    case FixedTip::PlaybackSpeed: return "editor-playback-speed";
    case FixedTip::PreviewQuality: return "editor-preview-quality";
    case FixedTip::TimelineResize: return "editor-timeline-resize";
    case FixedTip::AddTransition: return "transition-add";
    case FixedTip::AnnotateEmoji: return "editor-annotate-emoji";
    case FixedTip::Delete: return "common-delete";
    case FixedTip::ChooseBackgroundMusic: return "editor-choose-bg-music";
    case FixedTip::SmartClip: return "editor-smart-clip-tip";
    case FixedTip::LockAspect: return "shot-crop-lock-aspect";
    case FixedTip::LineBothEnds: return "shot-line-both-ends";
    case FixedTip::TransparentBackground: return "shot-bg-transparent";
    case FixedTip::AnnotationColor: return "shot-props-color";
  }
  return "editor-custom-color";
}

std::string_view play_tip_id(bool playing) { return playing ? "common-pause" : "common-play"; }

std::string_view canvas_scale_tip_id(bool fits_window) {
  // The button offers the other scale.
  return fits_window ? "editor-actual-size" : "editor-fit-window";
}

TooltipBuilder export_button_tip(std::optional<std::uint32_t> percent, const ThemeColors& colors) {
  if (!percent) return message_tip("editor-export-film", colors);
  return [percent = *percent, colors](gui::Window&, gui::App& app) {
    return TabTip::build(app, manager::t_with_percent("export-encoding-pct", percent), colors);
  };
}

std::string_view overlay_mode_tip_id(std::uint8_t mode) {
  static constexpr std::array<std::string_view, 13> kIds = {
      "overlay-mode-mask",  "overlay-mode-highlight",   "overlay-mode-arrow", "overlay-mode-box",
      "overlay-mode-outline", "overlay-mode-circle",    "overlay-mode-text",  "overlay-mode-mosaic",
      "overlay-mode-highlighter", "overlay-mode-step",  "overlay-mode-blur",  "overlay-mode-pen",
      "overlay-mode-magnifier"};
  return kIds[mode < kIds.size() ? mode : 0];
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

std::string_view step_format_tip_id(std::size_t format) {
  static constexpr std::array<std::string_view, 5> kIds = {
      "shot-step-format-decimal", "shot-step-format-upper-alpha", "shot-step-format-lower-alpha",
      "shot-step-format-upper-roman", "shot-step-format-lower-roman"};
  return kIds[format < kIds.size() ? format : 0];
}

TooltipBuilder step_format_tip(std::size_t format, const ThemeColors& colors) {
  return message_tip(std::string(step_format_tip_id(format)), colors);
}

}  // namespace pivra::toolkit::widgets
