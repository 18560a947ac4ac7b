// scripts/package on this build, as a maker runs it with a key made for the
// run: the Debian package unpacks into a private root and its cobrune runs
// from there; the release archive, served with its manifest over HTTPS, goes
// through the updater's own check, download, verification and install, and
// ends as the installed release.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "base/child_process.h"
#include "base/replace_file.h"
#include "update/client.h"
#include "update/download.h"
#include "update/installer.h"
#include "update/testing/update_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pivra::testing::read_text;
using pivra::testing::TempDir;
namespace update = pivra::update;
namespace testing_peers = pivra::update::testing;

constexpr std::uint64_t kBuild = 5000;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Runs argv to its end within `limit`, its output kept.
pivra::base::FinishedChild run(const std::vector<std::string>& argv, std::chrono::minutes limit = 2min) {
  pivra::base::SpawnOptions piped;
  piped.out = pivra::base::Stdio::pipe;
  piped.err = pivra::base::Stdio::pipe;
  auto done = pivra::base::run_to_end(argv, piped, limit);
  if (!done) throw std::runtime_error(argv[0] + ": " + done.error().message());
  return *done;
}

// The processes that run from `folder` or name it among their arguments:
// the install helper and the release it starts.
std::vector<pid_t> processes_of(const fs::path& folder) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
    const std::string exe = fs::read_symlink(e.path() / "exe", ec).string();
    auto cmdline = pivra::base::read_file(e.path() / "cmdline");
    if (exe.starts_with(folder.string() + "/") || (cmdline && cmdline->find(folder.string()) != std::string::npos))
      found.push_back(std::stoi(name));
  }
  return found;
}

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    made_ = new pivra::base::FinishedChild();
    // The server's address goes into the signed manifest, so it starts first.
    server_ = new testing_peers::TlsServer([](const testing_peers::SeenRequest& r, const testing_peers::TlsServer::Send& send) {
      const std::string name = fs::path(r.path).filename().string();
      const fs::path file = out() / (r.path == "/cobrune/linux/updates/stable.json" ? "stable.json" : name);
      if (r.path.starts_with("/cobrune/") && fs::is_regular_file(file)) send(testing_peers::TlsServer::reply(200, read_text(file)));
      else send(testing_peers::TlsServer::reply(404, "no"));
    });
    const std::string cli = env("COBRUNE_RELEASE_TOOL");
    auto key = run({cli, "keygen", (dir_->path() / "release.key").string()});
    public_key_ = new std::string(pivra::base::trim_space(key.out));
    *made_ = run({"env", "PIVRA_PACKAGE_FROM=" + env("PIVRA_BUILD_FOLDER"),
                  "PIVRA_RELEASE_KEY_FILE=" + (dir_->path() / "release.key").string(), "PIVRA_RELEASE_ANY_KEY=1",
                  "PIVRA_RELEASE_URL=" + server_->url("/cobrune/linux/releases"),
                  "PIVRA_RELEASE_BUILD=" + std::to_string(kBuild), env("PIVRA_SOURCE_FOLDER") + "/scripts/package",
                  out().string()},
                 10min);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete public_key_;
    delete made_;
    delete dir_;
  }
  static fs::path out() { return dir_->path() / "out"; }
  // The one file of OUTDIR with this start and end.
  static fs::path made(const std::string& start, std::string_view end) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(out()))
      if (e.path().filename().string().starts_with(start) && e.path().string().ends_with(end)) found.push_back(e.path());
    if (found.size() != 1) throw std::runtime_error(fmt::format("{} files {}*{}", found.size(), start, end));
    return found[0];
  }
  static fs::path deb() { return made(fmt::format("cobrune_{}_", PIVRA_VERSION), ".deb"); }
  static fs::path archive() { return made(fmt::format("Cobrune-{}-linux-", PIVRA_VERSION), ".zip"); }

  void SetUp() override {
    ASSERT_TRUE(made_->status.success()) << made_->status.text() << "\n" << made_->err;
  }

  static TempDir* dir_;
  static pivra::base::FinishedChild* made_;
  static testing_peers::TlsServer* server_;
  static std::string* public_key_;
};
TempDir* Package::dir_ = nullptr;
pivra::base::FinishedChild* Package::made_ = nullptr;
testing_peers::TlsServer* Package::server_ = nullptr;
std::string* Package::public_key_ = nullptr;

TEST_F(Package, TheDebianPackageHoldsTheProgramWherePolicyPutsItAndRunsFromItsRoot) {
  const auto listing = run({"dpkg-deb", "--contents", deb().string()});
  ASSERT_TRUE(listing.status.success()) << listing.err;
  std::set<std::string> paths;
  for (std::size_t at = 0; at < listing.out.size();) {
    const std::size_t end = listing.out.find('\n', at);
    const std::string line = listing.out.substr(at, end - at);
    at = end == std::string::npos ? listing.out.size() : end + 1;
    const auto dot = line.find(" ./");
    if (dot != std::string::npos) paths.insert(line.substr(dot + 2, line.find(" -> ") == std::string::npos ? std::string::npos : line.find(" -> ") - dot - 2));
  }
  std::vector<std::string> wanted = {
      "/usr/bin/cobrune",
      "/usr/lib/cobrune/cobrune-media.so",
      "/usr/lib/cobrune/cobrune-ocr.so",
      "/usr/lib/cobrune/cobrune-net.so",
      "/usr/lib/cobrune/cobrune-audio.so",
      "/usr/lib/cobrune/cobrune-pipewire.so",
      "/usr/share/applications/app.vantrel.cobrune.desktop",
      "/usr/share/metainfo/app.vantrel.cobrune.metainfo.xml",
      "/usr/share/man/man1/cobrune.1.gz",
      "/usr/share/doc/cobrune/copyright",
      "/usr/share/doc/cobrune/changelog.gz",
  };
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
    wanted.push_back(fmt::format("/usr/share/icons/hicolor/{0}x{0}/apps/app.vantrel.cobrune.png", size));
  for (const std::string& path : wanted) EXPECT_TRUE(paths.contains(path)) << path << " is not in\n" << listing.out;
  for (const std::string& path : paths) EXPECT_FALSE(path.starts_with("/usr/local") || path.starts_with("/opt")) << path;

  // The libraries' packages, computed: the C library and Qt at least.
  const auto depends = run({"dpkg-deb", "--field", deb().string(), "Depends"});
  EXPECT_NE(depends.out.find("libc6 (>= "), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libqt6gui6"), std::string::npos) << depends.out;

  const fs::path root = dir_->path() / "root";
  ASSERT_TRUE(run({"dpkg-deb", "-x", deb().string(), root.string()}).status.success());
  const auto help = run({(root / "usr/bin/cobrune").string(), "--help"});
  ASSERT_TRUE(help.status.success()) << help.err;
  EXPECT_TRUE(help.out.starts_with("usage: cobrune")) << help.out;
  EXPECT_EQ(help.out, run({env("COBRUNE"), "--help"}).out);
  // The man page says what --help says, option by option.
  const auto man = run({"sh", "-c", "zcat \"$1\"", "sh", (root / "usr/share/man/man1/cobrune.1.gz").string()});
  for (const char* option : {"\\-\\-help", "\\-\\-version"}) EXPECT_NE(man.out.find(option), std::string::npos) << man.out;
  // The installed entry starts the program from the PATH and takes cobrune: links.
  const std::string entry = read_text(root / "usr/share/applications/app.vantrel.cobrune.desktop");
  EXPECT_NE(entry.find("\nExec=cobrune %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/cobrune;\n"), std::string::npos) << entry;
}

// The packages of the field `name` ("libc6 (>= 2.34), a | b" gives libc6, a, b).
std::set<std::string> field_packages(const fs::path& deb, const char* name) {
  const auto field = run({"dpkg-deb", "--field", deb.string(), name});
  std::set<std::string> out;
  std::string_view text = field.out;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(",|");
    std::string_view item = pivra::base::trim_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    item = item.substr(0, item.find_first_of(" (:"));
    if (!item.empty()) out.emplace(item);
  }
  return out;
}

// The package that holds `file`, a path or a library's soname.
std::string holder_of(const std::string& file) {
  std::string path = file;
  if (file.find('/') == std::string::npos) {
    const auto cache = run({"/sbin/ldconfig", "-p"});
    const std::size_t at = cache.out.find("\t" + file + " (");
    if (at == std::string::npos) return {};
    const std::size_t arrow = cache.out.find("=> ", at);
    path = cache.out.substr(arrow + 3, cache.out.find('\n', arrow) - arrow - 3);
  }
  auto found = run({"dpkg-query", "-S", path});
  if (!found.status.success()) {
    // /lib is /usr/lib: the package lists the file under the other name.
    const std::string other = path.starts_with("/usr/") ? path.substr(4) : "/usr" + path;
    found = run({"dpkg-query", "-S", other});
  }
  return found.status.success() ? found.out.substr(0, found.out.find(':')) : std::string();
}

// What the program loads at run time beyond what it links (libzip, libheif,
// PipeWire's client modules, Qt's Wayland platform): dpkg-shlibdeps cannot
// see it, so the package names it by the build's own list; a Wayland-only
// desktop gets Qt's Wayland platform with the package.
TEST_F(Package, ThePackageNamesWhatTheProgramLoadsAtRunTime) {
  const std::set<std::string> depends = field_packages(deb(), "Depends");
  std::set<std::string> wanted_or_recommended = field_packages(deb(), "Recommends");
  wanted_or_recommended.insert(depends.begin(), depends.end());
  const std::string list = read_text(fs::path(env("PIVRA_BUILD_FOLDER")) / "loaded-at-run-time.txt");
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find('\n', at), list.size());
    const std::string line = list.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const std::string relation = line.substr(0, line.find(' ')), file = line.substr(line.find(' ') + 1);
    const std::string holder = holder_of(file);
    ASSERT_FALSE(holder.empty()) << "no package holds " << file;
    if (relation == "depends") EXPECT_TRUE(depends.contains(holder)) << holder << " (" << file << ") is not in Depends";
    else EXPECT_TRUE(wanted_or_recommended.contains(holder)) << holder << " (" << file << ") is not named";
  }
  // The ones users met: libzip at the first archive, Qt's Wayland platform.
  EXPECT_TRUE(depends.contains("libzip4")) << list;
  EXPECT_TRUE(wanted_or_recommended.contains("qt6-wayland")) << list;
}

// A release 0.0.9 (build 948) installed at <dir>/inst/Cobrune, running.
TEST_F(Package, TheUpdaterInstallsTheReleaseArchiveFromTheServer) {
  const fs::path installed = dir_->path() / "inst" / "Cobrune";
  testing_peers::write_release(dir_->path() / "inst", testing_peers::release_entries("Cobrune", "0.0.9", 948));
  auto program = pivra::base::ChildProcess::spawn({"sleep", "600"}).value();
  // The swap is run by the program that installs, as a real one would run it.
  const pivra::installer::Installation at{installed / "bin" / "cobrune", program.pid(), dir_->path() / "updates",
                                          {*pivra::version::parse_semver("0.0.9"), 948}, env("COBRUNE")};

  update::UpdateManager manager;
  manager.manifest_url = server_->url("/cobrune/linux/updates/stable.json");
  manager.expected = {"cobrune", "stable", *public_key_};
  manager.current = at.current;
  manager.executable = at.executable;
  manager.connection.ca_file = server_->ca_file();
  const update::UpdateCheck found = manager.check();
  ASSERT_TRUE(found.available()) << (std::get_if<update::UpdateCheck::Failed>(&found.outcome)
                                         ? std::get_if<update::UpdateCheck::Failed>(&found.outcome)->error.message()
                                         : "no update");
  const update::UpdateManifest& m = found.available()->manifest;
  EXPECT_EQ(m.version, PIVRA_VERSION);
  EXPECT_EQ(m.build, kBuild);

  const std::atomic<bool> cancel{false};
  auto downloaded = pivra::download::download(m, {}, cancel, manager.connection, at.updates);
  ASSERT_TRUE(downloaded) << downloaded.error().message();
  EXPECT_EQ(read_text(*downloaded), read_text(archive()));
  ASSERT_TRUE(pivra::verify::verify_download(*downloaded, m.artifact, *public_key_));

  // The helper starts the new release once it is in place: in a private
  // home, without a display to show itself on.
  const fs::path home = dir_->path() / "home";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    fs::create_directories(home / name);
    fs::permissions(home / name, fs::perms::owner_all);
    ::setenv(name, (home / name).c_str(), 1);
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(pivra::installer::install(m, *downloaded, at));
  program.kill();
  (void)program.wait();

  // The place is linked by its first update: launchers start bin/cobrune,
  // which leads through `current` to the release in use.
  const fs::path in_use = installed / "current";
  const fs::path state = at.updates / PIVRA_VERSION / "update-state.json";
  for (int i = 0; i < 1500; ++i) {
    if (auto s = pivra::installer::read_state(state); s && s->done()) break;
    std::this_thread::sleep_for(20ms);
  }
  const std::string version = pivra::version::read_release_info(in_use).value_or(pivra::version::ReleaseInfo{}).version;
  // The helper has started the new release, which ends by itself without a
  // display; whatever still runs after a generous wait is ended by its id.
  for (int i = 0; i < 1500 && !processes_of(dir_->path()).empty(); ++i) std::this_thread::sleep_for(20ms);
  for (pid_t pid : processes_of(dir_->path())) ::kill(pid, SIGKILL);
  ASSERT_EQ(version, PIVRA_VERSION);
  EXPECT_EQ(pivra::version::read_release_info(in_use)->build, kBuild);
  EXPECT_TRUE(fs::is_regular_file(in_use / "lib" / "cobrune" / "cobrune-media.so"));
  EXPECT_EQ(fs::read_symlink(installed / "bin" / "cobrune"), "../current/bin/cobrune");
  const auto answer = run({(installed / "bin" / "cobrune").string(), "--version"});
  EXPECT_EQ(answer.out, fmt::format("cobrune {}\n", PIVRA_VERSION));
  EXPECT_EQ(pivra::installer::read_state(state)->status, "installed");
  // The old release is kept in the backup folder.
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(at.updates / "backup")) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(pivra::version::read_release_info(backups[0]).value_or(pivra::version::ReleaseInfo{}).version, "0.0.9");
}

}  // namespace
