#include "model/presets/preset_files.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "base/replace_file.h"
#include "base/utf8.h"

namespace pivra::presets {

namespace fs = std::filesystem;

PresetError name_cannot_be_empty() {
  return {PresetError::Kind::invalid_input, "name cannot be empty", {}};
}
PresetError preset_not_found() { return {PresetError::Kind::not_found, "preset not found", {}}; }

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool is_valid_id(std::string_view id) {
  if (id.size() < 2 || id.size() > 32) return false;
  char c = id.front();
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  for (char h : id.substr(1))
    if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'))) return false;
  return true;
}

std::optional<fs::path> preset_path(const fs::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return std::nullopt;
  return folder / fmt::format("{}.json", id);
}

std::string new_id(char prefix, const fs::path& folder) {
  static std::mutex mutex;
  static std::uint64_t last = 0;
  std::lock_guard lock(mutex);
  std::uint64_t ms = std::max(now_ms(), last + 1);
  std::error_code ec;
  while (fs::exists(folder / fmt::format("{}{:x}.json", prefix, ms), ec)) ++ms;
  last = ms;
  return fmt::format("{}{:x}", prefix, ms);
}

std::string_view trim(std::string_view v) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

PresetResult<> ensure_dir(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return std::unexpected(PresetError{
        PresetError::Kind::io, fmt::format("cannot create {}: {}", folder.string(), ec.message()),
        ec});
  return {};
}

PresetResult<> write_file(const fs::path& path, std::string_view bytes) {
  // A file that is there but cannot be read is not replaced: it may hold
  // what its reader fell back from.
  if (auto w = base::replace_file(path, bytes, {.temp_name = {}, .new_file_mode = 0644, .keep_mode = true,
                                                .follow_link = false, .keep_unreadable = true});
      !w)
    return std::unexpected(PresetError{PresetError::Kind::io, w.error().message(), w.error().code});
  return {};
}

PresetResult<std::string> read_file(const fs::path& path) {
  auto r = base::read_file(path, {.max_bytes = std::size_t{16} << 20, .follow_link = true});
  if (!r)
    return std::unexpected(PresetError{PresetError::Kind::io, r.error().message(), r.error().code});
  return std::move(*r);
}

PresetResult<> remove_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(PresetError{
        PresetError::Kind::io, fmt::format("cannot delete {}: {}", path.string(), ec.message()), ec});
  return {};
}

std::vector<fs::path> json_files(const fs::path& folder, std::string_view skip_name) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // An entry that cannot be read is passed over, not the whole folder.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".json") continue;
    if (!skip_name.empty() && p.filename() == skip_name) continue;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    out.push_back(p);
  }
  return out;
}

std::string file_stem_or(const fs::path& file, std::string_view fallback) {
  std::string name = file.filename().string();
  std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  if (stem.empty() || !base::is_valid_utf8(stem)) return std::string(fallback);
  return stem;
}

}  // namespace pivra::presets
