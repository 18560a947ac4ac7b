// Imports onto a disk with little room: a small tmpfs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/testing/small_disk.h"
#include "i18n/manager.h"
#include "model/library/asset.h"

namespace pivra::asset {
namespace {

namespace fs = std::filesystem;

// A 2 GB file that holds two pieces of 64 KiB (the rest holes) goes onto a
// 64 MiB disk as it is, its holes kept; a 96 MiB file that holds all its
// bytes does not fit, and the refusal gives both figures.
TEST(AssetsOnASmallDisk, ASparseFileIsCopiedSparseAndOneLargerThanTheRoomIsRefusedWithTheFigures) {
  manager::init("en-US");
  pivra::testing::SmallDisk disk(std::uint64_t{64} << 20);
  ASSERT_TRUE(disk.folder()) << "no small disk: unshare cannot mount a tmpfs here";
  const fs::path on_disk = *disk.folder() / "p.cobrune";
  pivra::testing::TempDir src;
  const fs::path sparse = src.path() / "long.mkv";
  fs::create_directories(sparse.parent_path());
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string piece(64 << 10, 'm');
    ASSERT_EQ(::pwrite(fd, piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
    ASSERT_EQ(::pwrite(fd, piece.data(), piece.size(), off_t{1} << 30), static_cast<ssize_t>(piece.size()));
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
  AssetLibrary lib;
  auto id = lib.import_file(on_disk, sparse);
  ASSERT_TRUE(id) << id.error();
  const fs::path copy = on_disk / "assets" / lib.find(*id)->file;
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{2} << 30);
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes stay holes";
  {
    const int fd = ::open(copy.c_str(), O_RDONLY);
    char at_start = 0, at_gigabyte = 0, between = 'x';
    ASSERT_EQ(::pread(fd, &at_start, 1, 0), 1);
    ASSERT_EQ(::pread(fd, &at_gigabyte, 1, off_t{1} << 30), 1);
    ASSERT_EQ(::pread(fd, &between, 1, off_t{1} << 29), 1);
    ::close(fd);
    EXPECT_EQ(at_start, 'm');
    EXPECT_EQ(at_gigabyte, 'm');
    EXPECT_EQ(between, '\0');
  }

  const fs::path full = src.path() / "full.mp4";
  pivra::testing::write_text(full, std::string(std::size_t{96'000'000}, 'f'));
  auto refused = lib.import_file(on_disk, full);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Not enough space for full.mp4: it takes 96.0 MB, and ")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(" MB is free on the project's disk")) << refused.error();
  EXPECT_EQ(lib.assets.size(), 1u);
}

}  // namespace
}  // namespace pivra::asset
