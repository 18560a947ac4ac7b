// Where a chooser opens for each folder it is asked to open in, on a real
// folder tree: the folder where it is there, else the nearest one up.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"
#include "gui/chooser_folder.h"

namespace pivra::gui {
namespace {

namespace fs = std::filesystem;

TEST(ChooserFolder, OpensInTheNearestFolderThatIsThere) {
  pivra::testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path videos = home / "Videos";
  fs::create_directories(videos);
  std::ofstream(home / "notes.txt") << "a file where a folder is asked";
  struct Case {
    const char* what;
    fs::path asked, opened;
  };
  const Case cases[] = {
      {"there", videos, videos},
      {"there, with a trailing slash", videos / "", videos},
      {"its last folder not made yet", videos / "Cobrune", videos},
      {"several folders not made yet", videos / "Cobrune" / "Exports" / "2027", videos},
      {"a file in place of a folder", home / "notes.txt" / "Exports", home},
      {"the file itself", home / "notes.txt", home},
      {"a missing folder beside the home", dir.path() / "elsewhere" / "deep", dir.path()},
      {"dots on the way", videos / ".." / "Music" / "new", home},
      {"empty: the home", fs::path(), home},
      {"relative (the working folder): the home", fs::path("."), home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chooser_folder(c.asked, home), c.opened);
  }
  // A home that is not there either: the nearest folder above it.
  EXPECT_EQ(chooser_folder({}, home / "gone" / "too"), home);
  EXPECT_EQ(chooser_folder({}, {}), fs::path("/"));
}

}  // namespace
}  // namespace pivra::gui
