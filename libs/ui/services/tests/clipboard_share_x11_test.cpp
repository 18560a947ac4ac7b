// A GIF copied under X offers image/gif and a file URI list to another X
// client (xclip), with the file's bytes and its canonical path.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include "base/testing/temp_dir.h"
#include "ui/services/clipboard_share.h"

namespace {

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
  int argc = 1;
  char name[] = "clipboard-share-x11-test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  pivra::testing::TempDir dir;
  const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
  const auto file = dir.path() / "Movie Clip.GIF";
  pivra::testing::write_text(file, gif);
  // A relative path with a detour lands on the clipboard in its canonical form.
  std::filesystem::create_directories(dir.path() / "sub");
  std::filesystem::current_path(dir.path() / "sub");
  ASSERT_TRUE(pivra::clipboard_share::copy_gif_file("../sub/../Movie Clip.GIF"));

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

}  // namespace
