#include "ui/toolkit/handlers.h"

#include <algorithm>

#include "model/screenshot/shot_3d.h"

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

screenshot::Shot3d focus_pick_scene() { return shot_3d::hero_scene(); }

void toggle_focus_picking(bool& picking, std::optional<screenshot::Shot3d>& scene) {
  picking = !picking;
  if (picking && !scene) scene = focus_pick_scene();
}

float broll_position_after_step(float shown, float delta) { return std::clamp(shown + delta, 0.0f, 1.0f); }

}  // namespace pivra::toolkit::widgets
