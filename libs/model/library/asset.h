#pragma once
// The media a project brings in (b-roll videos, images, music), copied into
// the bundle's "assets" folder and listed in assets/index.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_name.h"
#include "base/part_file.h"
#include "json/record.h"

namespace pivra::asset {

enum class AssetKind : std::uint8_t { video, image, audio };
PIVRA_ENUM(AssetKind, "AssetKind", variant(AssetKind::video, "video"),
           variant(AssetKind::image, "image"), variant(AssetKind::audio, "audio"));

// The kind of a file extension (without the dot), in any ASCII case.
std::optional<AssetKind> asset_kind_from_extension(std::string_view extension);

struct Asset {
  std::uint64_t id = 0;
  AssetKind kind = AssetKind::video;
  // A plain name inside the assets folder.
  std::string file;
  std::string name;
  std::optional<std::uint64_t> duration_ms;
  std::vector<std::string> tags;
  std::uint64_t created_at = 0;
  bool operator==(const Asset&) const = default;
};
PIVRA_RECORD(Asset, "Asset", field("id", &Asset::id, required),
             field("kind", &Asset::kind, required), field("file", &Asset::file, required),
             field("name", &Asset::name, required),
             field("duration_ms", &Asset::duration_ms, defaulted),
             field("tags", &Asset::tags, defaulted),
             field("created_at", &Asset::created_at, defaulted));

// A name that joined to a folder stays inside it: no folder part, no "..".
using base::is_confined_file_name;

// Whether a file holds media of the kind its name says (a picture or sound
// stream that decodes); else why not ("no picture in it decodes").
using MediaProbe = std::function<std::expected<void, std::string>(const std::filesystem::path&, AssetKind)>;

// A file copied into the project's assets folder under a hidden part name,
// not listed yet: the slow half of an import, which runs anywhere. Dropped
// without AssetLibrary::add_staged, it leaves nothing behind.
struct StagedImport {
  base::PartFile part;
  AssetKind kind = AssetKind::video;
  std::string extension;  // as the source's name has it
  std::string stem;       // of the file it will take (asset_file_stem)
  std::string name;       // shown
  std::optional<std::uint64_t> duration_ms;

  const std::filesystem::path& path() const { return part.path(); }
};

// Checks what `source` is and copies it into the bundle. Refused, each
// with a message that names the file: a name no kind takes; what does not
// exist; a folder, pipe, device or socket; a link whose file lies inside the
// bundle or outside the user's home; what the probe (when given) rejects,
// before anything is copied; a file whose bytes need more than the disk has
// free; a file that changes while it is copied. Holes in a sparse file stay
// holes in the copy.
std::expected<StagedImport, std::string> stage_import(const std::filesystem::path& bundle,
                                                      const std::filesystem::path& source,
                                                      const MediaProbe& probe);

// Bytes pasted from the clipboard, written into the bundle as a staged copy
// under the extension of their kind ("png"), shown as `name`; refused when
// no kind takes the extension or the probe (when given) rejects the copy.
std::expected<StagedImport, std::string> stage_bytes(const std::filesystem::path& bundle, std::string_view bytes,
                                                     std::string_view extension, std::string_view name,
                                                     const MediaProbe& probe);

struct AssetLibrary {
  std::vector<Asset> assets;

  // A missing index is an empty library. An index that cannot be read is an
  // error, so that nothing saves over it and reuses its ids.
  static std::expected<AssetLibrary, std::string> load(const std::filesystem::path& bundle);
  std::expected<void, std::string> save(const std::filesystem::path& bundle) const;
  // Copies the file into the bundle and lists it (stage_import, then
  // add_staged); gives the new id. A failed import leaves neither a file nor
  // an entry.
  std::expected<std::uint64_t, std::string> import_file(const std::filesystem::path& bundle,
                                                        const std::filesystem::path& source,
                                                        const MediaProbe& probe = {});
  // Lists a staged copy under the next id, its file renamed to its own name.
  // Ids are given here, one at a time, so copies staged at once never share
  // one: call it where the library is kept.
  std::expected<std::uint64_t, std::string> add_staged(const std::filesystem::path& bundle, StagedImport staged);
  // Media pasted from the clipboard (stage_bytes, then add_staged).
  std::expected<std::uint64_t, std::string> import_bytes(const std::filesystem::path& bundle,
                                                         std::string_view bytes,
                                                         std::string_view extension,
                                                         std::string_view name);
  // The asset's file when it exists on disk, its name is confined and it is
  // not a link that leaves the bundle.
  std::optional<std::filesystem::path> absolute_path(const std::filesystem::path& bundle,
                                                     std::uint64_t id) const;
  const Asset* find(std::uint64_t id) const;
  bool operator==(const AssetLibrary&) const = default;

 private:
  std::expected<std::uint64_t, std::string> add_and_save(const std::filesystem::path& bundle, Asset asset,
                                                         const std::filesystem::path& copied);
};
PIVRA_RECORD(AssetLibrary, "AssetLibrary", field("assets", &AssetLibrary::assets, defaulted));

// One media file of an export: an asset's file and whether it is a picture.
struct ExportMedia {
  std::filesystem::path path;
  bool image = false;
};
// The files of the referenced assets, in reference order: audio assets and
// assets without a file on disk (or any, without a bundle) give nothing; an
// asset missing from the list counts as video.
std::vector<ExportMedia> export_media(const AssetLibrary& library,
                                      const std::optional<std::filesystem::path>& bundle,
                                      std::span<const std::uint64_t> asset_ids);

// A file the edit names (the background music), as the edit stores it: a
// file in the bundle's assets folder by its place in the bundle
// ("assets/1-music.wav"), so that the name holds wherever the bundle is
// copied, moved or renamed; any other file by its absolute path.
std::string stored_path(const std::filesystem::path& bundle, const std::filesystem::path& file);
// Where a stored path leads, when the file is there: a place in the bundle
// (confined to its assets folder); an absolute path as it stands, or, for
// the assets folder of a bundle somewhere else (what projects stored before,
// then moved), the file of that name in this bundle's assets folder.
std::optional<std::filesystem::path> stored_file(const std::filesystem::path& bundle, std::string_view stored);

// The stem of an imported file's name as it goes into the bundle.
std::string asset_file_stem(std::string_view stem);

}  // namespace pivra::asset
