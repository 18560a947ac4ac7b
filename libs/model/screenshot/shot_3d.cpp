#include "model/screenshot/shot_3d.h"

#include <algorithm>
#include <cmath>

namespace pivra::shot_3d {

Shot3d clamped(const Shot3d& s) {
  Shot3d out = s;
  out.yaw_deg = std::clamp(s.yaw_deg, -50.0f, 50.0f);
  out.pitch_deg = std::clamp(s.pitch_deg, -35.0f, 35.0f);
  out.roll_deg = std::clamp(s.roll_deg, -20.0f, 20.0f);
  out.height = std::clamp(s.height, 0.0f, 1.0f);
  out.focal_mm = std::clamp(s.focal_mm, 16.0f, 200.0f);
  out.aperture = std::clamp(s.aperture, 1.2f, 16.0f);
  out.focus_x = std::clamp(s.focus_x, 0.0f, 1.0f);
  out.focus_y = std::clamp(s.focus_y, 0.0f, 1.0f);
  out.shadow = std::clamp(s.shadow, 0.0f, 1.0f);
  out.reflection = std::clamp(s.reflection, 0.0f, 1.0f);
  out.offset_x = std::clamp(s.offset_x, -0.35f, 0.35f);
  out.offset_y = std::clamp(s.offset_y, -0.35f, 0.35f);
  return out;
}

Shot3d preset_scene(Shot3dPreset preset) {
  const PresetPose& p = kPresetPoses[std::size_t(preset)];
  Shot3d s;
  s.yaw_deg = p.yaw_deg;
  s.pitch_deg = p.pitch_deg;
  s.height = p.height;
  s.focal_mm = p.focal_mm;
  s.aperture = p.aperture;
  s.shadow = p.shadow;
  s.reflection = p.reflection;
  return s;
}

std::optional<std::size_t> matching_lens(float focal_mm) {
  for (std::size_t i = 0; i < std::size(kLensFocalMm); ++i)
    if (std::fabs(focal_mm - kLensFocalMm[i]) < 0.6f) return i;
  return std::nullopt;
}

std::optional<Shot3dPreset> matching_preset(const std::optional<Shot3d>& settings) {
  if (!settings) return std::nullopt;
  const Shot3d& s = *settings;
  for (const PresetPose& p : kPresetPoses)
    if (std::fabs(s.yaw_deg - p.yaw_deg) < 1.5f && std::fabs(s.pitch_deg - p.pitch_deg) < 1.5f &&
        std::fabs(s.focal_mm - p.focal_mm) < 2.0f && std::fabs(s.height - p.height) < 0.08f)
      return p.preset;
  return std::nullopt;
}

}  // namespace pivra::shot_3d
