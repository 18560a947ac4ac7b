// The media module as the application finds and loads it.

#include <gtest/gtest.h>

#include <string>

#include "base/diag.h"
#include "media/movie_native.h"
#include "media/native_module.h"

namespace {

TEST(NativeModuleTest, LoadsOnceAndGivesItsTables) {
  const auto movie = pivra::media::native::get<pivra::media::MovieNative>();
  ASSERT_TRUE(movie) << movie.error();
  EXPECT_NE((*movie)->open_decoder, nullptr);
  EXPECT_NE((*movie)->region_mp4_open, nullptr);
  ASSERT_TRUE(pivra::media::native::loaded_path());
  EXPECT_EQ(pivra::media::native::loaded_path()->filename(), "cobrune-media.so");

  bool logged = false;
  for (const std::string& line : pivra::diag::breadcrumbs()) logged |= line.find("loaded the media module") != std::string::npos;
  EXPECT_TRUE(logged);

  // Its calls work: a movie that cannot be written is refused with the reason.
  char error[256] = {};
  PivraRegionMp4* mp4 = (*movie)->region_mp4_open("/nonexistent-folder/x.mp4", 30, error, sizeof error);
  if (mp4 != nullptr) {
    const std::uint8_t black[16 * 16 * 4] = {};
    EXPECT_FALSE((*movie)->region_mp4_append_bgra(mp4, black, 16, 16, 0, 0, error, sizeof error));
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
