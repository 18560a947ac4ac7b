// The installer on a release in a temporary folder: unpacking refuses what
// would leave the staging folder; after a fake quit the helper swaps the
// releases, and puts the old one back when the new one does not start.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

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
      {"a link out", {{"a/", "", S_IFDIR | 0755}, {"a/out", "../../..", S_IFLNK | 0777}},
       "invalid bundle: zip: link a/out leaves the archive"},
      {"an absolute link", {{"out", "/etc", S_IFLNK | 0777}}, "invalid bundle: zip: link out leaves the archive"},
      {"a link and a folder of one name", {{"a", "b", S_IFLNK | 0777}, {"b/", "", S_IFDIR | 0755}, {"a/f", "x"}},
       "io: symlink "},
      {"a link inside", {{"lib/libx.so.1", "x"}, {"lib/libx.so", "libx.so.1", S_IFLNK | 0777}}, ""},
      // Each link stays inside by itself; followed through the first, the
      // second climbs three folders above the root.
      {"a link out through another link",
       {{"a/b/c/", "", S_IFDIR | 0755}, {"a/b/c/l", "../../..", S_IFLNK | 0777},
        {"passwd", "a/b/c/l/../../../etc/passwd", S_IFLNK | 0777}},
       "invalid bundle: zip: link passwd leaves the archive"},
      {"a link out through links made later",
       {{"passwd", "up/etc/passwd", S_IFLNK | 0777}, {"up", "sub/l/..", S_IFLNK | 0777},
        {"sub/", "", S_IFDIR | 0755}, {"sub/l", "..", S_IFLNK | 0777}},
       "invalid bundle: zip: link passwd leaves the archive"},
      {"links in a loop", {{"a", "b", S_IFLNK | 0777}, {"b", "a/x", S_IFLNK | 0777}},
       "invalid bundle: zip: link a loops"},
      {"links through links inside",
       {{"lib/x", "x"}, {"bin/lib", "../lib", S_IFLNK | 0777}, {"bin/x", "lib/x", S_IFLNK | 0777},
        {"bin/self", "../bin/./lib/../x", S_IFLNK | 0777}},
       ""},
      {"a dangling link inside", {{"x", "missing", S_IFLNK | 0777}}, ""},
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

TEST(CheckBundle, AcceptsOnlyReleasesOfThisProduct) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_release(dir.path(), c.entries);
    auto ok = installer::check_bundle(dir.path() / "R");
    if (c.error.empty()) EXPECT_TRUE(ok) << ok.error().message();
    else EXPECT_EQ(ok.error().message(), c.error);
  }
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

// A running release 0.3.1 (build 948) at <dir>/inst/Cobrune, a process
// standing in for the program, and archives of new releases.
struct InstallHarness {
  TempDir dir;
  fs::path installed = dir.path() / "inst" / "Cobrune";
  fs::path updates = dir.path() / "updates";
  base::ChildProcess program = base::ChildProcess::spawn({"sleep", "60"}).value();
  InstallHarness() { write_release(dir.path() / "inst", release_entries("Cobrune", "0.3.1", 948)); }
  installer::Installation at() {
    return {installed / "bin" / "cobrune", program.pid(), updates, {*version::parse_semver("0.3.1"), 948}};
  }
  fs::path archive(std::string_view version, bool broken) {
    const fs::path path = dir.path() / fmt::format("{}.zip", version);
    write_zip(path, release_entries("Cobrune", version, 960, broken));
    return path;
  }
  UpdateManifest manifest(std::string version) {
    UpdateManifest m = testing::sample_manifest();
    m.version = std::move(version);
    return m;
  }
  // The program quits; true once the helper has started a release.
  bool quit_and_wait() {
    program.kill();
    (void)program.wait();
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(dir.path() / "inst" / "launched.txt")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::string installed_version() { return version::read_release_info(installed).value_or(version::ReleaseInfo{}).version; }
};

TEST(Install, ReplacesTheReleaseAfterTheProgramQuits) {
  InstallHarness h;
  ASSERT_TRUE(installer::install(h.manifest("0.3.2"), h.archive("0.3.2", false), h.at()));
  // Nothing moves while the program runs.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(h.installed_version(), "0.3.1");
  const std::string state = read_text(h.updates / "0.3.2" / "update-state.json");
  EXPECT_TRUE(state.starts_with("{\n  \"previous_version\": \"0.3.1\",\n  \"previous_build\": 948,\n"
                                "  \"target_version\": \"0.3.2\",\n  \"target_build\": 960,\n  \"attempted_at\": \""))
      << state;
  EXPECT_TRUE(state.ends_with("Z\",\n  \"status\": \"pending\"\n}")) << state;
  EXPECT_EQ(fs::status(h.updates / "0.3.2" / "install-helper-0.3.2.sh").permissions() & fs::perms::all,
            static_cast<fs::perms>(0755));

  ASSERT_TRUE(h.quit_and_wait());
  EXPECT_EQ(h.installed_version(), "0.3.2");
  EXPECT_EQ(read_text(h.dir.path() / "inst" / "launched.txt"), "0.3.2\n");
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(h.updates / "backup")) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].filename().string().starts_with("Vantrel-old-"));
  EXPECT_EQ(version::read_release_info(backups[0]).value_or(version::ReleaseInfo{}).version, "0.3.1");
}

TEST(Install, ABrokenReleaseIsRolledBackAndTheOldOneStarted) {
  InstallHarness h;
  ASSERT_TRUE(installer::install(h.manifest("0.3.3"), h.archive("0.3.3", true), h.at()));
  ASSERT_TRUE(h.quit_and_wait());
  EXPECT_EQ(h.installed_version(), "0.3.1");
  EXPECT_EQ(read_text(h.dir.path() / "inst" / "launched.txt"), "0.3.1\n");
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

  write_zip(h.dir.path() / "nested.zip", release_entries("outer/Cobrune", "0.3.4", 960));
  EXPECT_EQ(installer::install(h.manifest("0.3.4"), h.dir.path() / "nested.zip", h.at()).error().message(),
            "invalid bundle: the zip holds no release folder");
  EXPECT_EQ(installer::install(h.manifest("0.3.4"), h.dir.path() / "missing.zip", h.at()).error().kind,
            UpdateError::Kind::invalid_bundle);

  // A second install of a release whose helper already waits.
  ASSERT_TRUE(installer::install(h.manifest("0.3.5"), h.archive("0.3.5", false), h.at()));
  auto again = installer::install(h.manifest("0.3.5"), h.archive("0.3.5", false), h.at());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "invalid bundle: release 0.3.5 is already being installed");
  EXPECT_EQ(h.installed_version(), "0.3.1");
  // The one helper finishes its work once the program is gone.
  ASSERT_TRUE(h.quit_and_wait());
  EXPECT_EQ(h.installed_version(), "0.3.5");
}

TEST(Install, TheHelperTakesItsPathsAsArgumentsOnly) {
  const std::string_view script = installer::helper_script();
  EXPECT_TRUE(script.starts_with("#!/bin/bash\n"));
  EXPECT_NE(script.find("PID=$1\nOLD_APP=$2\nNEW_APP=$3\nBACKUP_DIR=$4\n"), std::string_view::npos);
  // A folder name with shell characters reaches the helper unchanged.
  InstallHarness h;
  h.updates = h.dir.path() / "up $(touch pwned) `x` \"q\"";
  ASSERT_TRUE(installer::install(h.manifest("0.3.6"), h.archive("0.3.6", false), h.at()));
  ASSERT_TRUE(h.quit_and_wait());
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
  ASSERT_TRUE(h.quit_and_wait());
  EXPECT_EQ(h.installed_version(), "0.3.7");
}

}  // namespace
}  // namespace pivra::update
