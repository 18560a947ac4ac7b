// The desktop's trash: a folder moved in whole with its info file (the
// original path, escaped, and the deletion date), names that clash numbered,
// the item on another file system put into that file system's own trash,
// and an item that cannot go left where it was.

#include "base/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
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

// Runs `body` on a thread in a mount namespace of its own, with a tmpfs of
// 8 MiB at `disk`; the reason when that cannot be done here.
template <class F>
std::string on_own_disk(const fs::path& disk, F body) {
  std::string skipped;
  std::thread([&] {
    auto mounts = pivra::testing::PrivateMounts::enter();
    if (!mounts) {
      skipped = mounts.error();
      return;
    }
    if (auto ok = mounts->tmpfs(disk, std::size_t{8} << 20); !ok) {
      skipped = ok.error();
      return;
    }
    body();
  }).join();
  return skipped;
}

// On a file system of its own (a tmpfs, in a mount namespace of the test's
// thread), the item goes into that file system's trash, its path in the info
// file relative to the file system's top. Reached through a link from the
// home's disk (~/Videos on another disk), it is the trash at the real top,
// where a file manager looks, not one beside the link. A trash someone else
// could have laid out beforehand is never used: .Trash is taken only when
// sticky and no link, and every trash must be this user's alone.
TEST(TrashTest, AnotherFileSystemHasItsOwnTrashOnlyWhenItIsTheUsersAlone) {
  const std::string uid = std::to_string(::getuid());
  const std::string own = ".Trash-" + uid;
  const std::string shared = ".Trash/" + uid;
  const auto folder = [](const fs::path& p, fs::perms mode) {
    fs::create_directories(p);
    fs::permissions(p, mode);
  };
  const auto others = [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), 12345, 12345), 0); };
  constexpr fs::perms kPrivate = fs::perms::owner_all;
  constexpr fs::perms kSticky = fs::perms::all | fs::perms::sticky_bit;
  struct Case {
    const char* name;
    std::function<void(const fs::path& disk)> layout;
    std::string trash;  // relative to the disk's top; empty: refused
  } cases[] = {
      {"nothing laid out", [](const fs::path&) {}, own},
      {"an own trash there already", [&](const fs::path& d) { folder(d / own, kPrivate); }, own},
      {"a sticky .Trash", [&](const fs::path& d) { folder(d / ".Trash", kSticky); }, shared},
      {"a sticky .Trash with the user's folder", [&](const fs::path& d) {
         folder(d / ".Trash", kSticky);
         folder(d / shared, kPrivate);
       }, shared},
      {"a .Trash that is not sticky", [&](const fs::path& d) { folder(d / ".Trash", fs::perms::all); }, own},
      {"a .Trash that links to a sticky folder", [&](const fs::path& d) {
         folder(d / "elsewhere", kSticky);
         fs::create_directory_symlink("elsewhere", d / ".Trash");
       }, own},
      {"the user's .Trash folder made by another", [&](const fs::path& d) {
         folder(d / ".Trash", kSticky);
         folder(d / shared, kPrivate);
         others(d / shared);
       }, own},
      {"the user's .Trash folder open to others", [&](const fs::path& d) {
         folder(d / ".Trash", kSticky);
         folder(d / shared, fs::perms::all);
       }, own},
      {"an own trash made by another", [&](const fs::path& d) {
         folder(d / own, kPrivate);
         others(d / own);
       }, ""},
      {"an own trash open to others", [&](const fs::path& d) { folder(d / own, fs::perms::all); }, ""},
      {"an own trash that is a link", [&](const fs::path& d) {
         folder(d / "planted", kPrivate);
         fs::create_directory_symlink("planted", d / own);
       }, ""},
      {"an own trash that is a file", [&](const fs::path& d) { write(d / own, "x"); }, ""},
  };
  for (const bool linked : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}{}", c.name, linked ? ", reached through a link" : ""));
      pivra::testing::TempDir dir;
      pivra::testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
      const fs::path disk = dir.path() / "disk";
      const std::string skipped = on_own_disk(disk, [&] {
        c.layout(disk);
        make_item(disk / "Videos", "Take.cobrune", "there");
        // ~/Videos, a link to the other disk's folder.
        fs::create_directory_symlink(disk / "Videos", dir.path() / "Videos");
        const fs::path item = (linked ? dir.path() : disk) / "Videos" / "Take.cobrune";
        auto trashed = pivra::base::move_to_trash(item);
        EXPECT_FALSE(fs::exists(dir.path() / "data" / "Trash" / "files" / "Take.cobrune"));
        EXPECT_FALSE(fs::exists(disk / "Videos" / own)) << "no trash beside the link";
        if (c.trash.empty()) {
          ASSERT_FALSE(trashed) << trashed->trash;
          EXPECT_NE(trashed.error().find(own), std::string::npos) << trashed.error();
          EXPECT_EQ(read(disk / "Videos" / "Take.cobrune" / "edit.json"), "there") << "the item stays";
          return;
        }
        ASSERT_TRUE(trashed) << trashed.error();
        EXPECT_EQ(trashed->trash, disk / c.trash);
        EXPECT_EQ(trashed->file, disk / c.trash / "files" / "Take.cobrune");
        EXPECT_EQ(read(trashed->file / "edit.json"), "there");
        const std::string info = read(trashed->trash / "info" / "Take.cobrune.trashinfo");
        EXPECT_NE(info.find("\nPath=Videos/Take.cobrune\n"), std::string::npos) << info;
        struct stat st {};
        ASSERT_EQ(::lstat(trashed->trash.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
      });
      if (!skipped.empty()) GTEST_SKIP() << skipped;
    }
}

}  // namespace
