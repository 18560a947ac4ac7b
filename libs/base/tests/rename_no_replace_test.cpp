// A rename that never replaces: whatever already has the new name (a file, a
// folder, a link to nothing) refuses it and both sides stay as they were.

#include "base/rename_no_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "base/testing/nfs_renames.h"
#include "base/testing/temp_dir.h"

namespace fs = std::filesystem;
using pivra::base::RenameError;
using pivra::base::rename_no_replace;

namespace {

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What went otherwise than expected, moving a folder and a file to names
// free or taken.
std::string moves_only_to_free_names() {
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> occupy;  // null: the name is free
  };
  const Case cases[] = {
      {"free name", nullptr},
      {"a file there", [](const fs::path& t) { write(t, "other"); }},
      // An empty folder: the one a plain rename() would silently replace.
      {"an empty folder there", [](const fs::path& t) { fs::create_directory(t); }},
      {"a dangling link there", [](const fs::path& t) { fs::create_symlink("/nonexistent/pivra", t); }},
  };
  std::string wrong;
  for (const bool folder : {true, false}) {
    for (const Case& c : cases) {
      const std::string what = fmt::format("{} ({}): ", c.name, folder ? "a folder" : "a file");
      pivra::testing::TempDir dir;
      const fs::path from = dir.path() / "Take.cobrune";
      const fs::path to = dir.path() / "Renamed.cobrune";
      // The file moved, or the one in the folder moved.
      const auto in = [folder](const fs::path& p) { return folder ? p / "session.json" : p; };
      if (folder) fs::create_directory(from);
      write(in(from), "{}");
      if (c.occupy) c.occupy(to);

      auto moved = rename_no_replace(from, to);
      if (!c.occupy) {
        if (!moved) wrong += what + moved.error().message() + "\n";
        else if (fs::exists(fs::symlink_status(from)) || read(in(to)) != "{}") wrong += what + "not moved\n";
      } else {
        if (moved || moved.error().kind != RenameError::Kind::Exists) wrong += what + "not refused\n";
        if (read(in(from)) != "{}") wrong += what + "the source changed\n";
        if (folder && fs::exists(in(to))) wrong += what + "the name taken changed\n";
        if (!folder && c.occupy && fs::is_regular_file(fs::symlink_status(to)) && read(to) != "other")
          wrong += what + "the file there was replaced\n";
      }
    }
  }
  return wrong;
}

TEST(RenameNoReplaceTest, MovesOnlyToAFreeName) { EXPECT_EQ(moves_only_to_free_names(), ""); }

// Where the file system takes no rename flags, as NFS, the same holds: run
// in a process that sees renames so.
TEST(RenameNoReplaceTest, MovesOnlyToAFreeNameWhereTheFileSystemTakesNoFlags) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    auto as_nfs = pivra::testing::rename_as_on_nfs();
    std::string wrong = as_nfs ? moves_only_to_free_names() : "SKIP " + as_nfs.error();
    // Without the fallback each move fails with EINVAL: the filter works.
    if (as_nfs && ::syscall(SYS_renameat2, AT_FDCWD, "/nonexistent/a", AT_FDCWD, "/nonexistent/b", 1) == 0)
      wrong += "renameat2 took a flag\n";
    (void)!::write(out[1], wrong.data(), wrong.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string wrong;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) wrong.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (wrong.starts_with("SKIP ")) GTEST_SKIP() << wrong;
  EXPECT_EQ(wrong, "");
}

TEST(RenameNoReplaceTest, AMissingSourceOrFolderFailsWithTheSystemsReason) {
  pivra::testing::TempDir dir;
  auto gone = rename_no_replace(dir.path() / "missing", dir.path() / "new");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, RenameError::Kind::Failed);
  EXPECT_NE(gone.error().message().find("missing"), std::string::npos);

  fs::create_directory(dir.path() / "a");
  auto no_parent = rename_no_replace(dir.path() / "a", dir.path() / "no" / "such" / "b");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().kind, RenameError::Kind::Failed);
  EXPECT_TRUE(fs::is_directory(dir.path() / "a"));
}

}  // namespace

TEST(ExchangePathsTest, SwapsTwoFoldersOrNeither) {
  pivra::testing::TempDir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  fs::create_directory(a);
  fs::create_directory(b);
  write(a / "f", "in a");
  write(b / "f", "in b");
  ASSERT_TRUE(pivra::base::exchange_paths(a, b));
  EXPECT_EQ(read(a / "f"), "in b");
  EXPECT_EQ(read(b / "f"), "in a");
  // A missing side: nothing moves.
  auto missing = pivra::base::exchange_paths(a, dir.path() / "c");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(read(a / "f"), "in b");
}
