// Refusals of the GIF copy, which leave the clipboard as it was.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <future>

#include "base/testing/temp_dir.h"
#include "gui/clipboard.h"
#include "ui/services/clipboard_share.h"

namespace {

using pivra::clipboard_share::copy_gif_file;

TEST(ClipboardShare, RefusalsLeaveTheClipboardAlone) {
  int argc = 1;
  char name[] = "clipboard-share-test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  pivra::testing::TempDir dir;
  pivra::gui::write_clipboard_text("before");
  pivra::testing::write_text(dir.path() / "movie.gif.png", "GIF89a....");
  pivra::testing::write_text(dir.path() / "gif", "GIF89a....");
  pivra::testing::write_text(dir.path() / "short.gif", "GIF89");
  pivra::testing::write_text(dir.path() / "ok.gif", "GIF89a");
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
  const Case cases[] = {
      {dir.path() / "movie.gif.png", "not a gif"},
      {dir.path() / "gif", "not a gif"},
      {dir.path() / ".gif", "not a gif"},
      {dir.path(), "not a gif"},
      {dir.path() / "missing.gif", "No such file or directory"},
      {dir.path() / "short.gif", "gif is empty"},
  };
  for (const Case& c : cases) {
    auto r = copy_gif_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  auto off_thread = std::async(std::launch::async, [&] { return copy_gif_file(dir.path() / "ok.gif"); }).get();
  ASSERT_FALSE(off_thread);
  EXPECT_EQ(off_thread.error(), "clipboard must be written on the main thread");
  EXPECT_EQ(pivra::gui::read_clipboard_text(), "before");
}

}  // namespace
