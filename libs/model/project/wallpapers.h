#pragma once
// The built-in wallpapers: five packs of eight generated pictures, each two
// colours and a way of painting them, drawn at any size by the background
// baker (thumbnails, the stage and the export alike). A chosen one is stored
// in a BackgroundStyle as its pack and key, and its colours are copied into
// the style's own two colours.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/project/style_records.h"

namespace pivra::project {

// How a wallpaper's two colours are painted: radial from the first at the
// centre to the second at the corners, linear from the top row to the
// bottom row, or radial with scattered white dots.
enum class WallpaperStyle : std::uint8_t { radial = 0, linear = 1, starfield = 2 };

struct BuiltinWallpaper {
  std::string_view key;     // within its pack, stored in `wallpaper_key`
  std::string_view color;   // "#RRGGBB"
  std::string_view color2;
  WallpaperStyle style = WallpaperStyle::radial;
};

// The pack's eight wallpapers in their order; none for the online photo pack.
std::span<const BuiltinWallpaper> builtin_wallpapers(WallpaperPack pack);
// The wallpaper of that pack whose key is exactly `key` (no trimming, no
// case folding), or nothing.
std::optional<BuiltinWallpaper> builtin_wallpaper(WallpaperPack pack, std::string_view key);

// The pack's name as it appears in element ids and cache keys: "Star",
// "Macos", "Spring", "Sunset", "Radial", "Unsplash".
std::string_view wallpaper_pack_name(WallpaperPack pack);

}  // namespace pivra::project
