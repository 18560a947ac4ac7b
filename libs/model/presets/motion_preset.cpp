#include "model/presets/motion_preset.h"

#include <algorithm>

#include "model/project/finite.h"
#include "model/project/timeline_order.h"
#include "model/settings/settings.h"
#include "base/utf8.h"
#include "json/record.h"
#include "base/saturating.h"

namespace pivra::motion_preset {

namespace fs = std::filesystem;
using presets::PresetError;

namespace {

constexpr std::uint64_t kShortestSpan = 500, kLongestSpan = 20000;

std::optional<MotionPreset> accepted(std::expected<MotionPreset, json::Error> p) {
  if (!p) return std::nullopt;
  if (!p->kind.empty() && p->kind != transform3d::kMotionPresetKind) return std::nullopt;
  return std::move(*p);
}

MotionPreset fresh(std::string name, const MotionMove& move) {
  MotionPreset p;
  p.id = presets::new_id('m', presets_dir());
  p.name = std::move(name);
  p.created_ms = presets::now_ms();
  p.kind = std::string(transform3d::kMotionPresetKind);
  p.move = move;
  return p;
}

PresetResult<> write_to(const fs::path& destination, const MotionPreset& p) {
  return presets::write_json_file(destination, p);
}

// One plain name inside the folder: no separator, no parent, no NUL.
bool is_file_stem(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos && base::is_valid_utf8(id);
}

// The file name without its last extension; a leading dot is part of the name.
std::string stem_or_move(const fs::path& source) {
  std::string file = source.filename().string();
  std::size_t dot = file.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  if (stem.empty() || !base::is_valid_utf8(stem)) return "move";
  return stem;
}

}  // namespace

MotionMove move_from_segment(const Transform3dSegment& s, const Transform3dPose& start) {
  MotionMove m;
  static_cast<transform3d::MotionShape&>(m) = s;
  m.start = start.clamped();
  m.end = s.end.clamped();
  m.span_ms = std::max<std::uint64_t>(base::sub_sat(s.end_ms, s.start_ms), 1);
  return m;
}

void apply_move(const MotionMove& m, Transform3dSegment& s) {
  std::uint64_t span = std::clamp(m.span_ms, kShortestSpan, kLongestSpan);
  s.end_ms = base::add_sat(s.start_ms, span);
  s.start = m.start.clamped();
  s.end = m.end.clamped();
  s.strength = std::clamp(project::finite_or(m.strength, 0.7f), 0.25f, 1.0f);
  s.action = m.action;
  s.ease = m.ease;
  s.breathe = m.breathe;
  s.continuity = false;
}

fs::path presets_dir() { return settings::config_dir() / "motion-presets"; }

std::optional<fs::path> preset_path(std::string_view id) {
  if (!is_file_stem(id)) return std::nullopt;
  return presets_dir() / (std::string(id) + ".json");
}

PresetResult<> ensure_dir() { return presets::ensure_dir(presets_dir()); }

std::optional<MotionPreset> parse_preset_bytes(std::string_view bytes) {
  return accepted(json::from_slice<MotionPreset>(bytes));
}

std::optional<MotionPreset> read_preset_file(const fs::path& path) {
  if (path.extension() != ".json") return std::nullopt;
  auto bytes = presets::read_file(path);
  if (!bytes) return std::nullopt;
  return parse_preset_bytes(*bytes);
}

PresetResult<> write_preset_file(const MotionPreset& preset) {
  auto path = preset_path(preset.id);
  if (!path)
    return std::unexpected(
        PresetError{PresetError::Kind::invalid_input, "not a preset id: " + preset.id, {}});
  auto text = presets::pretty_json(preset);
  if (!text) return std::unexpected(text.error());
  return presets::write_file(*path, *text);
}

std::vector<MotionPreset> list_presets() {
  // A move is known by its file's name, whatever id the file claims: a
  // copied or hand-edited file cannot point its row at another path.
  return presets::read_folder<MotionPreset>(presets_dir(), {}, [](const fs::path& file) {
    std::optional<MotionPreset> p = read_preset_file(file);
    if (p) p->id = file.stem().string();
    return p;
  });
}

PresetResult<MotionPreset> create_preset(std::string_view name, const MotionMove& move) {
  std::string_view trimmed = presets::trim(name);
  if (trimmed.empty()) return std::unexpected(presets::name_cannot_be_empty());
  if (auto d = ensure_dir(); !d) return std::unexpected(d.error());
  MotionPreset p = fresh(std::string(trimmed), move);
  if (auto w = write_preset_file(p); !w) return std::unexpected(w.error());
  return p;
}

PresetResult<> export_move(const MotionMove& move, std::string_view name,
                           const fs::path& destination) {
  return write_to(destination, fresh(std::string(presets::trim(name)), move));
}

PresetResult<> export_preset(std::string_view id, const fs::path& destination) {
  auto path = preset_path(id);
  std::optional<MotionPreset> p = path ? read_preset_file(*path) : std::nullopt;
  if (!p) return std::unexpected(presets::preset_not_found());
  return write_to(destination, *p);
}

PresetResult<MotionPreset> import_preset(const fs::path& source) {
  auto bytes = presets::read_file(source);
  if (!bytes) return std::unexpected(bytes.error());
  std::optional<MotionPreset> p = parse_preset_bytes(*bytes);
  if (!p)
    return std::unexpected(
        PresetError{PresetError::Kind::invalid_data, "not a Pivra camera move", {}});
  if (auto d = ensure_dir(); !d) return std::unexpected(d.error());
  p->id = presets::new_id('m', presets_dir());
  p->created_ms = presets::now_ms();
  if (presets::trim(p->name).empty()) p->name = stem_or_move(source);
  if (auto w = write_preset_file(*p); !w) return std::unexpected(w.error());
  return std::move(*p);
}

PresetResult<> remove_preset(std::string_view id) {
  auto path = preset_path(id);
  if (!path) return {};
  return presets::remove_file(*path);
}

}  // namespace pivra::motion_preset
