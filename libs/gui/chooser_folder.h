#pragma once
// Where a file or folder chooser opens. A chooser asked to open in a folder
// that is not there (a recordings or export folder not made yet) would open
// in the process's working folder, which means nothing to the user; it
// opens instead in the nearest folder on the way up that is there.

#include <filesystem>

namespace pivra::gui {

// `asked` where it is a folder; else the nearest of its parents that is
// one. An empty or relative `asked` (no folder of the user's) gives `home`,
// or the nearest folder above it.
std::filesystem::path chooser_folder(const std::filesystem::path& asked, const std::filesystem::path& home);

}  // namespace pivra::gui
