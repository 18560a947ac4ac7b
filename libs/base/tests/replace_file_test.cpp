#include "base/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;
using pivra::base::read_file;
using pivra::base::replace_file;

namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pivra-replace-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    pivra::base::testing::set_write_function(nullptr);
    fs::remove_all(dir_);
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

TEST_F(ReplaceFileTest, WritesNewFileAndReplacesOldOneKeepingItsMode) {
  fs::path target = dir_ / "edit.json";
  ASSERT_TRUE(replace_file(target, "first"));
  EXPECT_EQ(*read_file(target), "first");
  ::chmod(target.c_str(), 0600);

  ASSERT_TRUE(replace_file(target, "second, longer"));
  EXPECT_EQ(*read_file(target), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(), 1u) << "no temporary file may be left behind";
}

TEST_F(ReplaceFileTest, UsesTheNamedTemporaryFile) {
  fs::path target = dir_ / "history.json";
  // A stale temporary from an earlier crash is overwritten, not appended to.
  ASSERT_TRUE(replace_file(dir_ / ".history.json.tmp", "stale stale stale"));
  ASSERT_TRUE(replace_file(target, "{}", {.temp_name = ".history.json.tmp"}));
  EXPECT_EQ(*read_file(target), "{}");
  EXPECT_FALSE(fs::exists(dir_ / ".history.json.tmp"));
}

ssize_t short_then_full(int fd, const void* data, size_t size) {
  static int calls = 0;
  if (++calls == 1) return ::write(fd, data, size < 3 ? size : 3);
  errno = ENOSPC;
  return -1;
}

TEST_F(ReplaceFileTest, FailedWriteLeavesOldFileIntact) {
  fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(replace_file(target, "old contents"));
  pivra::base::testing::set_write_function(&short_then_full);
  auto r = replace_file(target, "new contents that never fully land");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::errc::no_space_on_device);
  EXPECT_NE(r.error().message().find("No space left on device"), std::string::npos);
  pivra::base::testing::set_write_function(nullptr);
  EXPECT_EQ(*read_file(target), "old contents");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, MissingFolderAndMissingFileAreErrors) {
  auto w = replace_file(dir_ / "nope" / "x.json", "x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, std::errc::no_such_file_or_directory);
  auto r = read_file(dir_ / "absent.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
