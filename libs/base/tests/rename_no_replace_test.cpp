// A rename that never replaces: whatever already has the new name (a file, a
// folder, a link to nothing) refuses it and both sides stay as they were.

#include "base/rename_no_replace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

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

TEST(RenameNoReplaceTest, MovesABundleOnlyWhenTheNameIsFree) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pivra::testing::TempDir dir;
    const fs::path from = dir.path() / "Take.cobrune";
    const fs::path to = dir.path() / "Renamed.cobrune";
    fs::create_directory(from);
    write(from / "session.json", "{}");
    if (c.occupy) c.occupy(to);

    auto moved = rename_no_replace(from, to);
    if (!c.occupy) {
      ASSERT_TRUE(moved) << moved.error().message();
      EXPECT_FALSE(fs::exists(from));
      EXPECT_EQ(read(to / "session.json"), "{}");
    } else {
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().kind, RenameError::Kind::Exists);
      EXPECT_EQ(read(from / "session.json"), "{}");
      EXPECT_FALSE(fs::exists(to / "session.json"));
    }
  }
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
