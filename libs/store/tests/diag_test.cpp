// Key presses never reach the diagnostic log, not even when an event is refused.

#include <gtest/gtest.h>

#include <string>

#include "base/testing/logged.h"
#include "base/testing/temp_dir.h"
#include "store/events_db.h"
#include "store/session_writer.h"

namespace {

TEST(Diag, KeyPressesNeverReachTheLog) {
  pivra::testing::TempDir dir;
  {
    auto w = pivra::store::SessionWriter::create(dir.path(), 0);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->events().append(pivra::store::CaptureEvent::key_press(10, "secret-key-name")));
    EXPECT_FALSE(w->events().append(pivra::store::CaptureEvent::key_press(5, "secret-key-name")));
    ASSERT_TRUE(
        pivra::store::SessionWriter::finish(std::move(*w), pivra::store::SessionManifest{}));
  }
  EXPECT_EQ(pivra::events_db::load_interactions(dir.path()).size(), 1u);
  for (const std::string& line : pivra::testing::logged_messages())
    EXPECT_EQ(line.find("secret-key-name"), std::string::npos) << line;
}

}  // namespace
