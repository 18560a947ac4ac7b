// The folder watch on a real folder: what reaches it as another program
// would change the folder (entries added, renamed and removed; the folder
// made late, removed and made again), each change told on the UI thread
// from the event loop.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"
#include "gui/app.h"
#include "gui/folder_watch.h"

namespace pivra::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FolderWatch, TellsOfEveryChangeOfTheFoldersEntriesAndOfTheFolderItself) {
  App app;
  pivra::testing::TempDir dir;
  const fs::path folder = dir.path() / "Videos" / "Cobrune";
  struct Step {
    const char* what;
    void (*change)(const fs::path& folder);
  };
  const Step steps[] = {
      {"the folder made, with its parent", [](const fs::path& f) { fs::create_directories(f); }},
      {"a project added", [](const fs::path& f) { fs::create_directory(f / "a.cobrune"); }},
      {"a project renamed", [](const fs::path& f) { fs::rename(f / "a.cobrune", f / "b.cobrune"); }},
      {"a file written beside", [](const fs::path& f) { std::ofstream(f / "notes.txt") << "x"; }},
      {"a project removed", [](const fs::path& f) { fs::remove_all(f / "b.cobrune"); }},
      {"the folder removed", [](const fs::path& f) { fs::remove_all(f); }},
      {"the folder made again", [](const fs::path& f) { fs::create_directory(f); }},
      {"a project added to it", [](const fs::path& f) { fs::create_directory(f / "c.cobrune"); }},
  };
  int told = 0;
  FolderWatch watch(folder, [&] { ++told; });
  EXPECT_TRUE(watch.watching()) << "waits through the nearest folder that exists";
  EXPECT_EQ(watch.folder(), folder);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = told;
    step.change(folder);
    EXPECT_TRUE(app.run_until([&] { return told > before; }, 30s));
    EXPECT_TRUE(watch.watching());
  }
  // Dropped, it tells nothing more.
  const int before = told;
  watch = FolderWatch();
  fs::create_directory(folder / "d.cobrune");
  app.run_until([] { return false; }, 100ms);
  EXPECT_EQ(told, before);
  EXPECT_FALSE(watch.watching());
}

}  // namespace
}  // namespace pivra::gui
