#pragma once
// The desktop's own wallpapers: the pictures installed in the folders Linux
// desktops keep them in, each with the short name a background stores as its
// wallpaper key, the full picture and a small thumbnail. The background tab
// lists them as its desktop pack and the bake finds a stored key's picture
// here, so both read one list, scanned once per process.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pivra::desktop_pictures {

struct DesktopPicture {
  std::string name;            // the file's stem: the style's `wallpaper_key`
  std::filesystem::path path;  // the full picture
  std::filesystem::path thumb; // a small copy when the folder has one, else `path`
  friend bool operator==(const DesktopPicture&, const DesktopPicture&) = default;
};

// Where the pictures are looked for, in order: /usr/share/backgrounds,
// /usr/share/wallpapers and the user's own backgrounds folder
// ($XDG_DATA_HOME/backgrounds, else ~/.local/share/backgrounds).
std::vector<std::filesystem::path> folders();

// The pictures of the folders in their order. In each folder the names come
// from its ".orderedPictures.plist" (every string value), else from its
// ".thumbnails" folder, else from the folder itself and its sub-folders one
// level down (sorted by bytes): light and dark variants, hidden files and
// the calibration picture are left out. A desktop theme folder (a
// "contents/images" folder inside) gives its largest picture, named after
// the theme. Problems only leave names out; a missing folder gives none.
std::vector<DesktopPicture> scan(std::span<const std::filesystem::path> roots);

// The process-wide list: `scan` of `folders()` the first time it is read,
// kept as it is from then on.
const std::vector<DesktopPicture>& list();
// The first listed picture called `name`, or none.
const DesktopPicture* find(std::string_view name);

}  // namespace pivra::desktop_pictures
