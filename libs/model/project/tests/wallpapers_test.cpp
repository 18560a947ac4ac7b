// The built-in wallpaper packs: eight each but none for the online photos,
// and the lookup by pack and exact key.

#include "model/project/wallpapers.h"

#include <gtest/gtest.h>

namespace pivra::project {
namespace {

TEST(BuiltinWallpapers, PacksHoldEightAndLookupIsExact) {
  for (WallpaperPack p : {WallpaperPack::star, WallpaperPack::macos, WallpaperPack::spring, WallpaperPack::sunset,
                          WallpaperPack::radial})
    EXPECT_EQ(builtin_wallpapers(p).size(), 8u) << wallpaper_pack_name(p);
  EXPECT_TRUE(builtin_wallpapers(WallpaperPack::unsplash).empty());

  const struct {
    WallpaperPack pack;
    const char* key;
    std::optional<BuiltinWallpaper> want;
  } cases[] = {
      {WallpaperPack::star, "0", BuiltinWallpaper{"0", "#0B1026", "#6C5CE7", WallpaperStyle::starfield}},
      {WallpaperPack::macos, "sonoma", BuiltinWallpaper{"sonoma", "#1B3A4B", "#F4A261", WallpaperStyle::linear}},
      {WallpaperPack::macos, "Sonoma", std::nullopt},
      {WallpaperPack::macos, " sonoma", std::nullopt},
      {WallpaperPack::star, "sonoma", std::nullopt},
      {WallpaperPack::spring, "8", std::nullopt},
      {WallpaperPack::unsplash, "0", std::nullopt},
      {WallpaperPack::macos, "/usr/share/backgrounds/a.png", std::nullopt},
      {WallpaperPack::radial, "7", BuiltinWallpaper{"7", "#1F1C2C", "#928DAB", WallpaperStyle::radial}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto got = builtin_wallpaper(c.pack, c.key);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->key, c.want->key);
    EXPECT_EQ(got->color, c.want->color);
    EXPECT_EQ(got->color2, c.want->color2);
    EXPECT_EQ(got->style, c.want->style);
  }
  // The same colours and style under Sunset "0" and Radial "0".
  const auto sunset = *builtin_wallpaper(WallpaperPack::sunset, "0"), radial = *builtin_wallpaper(WallpaperPack::radial, "0");
  EXPECT_EQ(sunset.color, radial.color);
  EXPECT_EQ(sunset.color2, radial.color2);
  EXPECT_EQ(sunset.style, radial.style);
  EXPECT_EQ(wallpaper_pack_name(WallpaperPack::unsplash), "Unsplash");
}

}  // namespace
}  // namespace pivra::project
