#pragma once
// What the asset library's two halves share (asset.cpp lists, asset_import.cpp
// stages copies): the assets folder and the parts of a media file's name.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pivra::asset::detail {

// The assets folder, created when missing. A crafted bundle whose "assets"
// is a link is refused: copies would land wherever it points.
std::expected<std::filesystem::path, std::string> prepare_assets_dir(const std::filesystem::path& bundle);

// Text after the last "."; none when the only dot starts the name.
std::string_view extension_of(std::string_view name);
// The name without that extension.
std::string_view stem_of(std::string_view name);

}  // namespace pivra::asset::detail
