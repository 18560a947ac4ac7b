// The login entry: written to start this executable, removed again, and a
// removal of an entry that is not there is no error.

#include "ui/entry/autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/testing/temp_dir.h"

namespace pivra::desktop_entry {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, TheEntryStartsThisExecutableAndGoesAgain) {
  pivra::testing::TempDir config;
  const fs::path entry = autostart_entry(config.path());
  EXPECT_EQ(entry, config.path() / "autostart" / "app.vantrel.cobrune.desktop");

  ASSERT_TRUE(set_autostart(config.path(), "/opt/cobrune/bin/cobrune", true));
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Exec=/opt/cobrune/bin/cobrune %u\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);

  ASSERT_TRUE(set_autostart(config.path(), "/opt/cobrune/bin/cobrune", false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(set_autostart(config.path(), "/opt/cobrune/bin/cobrune", false));

  // A path a desktop entry cannot hold is refused, nothing written.
  EXPECT_FALSE(set_autostart(config.path(), "/opt/co\nbrune", true));
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace pivra::desktop_entry
