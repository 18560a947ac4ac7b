// An install killed at each of its steps (kill -9 of the program while it
// unpacks, of the helper while it switches or copies the old release away,
// of the next start while it settles): after the next start the place's
// launcher starts one whole release, the old or the new one as far as the
// install got, the place holds nothing else, and the old release is whole in
// the backup folder when the new one is in place. Run from a release
// unpacked as it came (its first update, which links the place) and from a
// linked place; with the release and the updates folder on one file system,
// and on two tmpfs mounts of their own (root only), where the old release is
// copied away; and each with renames as a file system that exchanges names
// makes them and as NFS does (no rename flags). Installs recorded by the
// folder swap of earlier versions are settled by the next start, and the
// place they leave updates.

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
  bool renames_as_nfs;
};
constexpr Layout kLayouts[] = {{"one file system", false, false},
                               {"two file systems", true, false},
                               {"one file system as NFS", false, true},
                               {"two file systems as NFS", true, true}};

// Where the install starts from.
enum class Start {
  as_came,  // the release unpacked at the place
  linked,   // releases/0.3.1+948, the place's links naming it
  none,     // the test lays it out, then calls take_start()
};

// The place's whole tree once linked to the release `name` that holds `release`.
std::map<std::string, std::string> linked_place(std::string_view name, const std::map<std::string, std::string>& release) {
  std::map<std::string, std::string> out = {{"bin", "folder"},
                                            {"bin/cobrune", "-> ../current/bin/cobrune"},
                                            {"current", fmt::format("-> releases/{}", name)},
                                            {"releases", "folder"},
                                            {fmt::format("releases/{}", name), "folder"}};
  for (const auto& [path, what] : release) out[fmt::format("releases/{}/{}", name, path)] = what;
  return out;
}

// Whether this machine's processes can be made to see renames as on NFS.
std::string nfs_renames_skip() {
  // The tool ends with 3 when it cannot, with its usage (2) when it can.
  auto probe = base::run_to_end({"env", "PIVRA_RENAMES_AS_NFS=1", PIVRA_INSTALL_TOOL}, {});
  if (!probe) return probe.error().message();
  return probe->status.text() == "exit status: 2" ? "" : "no renames as on NFS here: " + probe->status.text();
}

// The release 0.3.1 at the place <root>/opt/Cobrune, the updates folder at
// <root>/home/updates: one file system, or a tmpfs each.
class Site {
 public:
  // `executable`: the new release's bin/cobrune, when not the usual one.
  Site(const Layout& layout, Start start, std::string_view executable = {})
      : layout_(layout), executable_(executable) {
    if (layout.renames_as_nfs) {
      static const std::string nfs_skip = nfs_renames_skip();
      if (!nfs_skip.empty()) {
        skip_ = nfs_skip;
        return;
      }
    }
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
    fs::create_directories(opt());
    if (start == Start::as_came) {
      testing::write_release(opt(), release_of("Cobrune", "0.3.1", 948));
    } else if (start == Start::linked) {
      testing::write_release(release() / "releases", release_of("0.3.1+948", "0.3.1", 948));
      fs::create_directories(release() / "bin");
      fs::create_symlink("releases/0.3.1+948", release() / "current");
      fs::create_symlink("../current/bin/cobrune", release() / "bin" / "cobrune");
    }
    testing::write_zip(archive(), release_of("Cobrune", "0.3.2", 960, executable_));
    testing::write_release(dir_.path() / "expected", release_of("Cobrune", "0.3.2", 960, executable_));
    updated_place_ = linked_place("0.3.2+960", tree(dir_.path() / "expected" / "Cobrune"));
    if (start != Start::none) take_start();
  }
  // The place as it is now is where the install starts.
  void take_start() {
    start_place_ = tree(release());
    old_release_ = tree(fs::canonical(launcher()).parent_path().parent_path());
  }
  const std::string& skip() const { return skip_; }
  fs::path opt() const { return dir_.path() / "opt"; }
  fs::path release() const { return opt() / "Cobrune"; }
  fs::path launcher() const { return release() / "bin" / "cobrune"; }
  fs::path updates() const { return dir_.path() / "home" / "updates"; }
  fs::path archive() const { return dir_.path() / "home" / "Cobrune-0.3.2.zip"; }
  fs::path log() const { return dir_.path() / "tool.log"; }
  fs::path state() const { return updates() / "0.3.2" / "update-state.json"; }
  const std::map<std::string, std::string>& start_place() const { return start_place_; }
  const std::map<std::string, std::string>& updated_place() const { return updated_place_; }
  const std::map<std::string, std::string>& old_release() const { return old_release_; }

  // The install tool's command line, killed at `kill_at`.
  std::vector<std::string> tool(const std::string& kill_at, std::vector<std::string> args) const {
    std::vector<std::string> line = {"env", "PIVRA_KILL_AT=" + kill_at, "PIVRA_TOOL_LOG=" + log().string(),
                                     std::string("PIVRA_RENAMES_AS_NFS=") + (layout_.renames_as_nfs ? "1" : "0"),
                                     PIVRA_INSTALL_TOOL};
    for (std::string& a : args) line.push_back(std::move(a));
    return line;
  }

  // The installer's steps, killed at `kill_at`: the program's prepare,
  // then (once the program has quit) the helper's.
  void run(const std::string& kill_at) {
    auto program = base::ChildProcess::spawn({"sleep", "600"}).value();
    // The program runs from its release's own folder, the launcher's links followed.
    auto prepared = base::run_to_end(tool(kill_at, {"prepare", archive().string(), "0.3.2", "960",
                                                    fs::canonical(launcher()).string(), std::to_string(program.pid()),
                                                    updates().string()}),
                                     {}, std::chrono::seconds(60));
    ASSERT_TRUE(prepared);
    const bool prepared_whole = prepared->status.success();
    const bool helper_runs = prepared_whole || kill_at == "helper started";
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
    auto done = base::run_to_end(tool(kill_at, {"recover", updates().string(), release().string()}), {},
                                 std::chrono::seconds(60));
    ASSERT_TRUE(done);
  }

 private:
  Layout layout_;
  TempDir dir_;
  std::optional<pivra::testing::PrivateMounts> mounts_;
  std::string skip_;
  std::string executable_;
  std::map<std::string, std::string> start_place_, updated_place_, old_release_;
};

// The launcher starts a release that answers --version.
void expect_starts(const Site& at) {
  auto answer = base::run_to_end({at.launcher().string(), "--version"}, {});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->status.success()) << answer->status.text();
}

// After the start: the place as it began or linked to the new release, its
// launcher starting it, nothing beside it, the install ended as `status`
// says, the old release whole in the backup folder when the new one is in
// place, and a second start finds nothing to do.
void expect_settled(const Site& at, std::string_view status) {
  const bool updated = status == "installed";
  EXPECT_EQ(tree(at.release()), updated ? at.updated_place() : at.start_place());
  expect_starts(at);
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
    EXPECT_EQ(tree(backups[0]), at.old_release());
  } else {
    EXPECT_TRUE(backups.empty());
  }
  EXPECT_TRUE(installer::recover(at.updates(), at.release()).empty());
}

struct KillCase {
  const char* kill_at;  // a step's name (install_swap.h), "#n" for its n-th time; empty: not killed
  const char* status;   // how the install ends after the next start
  // Where the place is linked already, when that differs: the steps of its
  // linking are not taken, and the install runs on to its end.
  const char* when_linked = nullptr;
};

// The program's steps, then its helper's: each killed in turn, then the
// next start. (A step that an install does not take lets it run to its end.)
constexpr KillCase kKills[] = {
    // The program, while it makes the new release ready in the place.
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
    {"executable kept", "abandoned", "installed"},  // a release unpacked as it came
    {"current linked", "abandoned", "installed"},
    {"switched", "installed"},
    {"state swapped", "installed"},
    {"checked in place", "installed"},
    {"started", "installed"},
    {"gathered#1", "installed"},  // a release unpacked as it came, into a folder of its own
    {"gathered#3", "installed"},
    {"backup file#1", "installed"},  // across file systems the old release is copied away
    {"backup file#5", "installed"},
    {"backup whole", "installed"},
    {"backup moved", "installed"},
    {"old removed", "installed"},
    {"state installed", "installed"},
    {"", "installed"},
};

// Whether an install from `start` on `layout` takes the step `step`: the
// linking and the gathering only from a release unpacked as it came, the
// copy of the old release only across file systems.
bool takes(const Layout& layout, Start start, std::string_view step) {
  if (step == "executable kept" || step == "current linked" || step == "gathered") return start == Start::as_came;
  if (step == "backup file" || step == "backup whole" || step == "old removed") return layout.two_file_systems;
  return !step.empty();
}

void kill_table(const Layout& layout) {
  for (const Start start : {Start::as_came, Start::linked}) {
    for (const KillCase& c : kKills) {
      SCOPED_TRACE(fmt::format("{}, {}, killed at \"{}\"", layout.name,
                               start == Start::as_came ? "unpacked as it came" : "linked", c.kill_at));
      Site at(layout, start);
      if (!at.skip().empty()) GTEST_SKIP() << at.skip();
      at.run(c.kill_at);
      // The kill came where it was meant to.
      const std::string_view step = std::string_view(c.kill_at).substr(0, std::string_view(c.kill_at).find('#'));
      if (takes(layout, start, step)) {
        EXPECT_NE(read_text(at.log()).find(fmt::format("killed {}\n", step)), std::string::npos) << read_text(at.log());
      }
      at.start_killed_at("");  // the next start
      expect_settled(at, start == Start::linked && c.when_linked ? c.when_linked : c.status);
    }
  }
}

TEST(InstallKill, OnOneFileSystemEveryStepLeavesARunnableRelease) { kill_table(kLayouts[0]); }
TEST(InstallKill, AcrossTwoFileSystemsEveryStepLeavesARunnableRelease) { kill_table(kLayouts[1]); }
TEST(InstallKill, WhereNamesCannotBeExchangedEveryStepLeavesARunnableRelease) { kill_table(kLayouts[2]); }
TEST(InstallKill, WhereNamesCannotBeExchangedAcrossTwoFileSystemsEveryStepLeavesARunnableRelease) {
  kill_table(kLayouts[3]);
}

// A new release that starts only from its own folder, not as launchers
// start it: the helper switches back, and a kill on the way is finished by
// the next start.
TEST(InstallKill, ANewReleaseThatFailsAsLaunchersStartItIsPutBack) {
  const std::string own_folder_only = "#!/bin/sh\ncase \"$0\" in */releases/*) ;; *) exit 1 ;; esac\necho cobrune 0.3.2\n";
  for (const Layout& layout : kLayouts) {
    for (const Start start : {Start::as_came, Start::linked}) {
      for (const KillCase& c : {KillCase{"switched back", "rolled back"}, KillCase{"state rolled back", "rolled back"},
                                KillCase{"", "rolled back"}}) {
        SCOPED_TRACE(fmt::format("{}, {}, killed at \"{}\"", layout.name,
                                 start == Start::as_came ? "unpacked as it came" : "linked", c.kill_at));
        Site at(layout, start, own_folder_only);
        if (!at.skip().empty()) continue;
        at.run(c.kill_at);
        at.start_killed_at("");
        expect_settled(at, c.status);
      }
    }
  }
}

// The start that settles an install killed in turn, and the one after it.
TEST(InstallKill, AStartKilledWhileItSettlesIsSettledByTheNext) {
  for (const Layout& layout : kLayouts) {
    for (const Start start : {Start::as_came, Start::linked}) {
      for (const char* start_killed_at :
           {"state swapped", "gathered#2", "backup file#2", "backup whole", "backup moved", "old removed"}) {
        SCOPED_TRACE(fmt::format("{}, {}, the start killed at \"{}\"", layout.name,
                                 start == Start::as_came ? "unpacked as it came" : "linked", start_killed_at));
        Site at(layout, start);
        if (!at.skip().empty()) continue;
        at.run("switched");  // the switch done, not yet recorded
        at.start_killed_at(start_killed_at);
        at.start_killed_at("");
        expect_settled(at, "installed");
      }
    }
  }
}

// An install of 0.3.1 over 0.3.0 recorded by the folder swap of earlier
// versions, beside the place, as a kill left it: the next start settles
// it, and the release then in place takes the next update (and is linked).
struct LegacyCase {
  const char* name;
  const char* swap;
  const char* status;    // as recorded
  const char* at_place;  // where each release lies: the place, beside it (".update-"), or aside (".old-")
  const char* beside;
  const char* aside;
  const char* settled;   // how the next start ends it
};
constexpr LegacyCase kLegacy[] = {
    {"unpacking", "exchange", "unpacking", "0.3.0", "", "", "abandoned"},
    {"exchanged", "exchange", "pending", "0.3.1", "0.3.0", "", "installed"},
    {"state swapped", "exchange", "swapped", "0.3.1", "0.3.0", "", "installed"},
    // Three renames: between the first two the place was empty and no
    // launcher could start; the steps' next run (called as a start would)
    // puts the old release back.
    {"moved aside", "renames", "pending", "", "0.3.1", "0.3.0", "abandoned"},
    {"moved in", "renames", "pending", "0.3.1", "", "0.3.0", "installed"},
};

TEST(InstallKill, AnInstallOfAnEarlierVersionIsSettledAndItsPlaceUpdates) {
  for (const Layout& layout : kLayouts) {
    for (const LegacyCase& c : kLegacy) {
      SCOPED_TRACE(fmt::format("{}, killed at \"{}\"", layout.name, c.name));
      Site at(layout, Start::none);
      if (!at.skip().empty()) continue;
      const std::map<std::string, std::uint64_t> builds = {{"0.3.0", 940}, {"0.3.1", 948}};
      const auto lay = [&](const char* version, const std::string& folder) {
        if (!*version) return;
        testing::write_release(at.opt(), release_of(folder, version, builds.at(version)));
      };
      lay(c.at_place, "Cobrune");
      lay(c.beside, ".Cobrune.update-0.3.1");
      lay(c.aside, ".Cobrune.old-0.3.1");
      fs::create_directories(at.updates() / "0.3.1");
      if (std::string_view(c.status) == "unpacking")
        testing::write_release(at.opt(), {{".Cobrune.unpack-0.3.1/", "", S_IFDIR | 0755},
                                          {".Cobrune.unpack-0.3.1/cobrune-release.json", "{"}});
      installer::UpdateState st;
      st.previous_version = "0.3.0";
      st.previous_build = 940;
      st.target_version = "0.3.1";
      st.target_build = 948;
      st.attempted_at = "2026-12-19T11:52:21Z";
      st.status = c.status;
      st.release = at.release().string();
      st.staged = (at.opt() / ".Cobrune.update-0.3.1").string();
      st.unpacked = (at.opt() / ".Cobrune.unpack-0.3.1").string();
      st.swap = c.swap;
      const fs::path state = installer::state_file(at.updates() / "0.3.1");
      ASSERT_TRUE(installer::write_state(state, st));

      at.start_killed_at("");
      const bool installed = std::string_view(c.settled) == "installed";
      EXPECT_EQ(installer::read_state(state).value().status, c.settled);
      for (const auto& e : fs::directory_iterator(at.opt())) EXPECT_EQ(e.path(), at.release()) << e.path() << " is left";
      const auto info = version::read_release_info(at.release());
      ASSERT_TRUE(info);
      EXPECT_EQ(info->version, installed ? "0.3.1" : "0.3.0");
      expect_starts(at);
      // The release replaced, in the backup folder; then out of the way of
      // the next update's checks.
      std::error_code ec;
      std::size_t backups = 0;
      for (const auto& e : fs::directory_iterator(at.updates() / "backup", ec)) {
        ++backups;
        EXPECT_EQ(version::read_release_info(e.path()).value().version, "0.3.0");
      }
      EXPECT_EQ(backups, installed ? 1u : 0u);
      fs::remove_all(at.updates() / "backup");

      at.take_start();
      at.run("");
      at.start_killed_at("");
      expect_settled(at, "installed");
    }
  }
}

}  // namespace
}  // namespace pivra::update
