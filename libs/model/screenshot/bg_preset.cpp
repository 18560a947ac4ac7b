#include "model/screenshot/bg_preset.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/utf8.h"
#include "json/record.h"
#include "model/project/text.h"
#include "model/settings/settings.h"

namespace pivra::shot_bg_preset {

namespace fs = std::filesystem;

namespace {

bool name_taken(const std::vector<std::string>& names, std::string_view candidate) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return base::ascii_iequals(n, candidate); });
}

// The base name, else "base 2" … "base 999", else the base and the clock.
std::string free_name(const std::vector<std::string>& taken, std::string_view base_name) {
  if (!name_taken(taken, base_name)) return std::string(base_name);
  for (int n = 2; n <= 999; ++n) {
    std::string candidate = fmt::format("{} {}", base_name, n);
    if (!name_taken(taken, candidate)) return candidate;
  }
  return fmt::format("{} {}", base_name, presets::now_ms());
}

}  // namespace

fs::path presets_dir() { return settings::config_dir() / kFolderName; }

ShotBgPresetIndex load_index_in(const fs::path& folder) {
  return presets::read_json_file<ShotBgPresetIndex>(folder / kIndexName).value_or(ShotBgPresetIndex{});
}
ShotBgPresetIndex load_index() { return load_index_in(presets_dir()); }

PresetResult<> save_index_in(const fs::path& folder, const ShotBgPresetIndex& index) {
  return presets::write_json_file(folder / kIndexName, index);
}

std::optional<ShotBgPreset> read_preset_file(const fs::path& path) {
  return presets::read_json_file<ShotBgPreset>(path);
}

std::vector<ShotBgPreset> list_presets_in(const fs::path& folder) {
  return presets::read_folder<ShotBgPreset>(
      folder, kIndexName, [](const fs::path& file) -> std::optional<ShotBgPreset> {
        if (!base::is_valid_utf8(file.filename().native())) return std::nullopt;
        return read_preset_file(file);
      });
}
std::vector<ShotBgPreset> list_presets() { return list_presets_in(presets_dir()); }

std::optional<ShotBgPreset> load_preset_in(const fs::path& folder, std::string_view id) {
  // An id from a window or an index names a file of this folder only.
  auto path = presets::preset_path(folder, id);
  return path ? read_preset_file(*path) : std::nullopt;
}

PresetResult<ShotBgPreset> create_preset_in(const fs::path& folder, std::string_view name,
                                            std::optional<BackgroundStyle> bg,
                                            std::optional<OutSize> out_size,
                                            std::optional<ShotWatermark> watermark,
                                            ShotTransform transform, float canvas_radius,
                                            std::optional<Shot3d> three_d) {
  if (auto d = presets::ensure_dir(folder); !d) return std::unexpected(d.error());
  std::vector<std::string> taken;
  for (ShotBgPreset& p : list_presets_in(folder)) taken.push_back(std::move(p.name));

  std::string_view base_name = project::trim_white_space(name);
  if (base_name.empty()) base_name = "Preset";

  ShotBgPreset preset;
  preset.id = presets::new_id('s', folder);
  preset.name = free_name(taken, base_name);
  preset.created_ms = presets::now_ms();
  preset.canvas_radius = bg ? 0.0f : canvas_radius;
  preset.bg = std::move(bg);
  preset.out_size = out_size;
  preset.watermark = std::move(watermark);
  preset.transform = transform;
  preset.three_d = three_d;
  if (auto w = presets::write_json_file(folder / (preset.id + ".json"), preset); !w)
    return std::unexpected(w.error());
  return preset;
}

PresetResult<ShotBgPreset> create_preset(std::string_view name, std::optional<BackgroundStyle> bg,
                                         std::optional<OutSize> out_size,
                                         std::optional<ShotWatermark> watermark,
                                         ShotTransform transform, float canvas_radius,
                                         std::optional<Shot3d> three_d) {
  return create_preset_in(presets_dir(), name, std::move(bg), out_size, std::move(watermark),
                          transform, canvas_radius, three_d);
}

PresetResult<> remove_preset_in(const fs::path& folder, std::string_view id) {
  if (auto path = presets::preset_path(folder, id))
    if (auto r = presets::remove_file(*path); !r) return r;
  ShotBgPresetIndex index = load_index_in(folder);
  bool changed = false;
  if (index.default_id == id) {
    index.default_id.reset();
    changed = true;
  }
  if (index.last && index.last->preset_id == id) {
    index.last.reset();
    changed = true;
  }
  return changed ? save_index_in(folder, index) : PresetResult<>{};
}
PresetResult<> remove_preset(std::string_view id) { return remove_preset_in(presets_dir(), id); }

PresetResult<> set_default_preset_in(const fs::path& folder, std::optional<std::string> id) {
  ShotBgPresetIndex index = load_index_in(folder);
  if (id) {
    std::optional<ShotBgPreset> preset = load_preset_in(folder, *id);
    if (!preset) return std::unexpected(presets::preset_not_found());
    index.last = as_opening(*preset);
  } else {
    index.last = ShotBgLast{};
  }
  index.default_id = std::move(id);
  return save_index_in(folder, index);
}
PresetResult<> set_default_preset(std::optional<std::string> id) {
  return set_default_preset_in(presets_dir(), std::move(id));
}

PresetResult<> remember_opening_in(const fs::path& folder, const ShotBgLast& last) {
  ShotBgPresetIndex index = load_index_in(folder);
  if (index.last == last) return {};
  index.last = last;
  return save_index_in(folder, index);
}

void remember_opening(const ShotBgLast& last) {
  if (auto r = remember_opening_in(presets_dir(), last); !r)
    diag::log(fmt::format("shot background: {}", r.error().message()));
}

ShotBgLast as_opening(const ShotBgPreset& p) {
  return ShotBgLast{p.id, p.bg, p.canvas_radius, p.out_size, p.watermark, p.transform, p.three_d};
}

ShotBgLast opening_background_in(const fs::path& folder) {
  ShotBgPresetIndex index = load_index_in(folder);
  if (index.default_id)
    if (std::optional<ShotBgPreset> preset = load_preset_in(folder, *index.default_id))
      return as_opening(*preset);
  return {};
}
ShotBgLast opening_background() { return opening_background_in(presets_dir()); }

}  // namespace pivra::shot_bg_preset
