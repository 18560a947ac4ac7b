// An install killed at each of its steps (kill -9 of the program while it
// unpacks, of the helper while it swaps or copies the old release away, of
// the next start while it settles): after the next start the release's
// place holds one whole release that starts, the old or the new one as far
// as the install got, nothing is left beside it, and the old release is
// whole in the backup folder when the new one is in place. Run with the
// release and the updates folder on one file system, and on two tmpfs
// mounts of their own (root only), where the old release is copied away.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/testing/private_mounts.h"
#include "base/testing/wait_for.h"
#include "update/installer.h"
#include "update/testing/update_peers.h"

namespace pivra::update {
namespace {

namespace fs = std::filesystem;
using pivra::testing::read_text;
using pivra::testing::TempDir;
using testing::ArchiveEntry;

// A release with a few modules, so that unpacking and copying it take
// several files.
std::vector<ArchiveEntry> release_of(std::string_view folder, std::string_view version, std::uint64_t build,
                                     std::string_view executable = {}) {
  std::vector<ArchiveEntry> entries = testing::release_entries(folder, version, build);
  if (!executable.empty()) entries.back().content = executable;
  entries.push_back({fmt::format("{}/lib/cobrune/", folder), "", S_IFDIR | 0755});
  for (int i = 0; i < 6; ++i)
    entries.push_back({fmt::format("{}/lib/cobrune/module-{}.so", folder, i),
                       std::string(std::size_t{96} << 10, static_cast<char>('a' + i)) + std::string(version)});
  entries.push_back({fmt::format("{}/lib/cobrune/module.so", folder), "module-0.so", S_IFLNK | 0777});
  return entries;
}

// What a folder holds, path by path: a file's mode and bytes (their hash),
// a link's target.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().lexically_relative(root).string();
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) out[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(status)) out[name] = "folder";
    else {
      const std::string bytes = read_text(it->path());
      out[name] = fmt::format("{:o}, {} bytes, hash {:x}", static_cast<unsigned>(status.permissions()), bytes.size(),
                              std::hash<std::string>{}(bytes));
    }
  }
  return out;
}

struct Layout {
  const char* name;
  bool two_file_systems;
};
constexpr Layout kLayouts[] = {{"one file system", false}, {"two file systems", true}};

// The release 0.3.1 at <root>/opt/Cobrune, the updates folder at
// <root>/home/updates: one file system, or a tmpfs each.
class Site {
 public:
  // `executable`: the new release's bin/cobrune, when not the usual one.
  explicit Site(const Layout& layout, std::string_view executable = {}) : executable_(executable) {
    if (layout.two_file_systems) {
      auto mounts = pivra::testing::PrivateMounts::enter();
      if (!mounts) {
        skip_ = mounts.error();
        return;
      }
      mounts_.emplace(std::move(*mounts));
      for (const char* fs_root : {"opt", "home"})
        if (auto ok = mounts_->tmpfs(dir_.path() / fs_root, std::size_t{64} << 20); !ok) {
          skip_ = ok.error();
          return;
        }
    }
    fs::create_directories(updates());
    testing::write_release(opt(), release_of("Cobrune", "0.3.1", 948));
    old_tree_ = tree(release());
    testing::write_zip(archive(), release_of("Cobrune", "0.3.2", 960, executable_));
    testing::write_release(dir_.path() / "expected", release_of("Cobrune", "0.3.2", 960, executable_));
    new_tree_ = tree(dir_.path() / "expected" / "Cobrune");
  }
  const std::string& skip() const { return skip_; }
  fs::path opt() const { return dir_.path() / "opt"; }
  fs::path release() const { return opt() / "Cobrune"; }
  fs::path updates() const { return dir_.path() / "home" / "updates"; }
  fs::path archive() const { return dir_.path() / "home" / "Cobrune-0.3.2.zip"; }
  fs::path log() const { return dir_.path() / "tool.log"; }
  fs::path state() const { return updates() / "0.3.2" / "update-state.json"; }
  const std::map<std::string, std::string>& old_tree() const { return old_tree_; }
  const std::map<std::string, std::string>& new_tree() const { return new_tree_; }

  // The installer's steps, killed at `kill_at`: the program's prepare,
  // then (once the program has quit) the helper's; the state file's swap
  // changed to `swap` between the two when it is given.
  void run(const std::string& kill_at, std::string_view swap = {}) {
    auto program = base::ChildProcess::spawn({"sleep", "600"}).value();
    const std::vector<std::string> env = {"env", "PIVRA_KILL_AT=" + kill_at, "PIVRA_TOOL_LOG=" + log().string()};
    std::vector<std::string> prepare = env;
    for (const std::string& a : {std::string(PIVRA_INSTALL_TOOL), std::string("prepare"), archive().string(),
                                 std::string("0.3.2"), std::string("960"), (release() / "bin" / "cobrune").string(),
                                 std::to_string(program.pid()), updates().string()})
      prepare.push_back(a);
    auto prepared = base::run_to_end(prepare, {}, std::chrono::seconds(60));
    ASSERT_TRUE(prepared);
    const bool prepared_whole = prepared->status.success();
    const bool helper_runs = prepared_whole || kill_at == "helper started";
    if (!swap.empty()) {
      auto st = installer::read_state(state()).value();
      st.swap = swap;
      ASSERT_TRUE(installer::write_state(state(), st));
    }
    program.kill();
    (void)program.wait();
    if (helper_runs) {
      // The helper ends, or is killed, with a line in the log.
      ASSERT_TRUE(pivra::testing::wait_for(
          [&] {
            const std::string text = read_text(log());
            return text.find("finish ") != std::string::npos ||
                   (prepared_whole && text.find("killed ") != std::string::npos);
          },
          std::chrono::seconds(60)))
          << read_text(log());
      // Its line is written just before it dies: gone once its lock is free.
      ASSERT_TRUE(pivra::testing::wait_for([&] { return installer::InstallLock::take(state().parent_path(), false).has_value(); }));
    }
  }

  // The program's next start, in a process of its own killed at `kill_at`.
  void start_killed_at(const std::string& kill_at) {
    auto done = base::run_to_end({"env", "PIVRA_KILL_AT=" + kill_at, "PIVRA_TOOL_LOG=" + log().string(),
                                  PIVRA_INSTALL_TOOL, "recover", updates().string(), release().string()},
                                 {}, std::chrono::seconds(60));
    ASSERT_TRUE(done);
  }

 private:
  TempDir dir_;
  std::optional<pivra::testing::PrivateMounts> mounts_;
  std::string skip_;
  std::string executable_;
  std::map<std::string, std::string> old_tree_, new_tree_;
};

// After the start: one whole release in place that starts, nothing beside
// it, the install ended as `status` says, the old release whole in the
// backup folder when the new one is in place, and a second start finds
// nothing to do.
void expect_settled(const Site& at, std::string_view status) {
  const bool updated = status == "installed";
  EXPECT_EQ(tree(at.release()), updated ? at.new_tree() : at.old_tree());
  auto answer = base::run_to_end({(at.release() / "bin" / "cobrune").string(), "--version"}, {});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->status.success()) << answer->status.text();
  for (const auto& e : fs::directory_iterator(at.opt()))
    EXPECT_TRUE(e.path() == at.release() || e.path().filename() == "launched.txt") << e.path() << " is left";
  const auto state = installer::read_state(at.state()).value();
  EXPECT_EQ(state.status, status) << state.detail;
  std::vector<fs::path> backups;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(at.updates() / "backup", ec)) backups.push_back(e.path());
  if (updated) {
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(backups[0].filename().string().starts_with("Vantrel-old-")) << backups[0];
    EXPECT_EQ(tree(backups[0]), at.old_tree());
  } else {
    EXPECT_TRUE(backups.empty());
  }
  EXPECT_TRUE(installer::recover(at.updates(), at.release()).empty());
}

struct KillCase {
  const char* kill_at;  // a step's name (install_swap.h), "#n" for its n-th time; empty: not killed
  const char* status;   // how the install ends after the next start
};

// The program's steps, then its helper's: each killed in turn, then the next start.
constexpr KillCase kKills[] = {
    // The program, while it makes the new release ready beside the running one.
    {"state unpacking", "abandoned"},
    {"unpack file#3", "abandoned"},
    {"unpacked", "abandoned"},
    {"checked", "abandoned"},
    {"staged", "abandoned"},
    {"state pending", "abandoned"},
    // Its helper goes on without it.
    {"helper started", "installed"},
    // The helper, once the program has quit.
    {"quit seen", "abandoned"},
    {"exchanged", "installed"},
    {"state swapped", "installed"},
    {"checked in place", "installed"},
    {"started", "installed"},
    {"backup file#1", "installed"},  // across file systems the old release is copied away
    {"backup file#5", "installed"},
    {"backup whole", "installed"},
    {"backup moved", "installed"},
    {"old removed", "installed"},
    {"state installed", "installed"},
    {"", "installed"},
};

void kill_table(const Layout& layout) {
  for (const KillCase& c : kKills) {
    SCOPED_TRACE(fmt::format("{}, killed at \"{}\"", layout.name, c.kill_at));
    Site at(layout);
    if (!at.skip().empty()) GTEST_SKIP() << "no two file systems here: " << at.skip();
    at.run(c.kill_at);
    (void)installer::recover(at.updates(), at.release());  // the next start
    expect_settled(at, c.status);
  }
}

TEST(InstallKill, OnOneFileSystemEveryStepLeavesARunnableRelease) { kill_table(kLayouts[0]); }
TEST(InstallKill, AcrossTwoFileSystemsEveryStepLeavesARunnableRelease) { kill_table(kLayouts[1]); }

// Where the file system cannot exchange two folders, the swap takes
// renames; a kill after the new release is in place is finished. A kill
// between the first two leaves the place empty, and no start can come from
// there: the steps' next run (here called as a start would) puts the old
// release back.
TEST(InstallKill, ASwapByRenamesIsFinishedByTheNextStart) {
  for (const Layout& layout : kLayouts) {
    for (const KillCase& c : {KillCase{"moved aside", "abandoned"}, KillCase{"moved in", "installed"},
                              KillCase{"exchanged", "installed"}, KillCase{"state swapped", "installed"},
                              KillCase{"", "installed"}}) {
      SCOPED_TRACE(fmt::format("{}, killed at \"{}\"", layout.name, c.kill_at));
      Site at(layout);
      if (!at.skip().empty()) continue;
      at.run(c.kill_at, "renames");
      (void)installer::recover(at.updates(), at.release());
      expect_settled(at, c.status);
    }
  }
}

// A new release that starts only where it was unpacked: the helper swaps
// it back, and a kill on the way is finished by the next start.
TEST(InstallKill, ANewReleaseThatFailsInPlaceIsPutBack) {
  const std::string only_beside = "#!/bin/sh\ncase \"$0\" in */.Cobrune.*) ;; *) exit 1 ;; esac\necho cobrune 0.3.2\n";
  for (const Layout& layout : kLayouts) {
    for (const KillCase& c : {KillCase{"exchanged back", "rolled back"}, KillCase{"state rolled back", "rolled back"},
                              KillCase{"", "rolled back"}}) {
      SCOPED_TRACE(fmt::format("{}, killed at \"{}\"", layout.name, c.kill_at));
      Site at(layout, only_beside);
      if (!at.skip().empty()) continue;
      at.run(c.kill_at);
      (void)installer::recover(at.updates(), at.release());
      expect_settled(at, c.status);
    }
  }
}

// The start that settles an install killed in turn, and the one after it.
TEST(InstallKill, AStartKilledWhileItSettlesIsSettledByTheNext) {
  for (const Layout& layout : kLayouts) {
    for (const char* start_killed_at : {"state swapped", "backup file#2", "backup whole", "backup moved", "old removed"}) {
      SCOPED_TRACE(fmt::format("{}, the start killed at \"{}\"", layout.name, start_killed_at));
      Site at(layout);
      if (!at.skip().empty()) continue;
      at.run("exchanged");  // the swap done, not yet recorded
      at.start_killed_at(start_killed_at);
      (void)installer::recover(at.updates(), at.release());
      expect_settled(at, "installed");
    }
  }
}

}  // namespace
}  // namespace pivra::update
