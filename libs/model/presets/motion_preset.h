#pragma once
// Camera-move presets: a 3D camera move saved without its place in time, one
// file per preset in "motion-presets" of the configuration folder, applied
// again to other segments, exported to and imported from files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project/transform3d.h"
#include "model/presets/preset_files.h"

namespace pivra::motion_preset {

using presets::PresetError;
using presets::PresetResult;
using transform3d::MotionMove;
using transform3d::MotionPreset;
using transform3d::Transform3dPose;
using transform3d::Transform3dSegment;

// The move of a segment that starts from `start` (the pose the camera has
// at the segment's start when it continues, else its own start pose).
MotionMove move_from_segment(const Transform3dSegment& segment, const Transform3dPose& start);
// Puts the move on the segment from its start time; the segment never
// continues from the pose before it.
void apply_move(const MotionMove& move, Transform3dSegment& segment);

std::filesystem::path presets_dir();
// Its file, or none for an id that names no file. A move's id is the name
// of its file without ".json" (any plain name: moves exported into the
// folder under their own names are moves too).
std::optional<std::filesystem::path> preset_path(std::string_view id);
PresetResult<> ensure_dir();

// A preset, when the bytes are one and its kind is ours (or empty).
std::optional<MotionPreset> parse_preset_bytes(std::string_view bytes);
// Only files ending exactly in ".json".
std::optional<MotionPreset> read_preset_file(const std::filesystem::path& path);
PresetResult<> write_preset_file(const MotionPreset& preset);

// Newest first; unreadable files are left out. Each carries its file's name as its id.
std::vector<MotionPreset> list_presets();
PresetResult<MotionPreset> create_preset(std::string_view name, const MotionMove& move);
PresetResult<> export_move(const MotionMove& move, std::string_view name,
                           const std::filesystem::path& destination);
PresetResult<> export_preset(std::string_view id, const std::filesystem::path& destination);
// Under a new id and time, named after the file when its name is blank.
PresetResult<MotionPreset> import_preset(const std::filesystem::path& source);
PresetResult<> remove_preset(std::string_view id);

}  // namespace pivra::motion_preset
