#include "capture/disk_space.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pivra::capture {
namespace {

TEST(FreeDiskSpace, NearestExistingParentDecides) {
  const auto tmp = std::filesystem::temp_directory_path().string();
  auto root = sys::free_disk_space("/");
  ASSERT_TRUE(root);
  EXPECT_GT(*root, 0u);
  auto existing = sys::free_disk_space(tmp);
  auto missing = sys::free_disk_space(tmp + "/no-such-folder/deeper/");
  ASSERT_TRUE(existing && missing);
  // Same volume: both readings lie close together.
  EXPECT_NEAR(double(*existing), double(*missing), 64.0 * 1024 * 1024);
}

TEST(FreeDiskSpace, Errors) {
  auto relative = sys::free_disk_space("no-such-thing-xyz/also-missing");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message(), "no existing parent directory for disk space check");
  EXPECT_EQ(relative.error().code, std::errc::no_such_file_or_directory);
  auto nul = sys::free_disk_space(std::string_view("/tmp\0x", 6));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().code, std::errc::invalid_argument);
}

}  // namespace
}  // namespace pivra::capture
