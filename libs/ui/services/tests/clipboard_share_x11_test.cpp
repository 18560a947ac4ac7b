// A GIF copied under X offers image/gif and a file URI list to another X
// client (xclip), with the file's bytes and its canonical path; refusals leave
// the clipboard as it was.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <future>

#include "base/testing/temp_dir.h"
#include "gui/clipboard.h"
#include "ui/services/clipboard_share.h"

namespace {

// One application for the binary: Qt allows one per process.
QGuiApplication& gui_app() {
  static int argc = 1;
  static char name[] = "clipboard-share-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// Runs xclip while this process's event loop serves the clipboard.
QByteArray read_with_xclip(const QString& target) {
  QProcess xclip;
  QEventLoop loop;
  QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&xclip, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  xclip.start("xclip", {"-selection", "clipboard", "-t", target, "-o"});
  loop.exec();
  EXPECT_EQ(xclip.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
  return xclip.readAllStandardOutput();
}

TEST(ClipboardShareX11, AGifIsOfferedAsImageDataAndAsAFile) {
  gui_app();
  pivra::testing::TempDir dir;
  const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
  const auto file = dir.path() / "Movie Clip.GIF";
  pivra::testing::write_text(file, gif);
  // A relative path with a detour lands on the clipboard in its canonical form.
  std::filesystem::create_directories(dir.path() / "sub");
  std::filesystem::current_path(dir.path() / "sub");
  ASSERT_TRUE(pivra::clipboard_share::copy_gif_file("../sub/../Movie Clip.GIF"));

  std::vector<std::string> offered;
  for (const auto& entry : pivra::gui::read_clipboard()) offered.push_back(entry.mime);
  EXPECT_EQ(offered, (std::vector<std::string>{"image/gif", "text/uri-list"}));
  const QByteArray targets = read_with_xclip("TARGETS");
  EXPECT_TRUE(targets.contains("image/gif")) << targets.toStdString();
  EXPECT_TRUE(targets.contains("text/uri-list")) << targets.toStdString();
  EXPECT_EQ(read_with_xclip("image/gif").toStdString(), gif);
  const std::string uri = QUrl::fromLocalFile(QString::fromStdString(
                                                  std::filesystem::canonical(file).string()))
                              .toEncoded()
                              .toStdString();
  EXPECT_EQ(read_with_xclip("text/uri-list").toStdString(), uri + "\r\n");
  std::filesystem::current_path("/");
}

// A GIF too large to be held by the clipboard (a five-minute export) is
// offered as the file alone, its bytes never read into the process.
TEST(ClipboardShareX11, ALargeGifIsOfferedAsItsFileAlone) {
  gui_app();
  pivra::testing::TempDir dir;
  const auto file = dir.path() / "Long Take.gif";
  pivra::testing::write_text(file, "GIF89a");
  std::filesystem::resize_file(file, pivra::clipboard_share::kClipboardGifBytes + 1);  // sparse: no disk taken
  ASSERT_TRUE(pivra::clipboard_share::copy_gif_file(file));
  std::vector<std::string> offered;
  for (const auto& entry : pivra::gui::read_clipboard()) offered.push_back(entry.mime);
  EXPECT_EQ(offered, (std::vector<std::string>{"text/uri-list"}));
  const std::string uri =
      QUrl::fromLocalFile(QString::fromStdString(std::filesystem::canonical(file).string())).toEncoded().toStdString();
  EXPECT_EQ(read_with_xclip("text/uri-list").toStdString(), uri + "\r\n");
}

TEST(ClipboardShare, RefusalsLeaveTheClipboardAlone) {
  gui_app();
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
    auto r = pivra::clipboard_share::copy_gif_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  auto off_thread = std::async(std::launch::async, [&] { return pivra::clipboard_share::copy_gif_file(dir.path() / "ok.gif"); }).get();
  ASSERT_FALSE(off_thread);
  EXPECT_EQ(off_thread.error(), "clipboard must be written on the main thread");
  EXPECT_EQ(pivra::gui::read_clipboard_text(), "before");
}

}  // namespace
