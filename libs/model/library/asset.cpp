#include "model/library/asset.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "model/library/asset_folder.h"
#include "model/project/text.h"
#include "base/replace_file.h"
#include "base/utf8.h"
#include "base/ascii.h"

namespace pivra::asset {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxStemChars = 48;

struct KindExtensions {
  AssetKind kind;
  std::array<std::string_view, 10> extensions;
};
constexpr std::array<KindExtensions, 3> kExtensions = {{
    {AssetKind::video, {"mp4", "mov", "m4v", "mkv", "webm"}},
    {AssetKind::image, {"png", "jpg", "jpeg", "gif", "bmp", "webp", "heic"}},
    {AssetKind::audio, {"wav", "mp3", "aac", "m4a", "aif", "aiff", "caf", "flac", "ogg", "opus"}},
}};

fs::path assets_dir(const fs::path& bundle) { return bundle / "assets"; }

std::uint64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return s.count() > 0 ? static_cast<std::uint64_t>(s.count()) : 0;
}

// One more than the largest id; none when the largest is the last there is
// (a crafted index): a second import must not take the same id and file.
std::optional<std::uint64_t> next_id(const std::vector<Asset>& assets) {
  std::uint64_t max = 0;
  for (const auto& a : assets) max = std::max(max, a.id);
  if (max == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return max + 1;
}

constexpr std::string_view kNoIdLeft = "no asset id is left in this project";

}  // namespace

namespace detail {

std::expected<fs::path, std::string> prepare_assets_dir(const fs::path& bundle) {
  fs::path dir = assets_dir(bundle);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(dir, ec))) return std::unexpected("the assets folder of the project is a link");
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  return dir;
}

std::string_view extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace detail

using detail::prepare_assets_dir;

std::optional<AssetKind> asset_kind_from_extension(std::string_view extension) {
  std::string lower = base::ascii_lower(extension);
  for (const auto& k : kExtensions)
    for (std::string_view e : k.extensions)
      if (!e.empty() && e == lower) return k.kind;
  return std::nullopt;
}


std::string asset_file_stem(std::string_view stem) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < stem.size() && chars < kMaxStemChars; ++chars) {
    char32_t c = project::next_char(stem, pos);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out += keep ? static_cast<char>(c) : '_';
  }
  std::size_t b = out.find_first_not_of('_');
  if (b == std::string::npos) return "asset";
  return out.substr(b, out.find_last_not_of('_') - b + 1);
}

std::expected<AssetLibrary, std::string> AssetLibrary::load(const fs::path& bundle) {
  fs::path index = assets_dir(bundle) / "index.json";
  auto bytes = base::read_file(index);
  if (!bytes) {
    if (bytes.error().code == std::errc::no_such_file_or_directory) return AssetLibrary{};
    return std::unexpected(bytes.error().message());
  }
  auto lib = json::from_slice<AssetLibrary>(*bytes);
  if (!lib) return std::unexpected("failed to parse assets/index.json: " + lib.error().message());
  return std::move(*lib);
}

std::expected<void, std::string> AssetLibrary::save(const fs::path& bundle) const {
  auto dir = prepare_assets_dir(bundle);
  if (!dir) return std::unexpected(dir.error());
  auto text = json::to_string_pretty(*this);
  if (!text) return std::unexpected(text.error().message());
  if (auto r = base::replace_file(*dir / "index.json", *text); !r)
    return std::unexpected(r.error().code ? r.error().code.message() : r.error().message());
  return {};
}

std::expected<std::uint64_t, std::string> AssetLibrary::import_file(const fs::path& bundle,
                                                                    const fs::path& source, const MediaProbe& probe) {
  auto staged = stage_import(bundle, source, probe);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return add_staged(bundle, std::move(*staged));
}

std::expected<std::uint64_t, std::string> AssetLibrary::add_staged(const fs::path& bundle, StagedImport staged) {
  auto dir = prepare_assets_dir(bundle);
  if (!dir) return std::unexpected(dir.error());
  auto next = next_id(assets);
  if (!next) return std::unexpected(std::string(kNoIdLeft));
  std::string file = fmt::format("{}-{}.{}", *next, staged.stem, staged.extension);
  fs::path target = *dir / file;
  // What has the name is no listed asset's (the ids are past every listed
  // one): a copy a crash left unlisted, or a planted link; it goes.
  std::error_code ec;
  fs::rename(staged.path(), target, ec);
  if (ec) return std::unexpected(fmt::format("failed to copy asset: {}", ec.message()));

  Asset a;
  a.id = *next;
  a.kind = staged.kind;
  a.file = std::move(file);
  a.name = std::move(staged.name);
  a.duration_ms = staged.duration_ms;
  a.created_at = now_seconds();
  return add_and_save(bundle, std::move(a), target);
}

std::expected<std::uint64_t, std::string> AssetLibrary::import_bytes(const fs::path& bundle,
                                                                     std::string_view bytes,
                                                                     std::string_view extension,
                                                                     std::string_view name) {
  auto staged = stage_bytes(bundle, bytes, extension, name, {});
  if (!staged) return std::unexpected(std::move(staged.error()));
  return add_staged(bundle, std::move(*staged));
}

std::expected<std::uint64_t, std::string> AssetLibrary::add_and_save(const fs::path& bundle, Asset asset,
                                                                     const fs::path& copied) {
  std::uint64_t id = asset.id;
  assets.push_back(std::move(asset));
  if (auto r = save(bundle); !r) {
    // Unlisted, the copy would only take space: both go.
    assets.pop_back();
    std::error_code ignored;
    fs::remove(copied, ignored);
    return std::unexpected(r.error());
  }
  return id;
}

const Asset* AssetLibrary::find(std::uint64_t id) const {
  auto it = std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.id == id; });
  return it == assets.end() ? nullptr : &*it;
}

std::optional<fs::path> AssetLibrary::absolute_path(const fs::path& bundle, std::uint64_t id) const {
  const Asset* a = find(id);
  if (!a) return std::nullopt;
  return base::confined_file(assets_dir(bundle), a->file, bundle);
}

std::string stored_path(const fs::path& bundle, const fs::path& file) {
  const fs::path dir = assets_dir(bundle).lexically_normal();
  const fs::path normal = file.lexically_normal();
  if (normal.parent_path() == dir && is_confined_file_name(normal.filename().string()))
    return (fs::path("assets") / normal.filename()).string();
  return normal.string();
}

std::optional<fs::path> stored_file(const fs::path& bundle, std::string_view stored) {
  const fs::path path{std::string(stored)};
  if (path.empty()) return std::nullopt;
  if (path.is_relative()) {
    const auto [dir, name] = std::pair{path.parent_path(), path.filename().string()};
    if (dir != "assets") return std::nullopt;
    return base::confined_file(assets_dir(bundle), name, bundle);
  }
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  if (path.parent_path().filename() == "assets")
    return base::confined_file(assets_dir(bundle), path.filename().string(), bundle);
  return std::nullopt;
}

std::vector<ExportMedia> export_media(const AssetLibrary& library, const std::optional<fs::path>& bundle,
                                      std::span<const std::uint64_t> asset_ids) {
  std::vector<ExportMedia> out;
  if (!bundle) return out;
  for (const std::uint64_t id : asset_ids) {
    auto path = library.absolute_path(*bundle, id);
    const Asset* asset = library.find(id);
    const AssetKind kind = asset ? asset->kind : AssetKind::video;
    if (!path || kind == AssetKind::audio) continue;
    out.push_back({std::move(*path), kind == AssetKind::image});
  }
  return out;
}

}  // namespace pivra::asset
