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

screenshot::Shot3d focus_pick_scene() {
  screenshot::Shot3d scene;
  scene.yaw_deg = 22;
  scene.pitch_deg = 12;
  scene.roll_deg = 0;
  scene.height = 0.42f;
  scene.focal_mm = 50;
  scene.aperture = 5.6f;
  scene.focus_x = 0.5f;
  scene.focus_y = 0.5f;
  scene.shadow = 0.48f;
  scene.reflection = 0.16f;
  scene.offset_x = 0;
  scene.offset_y = 0;
  scene.bokeh = screenshot::BokehShape::circle;
  return scene;
}

void toggle_focus_picking(bool& picking, std::optional<screenshot::Shot3d>& scene) {
  picking = !picking;
  if (picking && !scene) scene = focus_pick_scene();
}

}  // namespace pivra::toolkit::widgets
