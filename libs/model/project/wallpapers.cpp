#include "model/project/wallpapers.h"

#include <array>

namespace pivra::project {

namespace {

using S = WallpaperStyle;
using Pack = std::array<BuiltinWallpaper, 8>;

constexpr Pack kStar = {{{"0", "#0B1026", "#6C5CE7", S::starfield},
                         {"1", "#0F2027", "#2C5364", S::starfield},
                         {"2", "#2B0A3D", "#E056A0", S::starfield},
                         {"3", "#1A1200", "#F4A261", S::radial},
                         {"4", "#0E2A3A", "#A8E6CF", S::radial},
                         {"5", "#1A0A00", "#E85D04", S::radial},
                         {"6", "#021824", "#48CAE4", S::radial},
                         {"7", "#2D0A1A", "#FF8FA3", S::starfield}}};
// Stand-ins for the desktop's own pictures, shown when none is found.
constexpr Pack kMacos = {{{"sonoma", "#1B3A4B", "#F4A261", S::linear},
                          {"ventura", "#0B1D36", "#5B8DEF", S::radial},
                          {"monterey", "#1A1033", "#E056A0", S::radial},
                          {"big-sur", "#87CEEB", "#2D6A4F", S::linear},
                          {"catalina", "#0D1B2A", "#778DA9", S::linear},
                          {"mojave", "#3D1F0A", "#E09F3E", S::radial},
                          {"hello", "#111111", "#5AC8FA", S::radial},
                          {"chroma", "#3A0CA3", "#F72585", S::radial}}};
constexpr Pack kSpring = {{{"0", "#C6FFDD", "#FBD786", S::radial},
                           {"1", "#FAD0C4", "#FF9A9E", S::radial},
                           {"2", "#DCE35B", "#45B649", S::linear},
                           {"3", "#A8E6CF", "#3DCCC7", S::radial},
                           {"4", "#FFECD2", "#FCB69F", S::linear},
                           {"5", "#89F7FE", "#66A6FF", S::radial},
                           {"6", "#134E4A", "#84CC16", S::linear},
                           {"7", "#FFF1EB", "#ACE0F9", S::radial}}};
constexpr Pack kSunset = {{{"0", "#FF6B6B", "#556270", S::radial},
                           {"1", "#E44D26", "#F16529", S::linear},
                           {"2", "#403B4A", "#E7E9BB", S::radial},
                           {"3", "#F97316", "#FECACA", S::linear},
                           {"4", "#881337", "#FB7185", S::radial},
                           {"5", "#7C2D12", "#FBBF24", S::linear},
                           {"6", "#1E1B4B", "#F472B6", S::radial},
                           {"7", "#431407", "#FB923C", S::linear}}};
constexpr Pack kRadial = {{{"0", "#FF6B6B", "#556270", S::radial},
                           {"1", "#C6FFDD", "#FBD786", S::radial},
                           {"2", "#2C3E50", "#4CA1AF", S::radial},
                           {"3", "#E44D26", "#F16529", S::radial},
                           {"4", "#614385", "#516395", S::radial},
                           {"5", "#DCE35B", "#45B649", S::radial},
                           {"6", "#403B4A", "#E7E9BB", S::radial},
                           {"7", "#1F1C2C", "#928DAB", S::radial}}};

}  // namespace

std::span<const BuiltinWallpaper> builtin_wallpapers(WallpaperPack pack) {
  switch (pack) {
    case WallpaperPack::star: return kStar;
    case WallpaperPack::macos: return kMacos;
    case WallpaperPack::spring: return kSpring;
    case WallpaperPack::sunset: return kSunset;
    case WallpaperPack::radial: return kRadial;
    case WallpaperPack::unsplash: break;
  }
  return {};
}

std::optional<BuiltinWallpaper> builtin_wallpaper(WallpaperPack pack, std::string_view key) {
  for (const BuiltinWallpaper& w : builtin_wallpapers(pack))
    if (w.key == key) return w;
  return std::nullopt;
}

std::string_view wallpaper_pack_name(WallpaperPack pack) {
  static constexpr std::array<std::string_view, 6> kNames = {"Star", "Macos", "Spring", "Sunset", "Radial", "Unsplash"};
  const auto i = static_cast<std::size_t>(pack);
  return i < kNames.size() ? kNames[i] : kNames[0];
}

}  // namespace pivra::project
