// The desktop's wallpapers found in their folders: the ordered list, the
// thumbnail listing, the usual Linux layouts, and the bake painting a
// picture by its name.

#include "render/desktop_pictures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

#include "base/testing/temp_dir.h"

namespace pivra::desktop_pictures {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p, std::string_view text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::vector<std::string> names(const std::vector<DesktopPicture>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.name);
  return out;
}

TEST(DesktopPictures, TheOrderedListNamesThePicturesInItsOrder) {
  pivra::testing::TempDir dir;
  const fs::path root = dir.path();
  touch(root / ".orderedPictures.plist",
        "<plist><array><string>Sonoma.heic</string><string>  Ventura.madesktop </string><string> </string>"
        "<string>Foo.JPG</string><string>Calibrate 5120X3200.heic</string><string>Gone.heic</string>"
        "<string>Thumbonly.heic</string><string>Dyn.madesktop</string></array></plist>");
  touch(root / "Sonoma.heic");
  touch(root / ".thumbnails/Sonoma.jpg");
  touch(root / "Ventura.jpg");
  touch(root / "Foo.JPG");
  touch(root / "Calibrate 5120X3200.heic");
  touch(root / ".thumbnails/Thumbonly.heic");
  // A descriptor whose picture is missing falls through to the thumbnail.
  touch(root / "Dyn.madesktop", "<key>thumbnailPath</key><string>/nowhere/x.heic</string>");
  touch(root / ".thumbnails/Dyn.jpg");
  const fs::path roots[] = {root};
  const auto list = scan(roots);
  ASSERT_EQ(names(list), (std::vector<std::string>{"Sonoma", "Ventura", "Foo.JPG", "Thumbonly", "Dyn"}));
  EXPECT_EQ(list[0].path, root / "Sonoma.heic");
  EXPECT_EQ(list[0].thumb, root / ".thumbnails/Sonoma.jpg");
  EXPECT_EQ(list[1].thumb, list[1].path) << "no thumbnail: the picture itself";
  EXPECT_EQ(list[2].path, root / "Foo.JPG");
  EXPECT_EQ(list[3].path, root / ".thumbnails/Thumbonly.heic");
  EXPECT_EQ(list[3].thumb, list[3].path);
  EXPECT_EQ(list[4].path, root / ".thumbnails/Dyn.jpg");
}

TEST(DesktopPictures, WithoutAListTheThumbnailsOrTheFoldersThemselvesCount) {
  pivra::testing::TempDir dir;
  // A list without a value falls back to the thumbnails, sorted by bytes, variants and hidden files left out.
  const fs::path mac = dir.path() / "mac";
  touch(mac / ".orderedPictures.plist", "<plist><string>  </string></plist>");
  for (const char* n : {"Zeta.heic", "Alpha.heic", "alpha.heic", "Sonoma Light.heic", "Sonoma Dark.heic", ".hidden.heic"})
    touch(mac / ".thumbnails" / n);
  // The usual Linux layouts: loose pictures, a theme folder, a sub-folder of pictures.
  const fs::path share = dir.path() / "share";
  touch(share / "beach.png");
  touch(share / "notes.xml");
  touch(share / "Aurora/contents/images/1280x800.jpg");
  touch(share / "Aurora/contents/images/3840x2160.png");
  touch(share / "Aurora/contents/screenshot.png");
  touch(share / "gnome/hills.webp");
  touch(share / "gnome/.thumbnails/hills.jpg");
  const fs::path roots[] = {dir.path() / "missing", mac, share};
  const auto list = scan(roots);
  ASSERT_EQ(names(list), (std::vector<std::string>{"Alpha", "Zeta", "alpha", "beach", "Aurora", "hills"}));
  EXPECT_EQ(list[4].path, share / "Aurora/contents/images/3840x2160.png") << "the largest of the theme";
  EXPECT_EQ(list[4].thumb, share / "Aurora/contents/screenshot.png");
  EXPECT_EQ(list[5].thumb, share / "gnome/.thumbnails/hills.jpg");
}

TEST(DesktopPictures, TheUsersOwnFolderFollowsTheSystemFolders) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string saved = data ? data : "";
  setenv("XDG_DATA_HOME", "/tmp/data-home", 1);
  const auto list = folders();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], fs::path("/usr/share/backgrounds"));
  EXPECT_EQ(list[1], fs::path("/usr/share/wallpapers"));
  EXPECT_EQ(list[2], fs::path("/tmp/data-home/backgrounds"));
  if (data) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace pivra::desktop_pictures
