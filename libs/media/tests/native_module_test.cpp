// The media module as the application finds and loads it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/diag.h"
#include "media/movie_native.h"
#include "media/native_module.h"

namespace {

namespace fs = std::filesystem;
using pivra::media::native::module_candidates;

TEST(NativeModuleTest, IsLookedForBesideTheExecutableThenWhereTheBuildPutIt) {
  struct Case {
    const char* what;
    fs::path exe_folder;
    std::optional<fs::path> built;
    std::vector<fs::path> expected;
  };
  const fs::path built = "/src/build/lib/cobrune/cobrune-media.so";
  const Case cases[] = {
      {"an installed copy", "/usr/bin", std::nullopt, {"/usr/lib/cobrune/cobrune-media.so"}},
      {"an unpacked release", "/opt/cobrune-0.2/bin", std::nullopt, {"/opt/cobrune-0.2/lib/cobrune/cobrune-media.so"}},
      {"a test of the build", "/src/build/libs/media", built,
       {"/src/build/libs/lib/cobrune/cobrune-media.so", built}},
      {"the build's own executable, found once", "/src/build/bin", built, {built}},
      {"no executable path", "", built, {built}},
  };
  for (const Case& c : cases) EXPECT_EQ(module_candidates(c.exe_folder, c.built), c.expected) << c.what;
}

TEST(NativeModuleTest, LoadsOnceAndGivesItsTables) {
  const auto movie = pivra::media::native::get<pivra::media::MovieNative>();
  ASSERT_TRUE(movie) << movie.error();
  EXPECT_NE((*movie)->open_decoder, nullptr);
  EXPECT_NE((*movie)->region_mp4_open, nullptr);
  ASSERT_TRUE(pivra::media::native::loaded_path());
  EXPECT_EQ(pivra::media::native::loaded_path()->filename(), "cobrune-media.so");

  bool logged = false;
  for (const std::string& line : pivra::diag::breadcrumbs()) logged |= line.find("media: loaded the media module") != std::string::npos;
  EXPECT_TRUE(logged);

  // Its calls work: a movie that cannot be written is refused with the reason.
  char error[256] = {};
  PivraRegionMp4* mp4 = (*movie)->region_mp4_open("/nonexistent-folder/x.mp4", 30, error, sizeof error);
  if (mp4 != nullptr) {
    const std::uint8_t black[16 * 16 * 4] = {};
    EXPECT_FALSE((*movie)->region_mp4_append_bgra(mp4, black, 16, 16, 0, error, sizeof error));
    (*movie)->region_mp4_free(mp4);
  }
  EXPECT_NE(std::string(error), "");
}

TEST(NativeModuleTest, AnEntryTheModuleDoesNotHaveIsRefusedWithItsName) {
  const auto missing = pivra::media::native::table("pivra_no_such_table_v9");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("pivra_no_such_table_v9"), std::string::npos);
}

}  // namespace
