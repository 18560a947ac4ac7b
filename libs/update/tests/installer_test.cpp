// The installer on a release in a temporary folder: unpacking refuses what
// would leave the release folder; after a fake quit the helper switches the
// place to the new release, and back when the new one does not start.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "base/testing/small_disk.h"
#include "base/testing/wait_for.h"
#include "update/download.h"
#include "update/installer.h"
#include "update/testing/update_peers.h"

namespace pivra::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pivra::testing::TempDir;
using pivra::testing::read_text;
using testing::ArchiveEntry;
using testing::release_entries;
using testing::write_release;
using testing::write_zip;

TEST(Extract, RefusesNamesAndLinksThatLeaveTheFolder) {
  const struct {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string error;  // the start of the error; empty: unpacked
  } cases[] = {
      {"a parent step", {{"a/../../escaped", "x"}}, "invalid bundle: zip: refused entry a/../../escaped"},
      {"an absolute name", {{"/tmp/escaped", "x"}}, "invalid bundle: zip: refused entry /tmp/escaped"},
      // The release folder as a link: moved into place it would name
      // whatever it points at, and leave nothing to start.
      {"a linked release folder", {{"Cobrune", "real", S_IFLNK | 0777}, {"real/x", "x"}},
       "invalid bundle: zip: the release folder Cobrune is a link"},
      {"a link out", {{"R/a/", "", S_IFDIR | 0755}, {"R/a/out", "../../..", S_IFLNK | 0777}},
       "invalid bundle: zip: link R/a/out leaves the release"},
      {"an absolute link", {{"R/out", "/etc", S_IFLNK | 0777}}, "invalid bundle: zip: link R/out leaves the release"},
      // Into a folder beside the release: its name there is not kept.
      {"a link into another top-level folder", {{"R/x", "../S/x", S_IFLNK | 0777}, {"S/x", "x"}},
       "invalid bundle: zip: link R/x leaves the release"},
      {"a link and a folder of one name",
       {{"R/a", "b", S_IFLNK | 0777}, {"R/b/", "", S_IFDIR | 0755}, {"R/a/f", "x"}}, "io: symlink "},
      {"a link inside", {{"R/lib/libx.so.1", "x"}, {"R/lib/libx.so", "libx.so.1", S_IFLNK | 0777}}, ""},
      // Each link stays inside by itself; followed through the first, the
      // second climbs three folders above the release.
      {"a link out through another link",
       {{"R/a/b/c/", "", S_IFDIR | 0755}, {"R/a/b/c/l", "../../..", S_IFLNK | 0777},
        {"R/passwd", "a/b/c/l/../../../etc/passwd", S_IFLNK | 0777}},
       "invalid bundle: zip: link R/passwd leaves the release"},
      {"a link out through links made later",
       {{"R/passwd", "up/etc/passwd", S_IFLNK | 0777}, {"R/up", "sub/l/..", S_IFLNK | 0777},
        {"R/sub/", "", S_IFDIR | 0755}, {"R/sub/l", "..", S_IFLNK | 0777}},
       "invalid bundle: zip: link R/passwd leaves the release"},
      {"links in a loop", {{"R/a", "b", S_IFLNK | 0777}, {"R/b", "a/x", S_IFLNK | 0777}},
       "invalid bundle: zip: link R/a loops"},
      {"links through links inside",
       {{"R/lib/x", "x"}, {"R/bin/lib", "../lib", S_IFLNK | 0777}, {"R/bin/x", "lib/x", S_IFLNK | 0777},
        {"R/bin/self", "../bin/./lib/../x", S_IFLNK | 0777}},
       ""},
      {"a dangling link inside", {{"R/x", "missing", S_IFLNK | 0777}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_zip(dir.path() / "a.zip", c.entries);
    const fs::path into = dir.path() / "stage" / "unpacked";
    auto done = installer::extract(dir.path() / "a.zip", into);
    if (c.error.empty()) {
      EXPECT_TRUE(done) << done.error().message();
    } else {
      ASSERT_FALSE(done);
      EXPECT_TRUE(done.error().message().starts_with(c.error)) << done.error().message();
    }
    // Nothing ever lands outside the folder.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      EXPECT_TRUE(e.path() == dir.path() / "a.zip" || e.path().string().starts_with((dir.path() / "stage").string()))
          << e.path();
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
  }
  // File modes come along: the release's executable stays executable.
  TempDir dir;
  write_zip(dir.path() / "r.zip", release_entries("Cobrune", "0.3.2", 960));
  ASSERT_TRUE(installer::extract(dir.path() / "r.zip", dir.path() / "u"));
  EXPECT_TRUE(installer::check_bundle(dir.path() / "u" / "Cobrune"));
}

// The sizes an archive's one entry states, local and central, set to `stated`.
void state_size(const fs::path& zip, std::uint32_t stated) {
  std::string bytes = read_text(zip);
  const auto put = [&](std::string_view signature, std::size_t offset) {
    const std::size_t at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    for (int k = 0; k < 4; ++k) bytes[at + offset + k] = static_cast<char>((stated >> (8 * k)) & 0xFF);
  };
  put(std::string_view("PK\x03\x04", 4), 22);
  put(std::string_view("PK\x01\x02", 4), 24);
  pivra::testing::write_text(zip, bytes);
}

// What unpacking writes is capped before a byte is written: a bomb that
// unpacks to more than a release compresses from its signed size, a release
// larger than the free space; and an entry that holds more (or fewer) bytes
// than it states is refused at that entry.
TEST(Extract, CapsWhatItWritesAtWhatTheArchiveAndTheManifestState) {
  TempDir dir;
  const fs::path bomb = dir.path() / "bomb.zip";
  write_zip(bomb, {{"R/", "", S_IFDIR | 0755}, {"R/zeros", std::string(std::size_t{64} << 20, '\0')}});
  ASSERT_LT(fs::file_size(bomb), std::uintmax_t{1} << 20);
  auto done = installer::extract(bomb, dir.path() / "u1", {}, fs::file_size(bomb));
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message().find("bytes unpacked from"), std::string::npos) << done.error().message();
  EXPECT_TRUE(fs::is_empty(dir.path() / "u1")) << "nothing written";
  EXPECT_TRUE(installer::extract(bomb, dir.path() / "u2")) << "no signed size: no ratio to hold it to";
  fs::remove_all(dir.path() / "u2");

  for (const auto& [stated, told] : {std::pair{std::uint32_t{10}, std::string("zip: R/x holds more than the 10 bytes it states")},
                                     std::pair{std::uint32_t{5000}, std::string("zip: R/x holds 1000 of the 5000 bytes it states")}}) {
    SCOPED_TRACE(stated);
    const fs::path zip = dir.path() / "lying.zip";
    write_zip(zip, {{"R/x", std::string(1000, 'a')}});
    state_size(zip, stated);
    done = installer::extract(zip, dir.path() / "u3");
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().message().find(told), std::string::npos) << done.error().message();
    EXPECT_LE(fs::file_size(dir.path() / "u3" / "R" / "x"), stated) << "never more than it states";
  }

  pivra::testing::SmallDisk disk(std::uint64_t{16} << 20);
  if (!disk.folder()) GTEST_SKIP() << "no small disk: unshare cannot mount a tmpfs here";
  write_zip(dir.path() / "big.zip", {{"R/", "", S_IFDIR | 0755}, {"R/zeros", std::string(std::size_t{20} << 20, '\0')}});
  done = installer::extract(dir.path() / "big.zip", *disk.folder() / "u");
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message().find("free"), std::string::npos) << done.error().message();
  EXPECT_TRUE(fs::is_empty(*disk.folder() / "u"));
}

// The first bytes of an ELF program for `machine` (e_machine), little-endian.
std::string elf_program(std::uint16_t machine) {
  std::string header("\x7f" "ELF\x02\x01\x01", 7);
  header.resize(16, '\0');
  header += std::string("\x02\x00", 2);  // e_type: an executable
  header += static_cast<char>(machine & 0xff);
  header += static_cast<char>(machine >> 8);
  header.resize(64, '\0');
  return header;
}

// This test's own machine, as its program says.
std::uint16_t own_machine() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  char header[20] = {};
  in.read(header, sizeof header);
  return static_cast<std::uint16_t>(static_cast<unsigned char>(header[18]) | static_cast<unsigned char>(header[19]) << 8);
}

std::vector<ArchiveEntry> release_with_program(std::string program) {
  return {{"R/cobrune-release.json", R"({"id": "pivra"})"}, {"R/bin/cobrune", std::move(program), S_IFREG | 0755}};
}

TEST(CheckBundle, AcceptsOnlyReleasesOfThisProduct) {
  const std::uint16_t own = own_machine(), other = own == 62 ? 183 : 62;  // x86-64, AArch64
  const struct {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string error;
  } cases[] = {
      {"ours", release_entries("R", "1.0.0", 1), ""},
      {"ours in capitals", release_entries("R", "1.0.0", 1, false, "COM.COBRUNE.APP"), ""},
      {"another product", release_entries("R", "1.0.0", 1, false, "com.example.tool"),
       "invalid bundle: not a release id of this product: com.example.tool"},
      {"no descriptor", {{"R/", "", S_IFDIR | 0755}}, "invalid bundle: no cobrune-release.json"},
      {"no executable", {{"R/cobrune-release.json", R"({"id": "pivra"})"}}, "invalid bundle: no bin/cobrune"},
      {"unreadable descriptor", {{"R/cobrune-release.json", "\x01\x02"}}, "invalid bundle: the release id cannot be read"},
      // The release's own entries as links, even to files inside it.
      {"a linked descriptor",
       {{"R/real.json", R"({"id": "pivra"})"}, {"R/cobrune-release.json", "real.json", S_IFLNK | 0777},
        {"R/bin/cobrune", "#!/bin/sh\n", S_IFREG | 0755}},
       "invalid bundle: R/cobrune-release.json is a link"},
      {"a linked bin folder",
       {{"R/cobrune-release.json", R"({"id": "pivra"})"}, {"R/tools/cobrune", "#!/bin/sh\n", S_IFREG | 0755},
        {"R/bin", "tools", S_IFLNK | 0777}},
       "invalid bundle: R/bin is a link"},
      {"a linked executable",
       {{"R/cobrune-release.json", R"({"id": "pivra"})"}, {"R/bin/real", "#!/bin/sh\n", S_IFREG | 0755},
        {"R/bin/cobrune", "real", S_IFLNK | 0777}},
       "invalid bundle: R/bin/cobrune is a link"},
      // Whatever the manifest labelled it: the program says which machine it runs on.
      {"a program for this machine", release_with_program(elf_program(own)), ""},
      {"a program for another machine", release_with_program(elf_program(other)),
       fmt::format("architecture mismatch: bin/cobrune is for ELF machine {}, this one is {}", other, own)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_release(dir.path(), c.entries);
    auto ok = installer::check_bundle(dir.path() / "R");
    if (c.error.empty()) EXPECT_TRUE(ok) << ok.error().message();
    else EXPECT_EQ(ok.error().message(), c.error);
  }
  TempDir dir;
  write_release(dir.path(), release_entries("R", "1.0.0", 1));
  fs::create_directory_symlink("R", dir.path() / "L");
  EXPECT_EQ(installer::check_bundle(dir.path() / "L").error().message(), "invalid bundle: L is a link");
}

TEST(CurrentVersion, TheBuildComesFromTheReleaseAroundTheExecutable) {
  TempDir dir;
  write_release(dir.path(), release_entries("Numbered", "0.3.2", 960));
  write_release(dir.path(), {{"Unnumbered/cobrune-release.json", R"({"id": "app.vantrel.cobrune"})"}});
  const struct {
    fs::path executable;
    std::uint64_t build;
  } cases[] = {
      {dir.path() / "Numbered" / "bin" / "cobrune", 960},
      {dir.path() / "Unnumbered" / "bin" / "cobrune", version::kFallbackBuild},
      {dir.path() / "loose" / "cobrune", version::kFallbackBuild},
  };
  for (const auto& c : cases) EXPECT_EQ(version::current_for(c.executable).build, c.build) << c.executable;
  EXPECT_EQ(installer::current_bundle_path(dir.path() / "Numbered" / "bin" / "cobrune"), dir.path() / "Numbered");
  EXPECT_FALSE(installer::current_bundle_path(dir.path() / "loose" / "cobrune"));
}

// The place around a running executable, and the path launchers and the
// entries written for them name: the place's bin/cobrune once it is linked
// (an update never moves it), the executable itself otherwise.
TEST(InstallPlace, LaunchersNameThePathAnUpdateKeeps) {
  TempDir dir;
  const fs::path came = dir.path() / "Came", linked = dir.path() / "Linked";
  write_release(dir.path(), release_entries("Came", "0.3.1", 948));
  write_release(linked / "releases", release_entries("0.3.2+960", "0.3.2", 960));
  fs::create_directories(linked / "bin");
  fs::create_symlink("releases/0.3.2+960", linked / "current");
  fs::create_symlink("../current/bin/cobrune", linked / "bin" / "cobrune");
  // A release in a folder named releases, beside no `current` link: a place of its own.
  write_release(dir.path() / "Plain" / "releases", release_entries("R", "0.3.1", 948));
  const fs::path in_linked = linked / "releases" / "0.3.2+960" / "bin" / "cobrune";
  const struct {
    const char* name;
    fs::path executable;
    std::optional<fs::path> root, release;  // none: outside any release
    fs::path launcher;
  } cases[] = {
      {"unpacked as it came", came / "bin" / "cobrune", came, came, came / "bin" / "cobrune"},
      {"linked, as it runs", in_linked, linked, linked / "current", linked / "bin" / "cobrune"},
      {"linked, by its launcher", linked / "bin" / "cobrune", linked, linked / "current", linked / "bin" / "cobrune"},
      {"in a folder named releases", dir.path() / "Plain" / "releases" / "R" / "bin" / "cobrune",
       dir.path() / "Plain" / "releases" / "R", dir.path() / "Plain" / "releases" / "R",
       dir.path() / "Plain" / "releases" / "R" / "bin" / "cobrune"},
      {"outside any release", dir.path() / "loose" / "cobrune", std::nullopt, std::nullopt,
       dir.path() / "loose" / "cobrune"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto place = installer::install_place(c.executable);
    EXPECT_EQ(place ? std::optional(place->root) : std::nullopt, c.root);
    EXPECT_EQ(installer::current_bundle_path(c.executable), c.release);
    EXPECT_EQ(update::launcher_path(c.executable), c.launcher);
  }

  // `current` names a release of the place, and nothing else.
  EXPECT_EQ(installer::release_in_use(linked), linked / "releases" / "0.3.2+960");
  for (const char* target : {"/opt/other", "../Came", "releases/../../Came", "releases", "releases/a/b", "bin"}) {
    SCOPED_TRACE(target);
    fs::remove(linked / "current");
    fs::create_symlink(target, linked / "current");
    EXPECT_FALSE(installer::release_in_use(linked));
  }
  EXPECT_FALSE(installer::release_in_use(came));
}

// A running release 0.3.1 (build 948) at <dir>/inst/Cobrune, a process
// standing in for the program, and archives of new releases.
struct InstallHarness {
  TempDir dir;
  fs::path installed = dir.path() / "inst" / "Cobrune";
  fs::path updates = dir.path() / "updates";
  base::ChildProcess program = base::ChildProcess::spawn({"sleep", "60"}).value();
  InstallHarness() { write_release(dir.path() / "inst", release_entries("Cobrune", "0.3.1", 948)); }
  installer::Installation at() {
    return {installed / "bin" / "cobrune", program.pid(), updates, {*version::parse_semver("0.3.1"), 948},
            PIVRA_INSTALL_TOOL};
  }
  fs::path archive(std::string_view version, bool broken) {
    return archive_of(version, release_entries("Cobrune", version, 960, broken));
  }
  fs::path archive_of(std::string_view version, const std::vector<ArchiveEntry>& entries) {
    const fs::path path = dir.path() / fmt::format("{}.zip", version);
    write_zip(path, entries);
    return path;
  }
  UpdateManifest manifest(std::string version) {
    UpdateManifest m = testing::sample_manifest();
    m.version = std::move(version);
    return m;
  }
  std::optional<installer::UpdateState> state(std::string_view version) {
    auto s = installer::read_state(updates / version / "update-state.json");
    return s ? std::optional(*s) : std::nullopt;
  }
  // The program quits; true once the helper has ended the install of
  // `version` and started a release.
  bool quit_and_wait(std::string_view version) {
    program.kill();
    (void)program.wait();
    return pivra::testing::wait_for(
        [&] {
          auto s = state(version);
          return s && s->done() && fs::exists(dir.path() / "inst" / "launched.txt");
        },
        std::chrono::seconds(60));
  }
  // The release the place's launcher starts.
  fs::path in_use() { return fs::canonical(installed / "bin" / "cobrune").parent_path().parent_path(); }
  std::string installed_version() { return version::read_release_info(in_use()).value_or(version::ReleaseInfo{}).version; }
  // What the folder of the place holds besides it, and what the place holds
  // besides the release as it came.
  std::vector<std::string> beside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(installed.parent_path()))
      if (e.path() != installed && e.path().filename() != "launched.txt") names.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(installed))
      if (e.path().filename() != "bin" && e.path().filename() != version::kReleaseFile)
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(Install, ReplacesTheReleaseAfterTheProgramQuits) {
  InstallHarness h;
  ASSERT_TRUE(installer::install(h.manifest("0.3.2"), h.archive("0.3.2", false), h.at()));
  // The new release waits in the place's releases folder; nothing of the
  // running one moves while the program runs.
  EXPECT_EQ(h.beside(), std::vector<std::string>{"releases"});
  EXPECT_EQ(fs::directory_iterator(h.installed / "releases")->path().filename(), "0.3.2+960");
  EXPECT_EQ(version::read_release_info(h.installed / "releases" / "0.3.2+960")->version, "0.3.2");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(h.installed_version(), "0.3.1");
  const std::string state = read_text(h.updates / "0.3.2" / "update-state.json");
  EXPECT_TRUE(state.starts_with("{\n  \"previous_version\": \"0.3.1\",\n  \"previous_build\": 948,\n"
                                "  \"target_version\": \"0.3.2\",\n  \"target_build\": 960,\n  \"attempted_at\": \""))
      << state;
  EXPECT_NE(state.find(fmt::format("Z\",\n  \"status\": \"pending\",\n  \"release\": \"{}\",\n", h.installed.string())),
            std::string::npos)
      << state;
  EXPECT_EQ(fs::status(h.updates / "0.3.2" / "install-helper-0.3.2.sh").permissions() & fs::perms::all,
            static_cast<fs::perms>(0755));

  ASSERT_TRUE(h.quit_and_wait("0.3.2"));
  EXPECT_EQ(h.state("0.3.2")->status, "installed");
  EXPECT_EQ(h.installed_version(), "0.3.2");
  EXPECT_EQ(read_text(h.dir.path() / "inst" / "launched.txt"), "0.3.2\n");
  // The place now holds the release and the links that reach it, and only them.
  EXPECT_EQ(fs::read_symlink(h.installed / "current"), "releases/0.3.2+960");
  EXPECT_EQ(fs::read_symlink(h.installed / "bin" / "cobrune"), "../current/bin/cobrune");
  EXPECT_EQ(h.in_use(), h.installed / "releases" / "0.3.2+960");
  EXPECT_FALSE(fs::exists(h.installed / version::kReleaseFile));
  EXPECT_EQ(std::distance(fs::directory_iterator(h.installed / "releases"), {}), 1);
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(h.updates / "backup")) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].filename().string().starts_with("Vantrel-old-"));
  EXPECT_EQ(version::read_release_info(backups[0]).value_or(version::ReleaseInfo{}).version, "0.3.1");
}

TEST(Install, AReleaseThatDoesNotStartIsRefusedBeforeTheProgramQuits) {
  InstallHarness h;
  auto refused = installer::install(h.manifest("0.3.3"), h.archive("0.3.3", true), h.at());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid bundle: the new release does not start (exit status: 1)");
  EXPECT_EQ(h.state("0.3.3")->status, "abandoned");
  EXPECT_TRUE(h.beside().empty());
  EXPECT_EQ(h.installed_version(), "0.3.1");
}

TEST(Install, AReleaseThatDoesNotStartAsLaunchersStartItIsSwitchedBack) {
  InstallHarness h;
  // It answers --version only from its own folder, not as launchers start it.
  std::vector<ArchiveEntry> entries = release_entries("Cobrune", "0.3.3", 960);
  entries.back().content =
      "#!/bin/sh\ncase \"$0\" in */releases/*) ;; *) exit 1 ;; esac\necho cobrune 0.3.3\n";
  ASSERT_TRUE(installer::install(h.manifest("0.3.3"), h.archive_of("0.3.3", entries), h.at()));
  ASSERT_TRUE(h.quit_and_wait("0.3.3"));
  const auto state = h.state("0.3.3");
  EXPECT_EQ(state->status, "rolled back");
  EXPECT_EQ(state->detail, "in place: invalid bundle: the new release does not start (exit status: 1)");
  EXPECT_EQ(h.installed_version(), "0.3.1");
  EXPECT_EQ(read_text(h.dir.path() / "inst" / "launched.txt"), "0.3.1\n");
  EXPECT_TRUE(h.beside().empty());
  EXPECT_FALSE(fs::exists(h.updates / "backup"));
}

TEST(Install, RefusalsLeaveTheRunningReleaseAlone) {
  InstallHarness h;
  // Outside any release folder: nothing is created.
  installer::Installation loose = h.at();
  loose.executable = h.dir.path() / "build" / "cobrune";
  auto outside = installer::install(h.manifest("0.3.4"), h.archive("0.3.4", false), loose);
  EXPECT_EQ(outside.error().message(), "not running from a release folder");
  EXPECT_FALSE(fs::exists(h.updates));

  installer::Installation packaged = h.at();
  packaged.executable = "/usr/bin/cobrune";
  EXPECT_EQ(installer::install(h.manifest("0.3.4"), h.archive("0.3.4", false), packaged).error().kind,
            UpdateError::Kind::package_managed);

  const struct {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string error;
  } archives[] = {
      {"nested", release_entries("outer/Cobrune", "0.3.4", 960), "invalid bundle: the zip holds no release folder"},
      // The release folder a link to one beside it: moved into place it
      // would dangle, and nothing would start.
      {"a linked release folder",
       [] {
         auto e = release_entries("real", "0.3.4", 960);
         e.push_back({"Cobrune", "real", S_IFLNK | 0777});
         return e;
       }(),
       "invalid bundle: zip: the release folder Cobrune is a link"},
      {"another product", release_entries("Cobrune", "0.3.4", 960, false, "com.example.tool"),
       "invalid bundle: not a release id of this product: com.example.tool"},
  };
  for (const auto& a : archives) {
    SCOPED_TRACE(a.name);
    write_zip(h.dir.path() / "refused.zip", a.entries);
    EXPECT_EQ(installer::install(h.manifest("0.3.4"), h.dir.path() / "refused.zip", h.at()).error().message(), a.error);
    EXPECT_TRUE(h.beside().empty());
  }
  EXPECT_EQ(installer::install(h.manifest("0.3.4"), h.dir.path() / "missing.zip", h.at()).error().kind,
            UpdateError::Kind::invalid_bundle);
  // A manifest whose artifact is for another machine.
  {
    UpdateManifest m = h.manifest("0.3.4");
    m.artifact.architecture = update::machine_architecture() == "aarch64" ? "x86_64" : "aarch64";
    EXPECT_EQ(installer::install(m, h.archive("0.3.4", false), h.at()).error().message(),
              "architecture mismatch: " + m.artifact.architecture);
    EXPECT_TRUE(h.beside().empty());
  }

  // A release whose steps another process runs (its lock held).
  {
    fs::create_directories(h.updates / "0.3.8");
    auto held = installer::InstallLock::take(h.updates / "0.3.8", false);
    ASSERT_TRUE(held);
    EXPECT_EQ(installer::install(h.manifest("0.3.8"), h.archive("0.3.8", false), h.at()).error().message(),
              "invalid bundle: release 0.3.8 is already being installed");
  }
  // A second install of a release whose helper already waits.
  ASSERT_TRUE(installer::install(h.manifest("0.3.5"), h.archive("0.3.5", false), h.at()));
  auto again = installer::install(h.manifest("0.3.5"), h.archive("0.3.5", false), h.at());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "invalid bundle: release 0.3.5 is already being installed");
  EXPECT_EQ(h.installed_version(), "0.3.1");
  // The one helper finishes its work once the program is gone.
  ASSERT_TRUE(h.quit_and_wait("0.3.5"));
  EXPECT_EQ(h.installed_version(), "0.3.5");
}

TEST(Install, TheHelperTakesItsPathsAsArgumentsOnly) {
  const std::string_view script = installer::helper_script();
  EXPECT_TRUE(script.starts_with("#!/bin/bash\n"));
  EXPECT_NE(script.find("PID=$1\nFINISH=$2\nSTATE=$3\n"), std::string_view::npos);
  // A folder name with shell characters reaches the helper unchanged.
  InstallHarness h;
  h.updates = h.dir.path() / "up $(touch pwned) `x` \"q\"";
  ASSERT_TRUE(installer::install(h.manifest("0.3.6"), h.archive("0.3.6", false), h.at()));
  ASSERT_TRUE(h.quit_and_wait("0.3.6"));
  EXPECT_EQ(h.installed_version(), "0.3.6");
  EXPECT_TRUE(fs::exists(h.updates / "backup"));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(h.dir.path() / "pwned"));
}

}  // namespace
}  // namespace pivra::update

namespace pivra::update {
namespace {

// From the server to the swapped release: the signed manifest offers
// 0.3.7, its archive arrives and verifies, and after the quit the
// installation in the temporary folder is the new release.
TEST(UpdateEndToEnd, ASignedReleaseFromTheServerReplacesTheInstallation) {
  InstallHarness h;
  testing::Signer signer;
  // A release of its own: this process installed 0.3.2 already.
  const fs::path zip = h.archive("0.3.7", false);
  const std::string archive = pivra::testing::read_text(zip);
  testing::TlsServer server([&](const testing::SeenRequest& r, const testing::TlsServer::Send& send) {
    if (r.path == "/Vantrel-0.3.7.zip") send(testing::TlsServer::reply(200, archive));
    else send(testing::TlsServer::reply(404, "no"));
  });
  UpdateManifest m = testing::sample_manifest(server.url("/Vantrel-0.3.7.zip"));
  m.version = "0.3.7";
  m.artifact.size = archive.size();
  m.artifact.sha256 = verify::sha256_file(zip).value();
  m.artifact.signature = signer.sign(m.artifact.sha256);
  signer.sign(m);
  const std::string manifest = testing::manifest_text(m);
  testing::TlsServer manifests([&](const testing::SeenRequest&, const testing::TlsServer::Send& send) {
    send(testing::TlsServer::reply(200, manifest));
  });

  UpdateManager manager;
  manager.manifest_url = manifests.url("/cobrune/linux/updates/stable.json");
  manager.expected = {"cobrune", "stable", signer.public_key()};
  manager.current = h.at().current;
  manager.executable = h.at().executable;
  // Each server has its own certificate: the manifest's is trusted for the check.
  manager.connection.ca_file = manifests.ca_file();
  const UpdateCheck found = manager.check();
  ASSERT_TRUE(found.available());

  client::Connection to_archive;
  to_archive.ca_file = server.ca_file();
  const std::atomic<bool> cancel{false};
  auto downloaded = download::download(found.available()->manifest, {}, cancel, to_archive, h.updates);
  ASSERT_TRUE(downloaded) << downloaded.error().message();
  ASSERT_TRUE(verify::verify_download(*downloaded, m.artifact, signer.public_key()));
  ASSERT_TRUE(installer::install(found.available()->manifest, *downloaded, h.at()));
  ASSERT_TRUE(h.quit_and_wait("0.3.7"));
  EXPECT_EQ(h.installed_version(), "0.3.7");
}

}  // namespace
}  // namespace pivra::update
