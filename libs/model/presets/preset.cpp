#include "model/presets/preset.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "model/settings/settings.h"
#include "base/reveal.h"

namespace pivra::preset {

namespace fs = std::filesystem;

namespace {

PresetResult<> write_preset(const fs::path& path, const StylePreset& p) {
  return presets::write_json_file(path, p);
}

}  // namespace

PresetStyle capture_style(const EditDecision& e) {
  return PresetStyle{e.auto_zoom, e.camera_enabled, e.bg,        e.cursor,
                     e.camera_pip, e.captions,      e.keystroke, e.audio};
}

void apply_style(const PresetStyle& s, EditDecision& e) {
  e.auto_zoom = s.auto_zoom;
  e.camera_enabled = s.camera_enabled;
  e.bg = s.bg;
  e.cursor = s.cursor;
  e.camera_pip = s.camera_pip;
  e.captions = s.captions;
  e.keystroke = s.keystroke;
  e.audio = s.audio;
}

fs::path presets_dir() { return settings::config_dir() / "presets"; }

std::optional<fs::path> preset_file(std::string_view id) {
  return presets::preset_path(presets_dir(), id);
}

PresetIndex load_index() {
  return presets::read_json_file<PresetIndex>(presets_dir() / kIndexName).value_or(PresetIndex{});
}

PresetResult<> save_index(const PresetIndex& index) {
  return presets::write_json_file(presets_dir() / kIndexName, index);
}

std::optional<StylePreset> read_preset_file(const fs::path& path) {
  return presets::read_json_file<StylePreset>(path);
}

std::vector<StylePreset> list_presets() {
  return presets::read_folder<StylePreset>(presets_dir(), kIndexName, read_preset_file);
}

PresetResult<StylePreset> create_preset(std::string_view name, const EditDecision& edit) {
  std::string_view trimmed = presets::trim(name);
  if (trimmed.empty()) return std::unexpected(presets::name_cannot_be_empty());
  if (auto d = presets::ensure_dir(presets_dir()); !d) return std::unexpected(d.error());
  StylePreset p;
  p.id = presets::new_id('p', presets_dir());
  p.name = std::string(trimmed);
  p.created_ms = presets::now_ms();
  p.style = capture_style(edit);
  if (auto w = write_preset(presets_dir() / (p.id + ".json"), p); !w)
    return std::unexpected(w.error());
  return p;
}

PresetResult<StylePreset> rename_preset(std::string_view id, std::string_view name) {
  std::string_view trimmed = presets::trim(name);
  if (trimmed.empty()) return std::unexpected(presets::name_cannot_be_empty());
  auto path = preset_file(id);
  std::optional<StylePreset> p = path ? read_preset_file(*path) : std::nullopt;
  if (!p) return std::unexpected(presets::preset_not_found());
  p->name = std::string(trimmed);
  // Back to the file it came from, whatever id it holds: a rename never
  // leaves a second copy under another name.
  if (auto w = write_preset(*path, *p); !w) return std::unexpected(w.error());
  return std::move(*p);
}

PresetResult<> remove_preset(std::string_view id) {
  if (auto path = preset_file(id))
    if (auto r = presets::remove_file(*path); !r) return r;
  PresetIndex index = load_index();
  if (index.default_id && *index.default_id == id) {
    index.default_id.reset();
    return save_index(index);
  }
  return {};
}

PresetResult<> reveal_preset(std::string_view id) {
  auto path = preset_file(id);
  std::error_code ec;
  if (!path || !fs::exists(*path, ec)) return std::unexpected(presets::preset_not_found());
  if (auto shown = base::reveal_in_file_manager(*path); !shown) {
    return std::unexpected(PresetError{PresetError::Kind::io, shown.error().message(), shown.error()});
  }
  return {};
}

PresetResult<> export_preset(std::string_view id, const fs::path& destination) {
  auto path = preset_file(id);
  std::optional<StylePreset> p = path ? read_preset_file(*path) : std::nullopt;
  if (!p) return std::unexpected(presets::preset_not_found());
  return presets::write_json_file(destination, *p);
}

PresetResult<StylePreset> import_preset(const fs::path& source) {
  return presets::import_file<StylePreset>(source, presets_dir(), 'p', "not a Pivra style preset", "preset",
                                           [](std::string_view bytes) -> std::optional<StylePreset> {
                                             auto p = json::from_slice<StylePreset>(bytes);
                                             if (!p) return std::nullopt;
                                             return std::move(*p);
                                           });
}

std::optional<StylePreset> default_preset() {
  PresetIndex index = load_index();
  if (!index.default_id) return std::nullopt;
  auto path = preset_file(*index.default_id);
  return path ? read_preset_file(*path) : std::nullopt;
}

PresetResult<> set_default_preset(std::optional<std::string> id) {
  if (id) {
    auto path = preset_file(*id);
    if (!path || !read_preset_file(*path)) return std::unexpected(presets::preset_not_found());
  }
  return save_index(PresetIndex{std::move(id)});
}

}  // namespace pivra::preset
