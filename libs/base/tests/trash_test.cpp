// The desktop's trash: a folder moved in whole with its info file (the
// original path, escaped, and the deletion date), names that clash numbered,
// the item on another file system put into that file system's own trash,
// and an item that cannot go left where it was.

#include "base/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "base/testing/private_mounts.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A bundle-like folder with a file inside.
fs::path make_item(const fs::path& folder, const std::string& name, const std::string& text) {
  fs::create_directories(folder / name);
  write(folder / name / "edit.json", text);
  return folder / name;
}

TEST(TrashTest, AFolderGoesWholeIntoTheHomeTrashWithItsInfo) {
  pivra::testing::TempDir dir;
  pivra::testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  const fs::path recordings = dir.path() / "Videos" / "Cobrune";
  const fs::path first = make_item(recordings, "Take 1 & co.cobrune", "first");

  auto trashed = pivra::base::move_to_trash(first);
  ASSERT_TRUE(trashed) << trashed.error();
  EXPECT_EQ(trashed->trash, dir.path() / "data" / "Trash");
  EXPECT_EQ(trashed->file, dir.path() / "data" / "Trash" / "files" / "Take 1 & co.cobrune");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(read(trashed->file / "edit.json"), "first");
  const std::string info = read(trashed->trash / "info" / "Take 1 & co.cobrune.trashinfo");
  const std::regex shape(R"(\[Trash Info\]\nPath=(.*)\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(info, m, shape)) << info;
  EXPECT_EQ(m[1].str(), recordings.string() + "/Take%201%20%26%20co.cobrune");
  struct stat st {};
  ASSERT_EQ(::stat(trashed->trash.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the trash is this user's alone";

  // A second item of the same name takes the next number, the first stays.
  const fs::path second = make_item(recordings, "Take 1 & co.cobrune", "second");
  auto again = pivra::base::move_to_trash(second);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->file.filename(), "Take 1 & co.cobrune.2");
  EXPECT_TRUE(fs::exists(again->trash / "info" / "Take 1 & co.cobrune.2.trashinfo"));
  EXPECT_EQ(read(again->file / "edit.json"), "second");
  EXPECT_EQ(read(trashed->file / "edit.json"), "first");
}

TEST(TrashTest, WhatCannotGoStaysWhereItWas) {
  pivra::testing::TempDir dir;
  pivra::testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  EXPECT_FALSE(pivra::base::move_to_trash(dir.path() / "missing.cobrune")) << "nothing to trash";

  // A trash whose files/ is a plain file takes nothing; the item stays whole.
  fs::create_directories(dir.path() / "data" / "Trash");
  write(dir.path() / "data" / "Trash" / "files", "not a folder");
  const fs::path item = make_item(dir.path() / "rec", "Take.cobrune", "kept");
  auto refused = pivra::base::move_to_trash(item);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("files"), std::string::npos) << refused.error();
  EXPECT_EQ(read(item / "edit.json"), "kept");
}

// On a file system of its own (a tmpfs, in a mount namespace of the test's
// thread), the item goes into that file system's .Trash-$uid, its path in
// the info file relative to the file system's top.
TEST(TrashTest, AnotherFileSystemHasItsOwnTrash) {
  pivra::testing::TempDir dir;
  pivra::testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  std::string skipped;
  std::thread([&] {
    auto mounts = pivra::testing::PrivateMounts::enter();
    if (!mounts) {
      skipped = mounts.error();
      return;
    }
    const fs::path disk = dir.path() / "disk";
    if (auto ok = mounts->tmpfs(disk, std::size_t{8} << 20); !ok) {
      skipped = ok.error();
      return;
    }
    const fs::path item = make_item(disk / "Videos", "Take.cobrune", "there");
    auto trashed = pivra::base::move_to_trash(item);
    ASSERT_TRUE(trashed) << trashed.error();
    EXPECT_EQ(trashed->trash, disk / (".Trash-" + std::to_string(::getuid())));
    EXPECT_EQ(read(trashed->file / "edit.json"), "there");
    const std::string info = read(trashed->trash / "info" / "Take.cobrune.trashinfo");
    EXPECT_NE(info.find("\nPath=Videos/Take.cobrune\n"), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "Trash" / "files" / "Take.cobrune"));
  }).join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
