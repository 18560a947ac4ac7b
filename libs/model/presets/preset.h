#pragma once
// Style presets: the look of a project (automatic zoom and camera switches,
// background, cursor, camera bubble, captions, keystrokes, audio mix) saved
// in "presets" of the configuration folder, one file per preset, with an
// index that names the default preset for new recordings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project/edit_decision.h"
#include "model/project/style_records.h"
#include "model/presets/preset_files.h"
#include "json/record.h"

namespace pivra::preset {

using presets::PresetError;
using presets::PresetResult;
using project::EditDecision;
using project::PresetStyle;
using project::StylePreset;

inline constexpr std::string_view kIndexName = "index.json";

struct PresetIndex {
  std::optional<std::string> default_id;
  bool operator==(const PresetIndex&) const = default;
};
PIVRA_RECORD(PresetIndex, "PresetIndex", field("default_id", &PresetIndex::default_id, optional));

// The eight style values of the edit decision, whole.
PresetStyle capture_style(const EditDecision& edit);
// Replaces those eight values and nothing else; does not save.
void apply_style(const PresetStyle& style, EditDecision& edit);

std::filesystem::path presets_dir();
// Its file, or none for an id that names no file.
std::optional<std::filesystem::path> preset_file(std::string_view id);

// No default when the index is missing or does not read.
PresetIndex load_index();
PresetResult<> save_index(const PresetIndex& index);

std::optional<StylePreset> read_preset_file(const std::filesystem::path& path);
// Newest first; index.json and files that do not read are left out.
std::vector<StylePreset> list_presets();
PresetResult<StylePreset> create_preset(std::string_view name, const EditDecision& edit);
PresetResult<StylePreset> rename_preset(std::string_view id, std::string_view name);
PresetResult<> remove_preset(std::string_view id);
// Shows the file in the desktop's file manager; does not wait for it.
PresetResult<> reveal_preset(std::string_view id);
// The preset's file written to `destination` (a file elsewhere, to share).
PresetResult<> export_preset(std::string_view id, const std::filesystem::path& destination);
// A shared preset file added to the presets under a new id and the present
// time; the source is left as it is.
PresetResult<StylePreset> import_preset(const std::filesystem::path& source);
std::optional<StylePreset> default_preset();
PresetResult<> set_default_preset(std::optional<std::string> id);

}  // namespace pivra::preset
