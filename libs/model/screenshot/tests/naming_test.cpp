// Shot names: the date stamp, the free-name search and the png extension.
#include "model/screenshot/naming.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/testing/temp_dir.h"

namespace pivra::screenshot {
namespace {

using pivra::testing::TempDir;
using pivra::testing::write_text;

TEST(ShotNamingTest, UtcStampsFollowTheCalendar) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1970-01-01-00-00-00"},
      {951782400, "2000-02-29-00-00-00"},  // midnight of a leap day
      {951868799, "2000-02-29-23-59-59"},
      {4107542399, "2100-02-28-23-59-59"},  // 2100 is no leap year
      {4107542400, "2100-03-01-00-00-00"},
      {1798756515, "2026-12-31-22-35-15"},
  };
  for (const auto& [seconds, stamp] : cases) EXPECT_EQ(utc_stamp(seconds), stamp) << seconds;
  EXPECT_TRUE(std::regex_match(date_stamp(), std::regex(R"(\d{4}(-\d{2}){5})")));
}

TEST(ShotNamingTest, ANameTakenInTheSameSecondCountsOn) {
  TempDir dir;
  const std::string stem = "Cobrune-2026-01-02-03-04-05";
  EXPECT_EQ(free_png_path(dir.path(), stem), dir.path() / (stem + ".png"));
  write_text(dir.path() / (stem + ".png"), "x");
  write_text(dir.path() / (stem + "-2.png"), "x");
  EXPECT_EQ(free_png_path(dir.path(), stem), dir.path() / (stem + "-3.png"));
  // A folder of that name is taken too; a dangling link is.
  std::filesystem::create_directory(dir.path() / (stem + "-3.png"));
  std::filesystem::create_symlink("/nonexistent", dir.path() / (stem + "-4.png"));
  EXPECT_EQ(free_png_path(dir.path(), stem), dir.path() / (stem + "-5.png"));

  const auto shot = next_shot_path(dir.path()).filename().string();
  EXPECT_TRUE(std::regex_match(shot, std::regex(R"(Cobrune-\d{4}(-\d{2}){5}\.png)"))) << shot;
  const auto pin = next_pin_drag_path(dir.path()).filename().string();
  EXPECT_TRUE(std::regex_match(pin, std::regex(R"(pivra-\d{4}(-\d{2}){5}\.png)"))) << pin;
}

TEST(ShotNamingTest, SavedShotsAlwaysEndInPng) {
  const std::pair<const char*, const char*> cases[] = {
      {"/s/report.jpg", "/s/report.png"}, {"/s/Shot.PNG", "/s/Shot.PNG"},
      {"/s/a", "/s/a.png"},               {"/s/a.tar.gz", "/s/a.tar.png"},
      {"/s/.hidden", "/s/.hidden.png"},   {"/s/a.pngx", "/s/a.png"},
      {"/s/", "/s/"},                     {"/s/..", "/s/.."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(with_png_extension(in).string(), out) << in;
}

}  // namespace
}  // namespace pivra::screenshot
