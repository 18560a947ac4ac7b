#pragma once
// Screenshot background presets: named backgrounds of the annotation window
// (style, canvas radius, output size, watermark, transform, 3D scene), one
// "<id>.json" per preset in "shot-bg-presets" of the configuration folder,
// with "index.json" naming the default preset and the background the window
// last opened with. Every operation has a form that takes the folder (`_in`)
// and one on the configuration folder's.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/presets/preset_files.h"
#include "model/screenshot/records.h"

namespace pivra::shot_bg_preset {

using presets::PresetError;
using presets::PresetResult;
using screenshot::BackgroundStyle;
using screenshot::OutSize;
using screenshot::Shot3d;
using screenshot::ShotBgLast;
using screenshot::ShotBgPreset;
using screenshot::ShotBgPresetIndex;
using screenshot::ShotTransform;
using screenshot::ShotWatermark;

inline constexpr std::string_view kFolderName = "shot-bg-presets";
inline constexpr std::string_view kIndexName = "index.json";

// "<configuration folder>/shot-bg-presets".
std::filesystem::path presets_dir();

// The empty index when the file is missing, unreadable or malformed.
ShotBgPresetIndex load_index_in(const std::filesystem::path& folder);
ShotBgPresetIndex load_index();
PresetResult<> save_index_in(const std::filesystem::path& folder, const ShotBgPresetIndex& index);

// None for a file that does not read as a preset.
std::optional<ShotBgPreset> read_preset_file(const std::filesystem::path& path);
// Newest first, equal times by name; index.json, files whose name is not
// UTF-8 or not "*.json", and malformed files are left out.
std::vector<ShotBgPreset> list_presets_in(const std::filesystem::path& folder);
std::vector<ShotBgPreset> list_presets();
// None for an id that names no file of the folder (or no file at all).
std::optional<ShotBgPreset> load_preset_in(const std::filesystem::path& folder, std::string_view id);

// A new preset named `name` trimmed ("Preset" when blank), numbered
// "Name 2", "Name 3", ... past the names already taken (ASCII case ignored).
// The radius is kept only without a style, which carries its own.
PresetResult<ShotBgPreset> create_preset_in(const std::filesystem::path& folder,
                                            std::string_view name,
                                            std::optional<BackgroundStyle> bg,
                                            std::optional<OutSize> out_size,
                                            std::optional<ShotWatermark> watermark,
                                            ShotTransform transform, float canvas_radius,
                                            std::optional<Shot3d> three_d);
PresetResult<ShotBgPreset> create_preset(std::string_view name, std::optional<BackgroundStyle> bg,
                                         std::optional<OutSize> out_size,
                                         std::optional<ShotWatermark> watermark,
                                         ShotTransform transform, float canvas_radius,
                                         std::optional<Shot3d> three_d);

// Deletes the file (a missing one is no error) and forgets the preset in
// the index: as the default and as the source of the remembered background.
PresetResult<> remove_preset_in(const std::filesystem::path& folder, std::string_view id);
PresetResult<> remove_preset(std::string_view id);

// The preset becomes the default and the remembered background; none
// clears the default and remembers an empty background. An id without a
// readable file fails with "preset not found" and changes nothing.
PresetResult<> set_default_preset_in(const std::filesystem::path& folder,
                                     std::optional<std::string> id);
PresetResult<> set_default_preset(std::optional<std::string> id);

// Stores the background a window opened with; an equal one is not written again.
PresetResult<> remember_opening_in(const std::filesystem::path& folder, const ShotBgLast& last);
// The same on the configuration folder; a failure only goes to the log.
void remember_opening(const ShotBgLast& last);

// The default preset's values, or the empty background when there is none.
ShotBgLast opening_background_in(const std::filesystem::path& folder);
ShotBgLast opening_background();

// The values of a preset as an opening background.
ShotBgLast as_opening(const ShotBgPreset& preset);

}  // namespace pivra::shot_bg_preset
