// Desktop integration under temporary data and configuration folders, with the
// registration programs replaced by a recorder.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "base/testing/temp_dir.h"
#include "ui/entry/desktop_entry.h"
#include "ui/services/brand.h"

namespace {

namespace fs = std::filesystem;
namespace de = pivra::desktop_entry;

// Records each run; xdg-mime "registers" by writing mimeapps.list as it would.
class RecordingRunner final : public pivra::recording_stage::CommandRunner {
 public:
  explicit RecordingRunner(fs::path config) : config_(std::move(config)) {}
  pivra::recording_stage::CommandOutput run(const std::vector<std::string>& argv) override {
    runs.push_back(argv);
    if (argv[0] == "xdg-mime")
      (void)pivra::base::replace_file(config_ / "mimeapps.list",
                                      "[Default Applications]\n" + argv[3] + "=" + argv[2] + "\n");
    return {true, 0, {}};
  }
  std::vector<std::vector<std::string>> runs;

 private:
  fs::path config_;
};

// Every file below `root` with its modification time.
std::map<fs::path, fs::file_time_type> snapshot(const fs::path& root) {
  std::map<fs::path, fs::file_time_type> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path()] = e.last_write_time();
  return out;
}

class DesktopEntry : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(config_); }
  pivra::testing::TempDir temp_;
  const fs::path root_ = temp_.path();
  const fs::path data_ = root_ / "data";
  const fs::path config_ = root_ / "config";
  const fs::path exe_ = "/opt/cobrune/bin/cobrune";
};

TEST_F(DesktopEntry, TheFirstStartInstallsEntryIconsAndHandlerAndTheNextChangesNothing) {
  RecordingRunner runner(config_);
  const std::string logo = pivra::brand::logo_png();
  ASSERT_FALSE(logo.empty());
  auto first = de::install(data_, config_, exe_, logo, runner);
  EXPECT_TRUE(first.entry);
  EXPECT_EQ(first.icons, static_cast<int>(de::kIconSizes.size()));
  EXPECT_TRUE(first.registered);

  auto entry = pivra::base::read_file(data_ / "applications" / "app.vantrel.cobrune.desktop");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("\nExec=/opt/cobrune/bin/cobrune %u\n"), std::string::npos) << *entry;
  EXPECT_NE(entry->find("\nName=Vantrel\n"), std::string::npos) << "the name the windows show";
  EXPECT_NE(entry->find("\nMimeType=x-scheme-handler/cobrune;\n"), std::string::npos);
  EXPECT_NE(entry->find("\nIcon=app.vantrel.cobrune\n"), std::string::npos);
  for (int size : de::kIconSizes) {
    const fs::path icon = data_ / "icons" / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) /
                          "apps" / "app.vantrel.cobrune.png";
    QImage image(QString::fromStdString(icon.string()));
    EXPECT_EQ(image.width(), size) << icon;
    EXPECT_EQ(image.height(), size) << icon;
  }
  ASSERT_EQ(runner.runs.size(), 2u);
  EXPECT_EQ(runner.runs[0],
            (std::vector<std::string>{"update-desktop-database", "-q", (data_ / "applications").string()}));
  EXPECT_EQ(runner.runs[1], (std::vector<std::string>{"xdg-mime", "default", "app.vantrel.cobrune.desktop",
                                                      "x-scheme-handler/cobrune"}));

  const auto before = snapshot(root_);
  auto second = de::install(data_, config_, exe_, logo, runner);
  EXPECT_FALSE(second.entry);
  EXPECT_EQ(second.icons, 0);
  EXPECT_FALSE(second.registered);
  EXPECT_EQ(runner.runs.size(), 2u);
  EXPECT_EQ(snapshot(root_), before);
}

TEST_F(DesktopEntry, AMissingIconOrAMovedExecutableIsMadeGoodAlone) {
  RecordingRunner runner(config_);
  const std::string logo = pivra::brand::logo_png();
  de::install(data_, config_, exe_, logo, runner);
  fs::remove(data_ / "icons" / "hicolor" / "48x48" / "apps" / "app.vantrel.cobrune.png");
  auto icons = de::install(data_, config_, exe_, logo, runner);
  EXPECT_FALSE(icons.entry);
  EXPECT_EQ(icons.icons, static_cast<int>(de::kIconSizes.size()));
  EXPECT_FALSE(icons.registered);

  auto moved = de::install(data_, config_, "/srv/cobrune/cobrune", logo, runner);
  EXPECT_TRUE(moved.entry);
  EXPECT_EQ(moved.icons, 0);
  EXPECT_TRUE(moved.registered);
  EXPECT_EQ(runner.runs.size(), 4u);

  // A registration that went missing is made again.
  ASSERT_TRUE(pivra::base::replace_file(config_ / "mimeapps.list", "[Default Applications]\n"));
  EXPECT_TRUE(de::install(data_, config_, "/srv/cobrune/cobrune", logo, runner).registered);
}

TEST_F(DesktopEntry, AFolderThatCannotBeWrittenOnlyCostsAMessage) {
  ASSERT_TRUE(pivra::base::replace_file(data_, "a file where the data folder should be"));
  RecordingRunner runner(config_);
  ::testing::internal::CaptureStderr();
  auto changes = de::install(data_, config_, exe_, pivra::brand::logo_png(), runner);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(changes.entry);
  EXPECT_EQ(changes.icons, 0);
  EXPECT_FALSE(changes.registered);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_NE(said.find("app.vantrel.cobrune.desktop"), std::string::npos) << said;
  // In English, whatever the interface language.
  EXPECT_TRUE(std::all_of(said.begin(), said.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << said;
}

TEST(DesktopEntryText, ExecHoldsAnyPathAsOneArgument) {
  struct Case {
    std::string path;
    std::optional<std::string> exec;  // the Exec line; none: no entry at all
  };
  const Case cases[] = {
      {"/opt/cobrune/bin/cobrune", "Exec=/opt/cobrune/bin/cobrune %u"},
      {"/home/a b/cobrune", R"(Exec="/home/a b/cobrune" %u)"},
      // Inside quotes ", `, $ and \ are escaped, then every \ once more for
      // the string type; % is doubled against field codes.
      {R"(/x/"q"/$HOME/`c`/back\slash/100%/cobrune)",
       R"(Exec="/x/\\"q\\"/\\$HOME/\\`c\\`/back\\\\slash/100%%/cobrune" %u)"},
      {"/home/用户/cobrune", R"(Exec="/home/用户/cobrune" %u)"},
      {"/tmp/new\nline/cobrune", std::nullopt},
      {"/tmp/\xff/cobrune", std::nullopt},
  };
  for (const Case& c : cases) {
    auto text = de::entry_text(c.path);
    if (!c.exec) {
      EXPECT_FALSE(text) << c.path;
      continue;
    }
    ASSERT_TRUE(text) << c.path;
    EXPECT_NE(text->find("\n" + *c.exec + "\n"), std::string::npos) << *text;
  }
}

// The start's decision: a copy whose prefix holds the entry and every icon
// leaves the home alone; where any of them is missing (an unpacked release,
// a prefix without the icons) the home gets its own.
TEST(DesktopEntryText, AnInstalledCopyBringsItsOwnEntryAndIcons) {
  const std::string logo = pivra::brand::logo_png();
  const struct {
    const char* name;
    std::function<void(const fs::path& share)> change;  // after the installed files are written
    bool installed;
  } cases[] = {
      {"entry and icons", [](const fs::path&) {}, true},
      {"no entry", [](const fs::path& share) { fs::remove(share / "applications" / "app.vantrel.cobrune.desktop"); },
       false},
      {"an icon missing", [](const fs::path& share) { fs::remove(de::icon_path(share, 24)); }, false},
      {"no icons", [](const fs::path& share) { fs::remove_all(share / "icons"); }, false},
      {"nothing", [](const fs::path& share) { fs::remove_all(share); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pivra::testing::TempDir temp;
    const fs::path prefix = temp.path() / "usr";
    ASSERT_TRUE(de::write_installed_files(prefix / "share", logo));
    c.change(prefix / "share");
    EXPECT_EQ(de::runs_installed(prefix / "bin" / "cobrune"), c.installed);
  }
}

// What a package installs is the home's entry with the program found on the PATH.
TEST(DesktopEntryText, TheInstalledEntryStartsCobruneFromThePath) {
  pivra::testing::TempDir temp;
  ASSERT_TRUE(de::write_installed_files(temp.path(), pivra::brand::logo_png()));
  const std::string entry = pivra::testing::read_text(temp.path() / "applications" / "app.vantrel.cobrune.desktop");
  std::string home = de::entry_text("/opt/cobrune/bin/cobrune").value();
  for (std::string_view key : {"TryExec=", "Exec="}) {
    const auto at = home.find(fmt::format("\n{}/opt/cobrune/bin/", key));
    ASSERT_NE(at, std::string::npos) << home;
    home.erase(at + 1 + key.size(), std::string_view("/opt/cobrune/bin/").size());
  }
  EXPECT_EQ(entry, home);
  EXPECT_NE(entry.find("\nExec=cobrune %u\n"), std::string::npos) << entry;
  for (int size : de::kIconSizes) EXPECT_EQ(QImage(QString::fromStdString(de::icon_path(temp.path(), size).string())).width(), size);
}

}  // namespace
