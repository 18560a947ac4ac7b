#include "ui/toolkit/handlers.h"

namespace pivra::toolkit::widgets {

ShotExportFormat export_format_for_chip(std::size_t chip, bool has_frames) {
  bool allowed = has_frames ? chip < 4 : (chip == 1 || chip == 2);
  return allowed ? static_cast<ShotExportFormat>(chip) : ShotExportFormat::Png;
}

OptionChipEffect option_chip_effect(std::string_view id, bool project_loaded,
                                    bool preview_playing) {
  OptionChipEffect effect;
  if (project_loaded && id == "az-fx-loupe") effect.zoom_look = ZoomLook::Loupe;
  if (project_loaded && id == "az-fx-camera") effect.zoom_look = ZoomLook::Camera;
  effect.restart_preview =
      preview_playing && (id == "aud-std" || id == "aud-mute" || id == "aud-fade");
  return effect;
}

}  // namespace pivra::toolkit::widgets
