// A process whose libzip cannot be loaded: every call fails as libzip's own
// failures do, and the error texts say which library is missing and why,
// rather than the process aborting at its first archive.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <string>

#include "base/testing/private_mounts.h"
#include "base/testing/temp_dir.h"

namespace {

using pivra::testing::PrivateMounts;

TEST(ZipOnDemand, AMissingLibraryFailsEachCallWithItsReason) {
  auto mounts = PrivateMounts::enter();
  if (!mounts) GTEST_SKIP() << "libzip cannot be hidden: " << mounts.error();
  const auto file = pivra::testing::loader_path(PIVRA_ZIP_SONAME);
  ASSERT_TRUE(file) << PIVRA_ZIP_SONAME << " is not in the loader's cache";
  ASSERT_TRUE(mounts->hide(*file));

  pivra::testing::TempDir dir;
  const std::string path = (dir.path() / "a.zip").string();
  pivra::testing::write_text(path, "PK\x05\x06" + std::string(18, '\0'));  // an empty archive

  // Opening a file: no archive, an error code whose text is the reason.
  int code = 0;
  EXPECT_EQ(zip_open(path.c_str(), ZIP_RDONLY, &code), nullptr);
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  EXPECT_TRUE(text.starts_with("zip archives cannot be read or written: " PIVRA_ZIP_SONAME " cannot be loaded ("))
      << text;
  EXPECT_NE(text.find(file->filename().string()), std::string::npos) << text;

  // Opening from memory, as packages are written and read.
  zip_error_init(&error);
  EXPECT_EQ(zip_source_buffer_create(nullptr, 0, 0, &error), nullptr);
  EXPECT_EQ(std::string(zip_error_strerror(&error)), text);
  EXPECT_EQ(zip_open_from_source(nullptr, ZIP_RDONLY, &error), nullptr);
  zip_error_fini(&error);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(zip_source_filep_create(f, 0, -1, &error), nullptr);
  std::fclose(f);

  // Calls on what could not be made fail too, and never crash.
  EXPECT_EQ(zip_get_num_entries(nullptr, 0), -1);
  EXPECT_EQ(zip_get_name(nullptr, 0, 0), nullptr);
  EXPECT_EQ(zip_close(nullptr), -1);
  zip_discard(nullptr);
  EXPECT_EQ(std::string(zip_strerror(nullptr)), text);
}

}  // namespace
