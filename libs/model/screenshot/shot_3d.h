#pragma once
// The 3D card of a composed screenshot: the ranges of its settings, the pose
// presets the editor offers and how a pose is recognised as one of them. The
// CPU effects around the tilt render (roll, floor reflection, depth of field)
// are in libs/render/shot.

#include <optional>
#include <span>
#include <string_view>

#include "model/screenshot/records.h"

namespace pivra::shot_3d {

using screenshot::Shot3d;

enum class Shot3dPreset : std::uint8_t { hero, overhead, side, corridor };

// A look: its pose and lens, and the strength of its floor shadow and
// reflection (roll 0, focus in the middle, round bokeh, no offset).
struct PresetPose {
  Shot3dPreset preset;
  std::string_view message_id;
  float yaw_deg, pitch_deg, focal_mm, height;
  float aperture, shadow, reflection;
};

// In the order they are matched; "shot-3d-preset-flat" stands for no 3D.
inline constexpr std::string_view kFlatPresetMessage = "shot-3d-preset-flat";
inline constexpr PresetPose kPresetPoses[] = {
    {Shot3dPreset::hero, "shot-3d-preset-hero", 22, 12, 50, 0.42f, 5.6f, 0.48f, 0.16f},
    {Shot3dPreset::overhead, "shot-3d-preset-overhead", 8, 28, 35, 0.28f, 8, 0.40f, 0.08f},
    {Shot3dPreset::side, "shot-3d-preset-side", 34, 6, 85, 0.36f, 4, 0.44f, 0.12f},
    {Shot3dPreset::corridor, "shot-3d-preset-corridor", 4, 18, 18, 0.22f, 2.8f, 0.36f, 0.10f},
};

// The scene a look installs, replacing every earlier 3D value.
Shot3d preset_scene(Shot3dPreset preset);
// The "Product" look: what a control that needs 3D turns it on with.
inline Shot3d hero_scene() { return preset_scene(Shot3dPreset::hero); }

// The lens chips' focal lengths: wide, standard, tele.
inline constexpr float kLensFocalMm[] = {24, 50, 85};
// The lens a focal length shows as: the first within 0.6 mm of it; none between.
std::optional<std::size_t> matching_lens(float focal_mm);

// Every value within its range.
Shot3d clamped(const Shot3d& settings);
// The first preset whose pose lies within 1.5° of yaw and pitch, 2 mm of lens
// and 0.08 of height; none without 3D.
std::optional<Shot3dPreset> matching_preset(const std::optional<Shot3d>& settings);

}  // namespace pivra::shot_3d
