// Opens the gallery on the test X server, clicks its record chip through
// XTest (xdotool) and checks that the handler ran and the pixels changed.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A child process with its standard output on a pipe; killed when dropped.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool running() const { return pid_ > 0; }
  // The next line that starts with `prefix`, or "" after `timeout`.
  std::string wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto nl = buffer_.find('\n');
      while (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return line;
        nl = buffer_.find('\n');
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char chunk[512];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return "";
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GalleryX11Test, ClickOnRecordChipRunsItsHandlerAndRepaints) {
  int argc = 1;
  char arg0[] = "gallery_x11_test";
  char* argv[] = {arg0, nullptr};
  QGuiApplication qt(argc, argv);
  // A window mapped while the window manager is still starting can be lost:
  // first wait until it manages a probe window of ours (lists it among its clients).
  {
    QWindow probe;
    probe.resize(10, 10);
    probe.show();
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(probe.winId()));
    bool managed = false;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int round = 1; !managed && std::chrono::steady_clock::now() < deadline; ++round) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
      Child xprop({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST"});
      managed = xprop.wait_line("_NET_CLIENT_LIST", 2s).find(id) != std::string::npos;
      if (!managed && round % 10 == 0) {
        probe.hide();
        probe.show();
      }
    }
    ASSERT_TRUE(managed) << "the window manager manages no windows";
  }
  Child gallery({PIVRA_GALLERY});
  ASSERT_TRUE(gallery.running());
  std::string ready = gallery.wait_line("ready", 20s);
  ASSERT_FALSE(ready.empty()) << "the gallery did not come up";
  unsigned long window = 0;
  float bx, by, bw, bh;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready window=%lu record=%f,%f,%f,%f", &window, &bx, &by, &bw, &bh), 5) << ready;
  ASSERT_NE(window, 0u);
  int x = static_cast<int>(bx), y = static_cast<int>(by), w = static_cast<int>(bw), h = static_cast<int>(bh);
  QScreen* screen = QGuiApplication::primaryScreen();
  auto grab = [&] { return screen->grabWindow(window, x, y, w, h).toImage(); };
  QImage before = grab();
  ASSERT_FALSE(before.isNull());

  // Pointer to the chip's centre, relative to the window, then a press and release through XTest.
  std::string wid = std::to_string(window);
  bool clicked = false;
  for (int attempt = 0; attempt < 3 && !clicked; ++attempt) {
    // (--sync would wait for ever when the pointer is already there.)
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", wid, std::to_string(x + w / 2), std::to_string(y + h / 2)}), 0);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(run({"xdotool", "click", "1"}), 0);
    clicked = !gallery.wait_line("record clicked", 3s).empty();
  }
  EXPECT_TRUE(clicked) << "the click handler did not run";

  bool changed = false;
  for (int i = 0; i < 60 && !changed; ++i) {
    std::this_thread::sleep_for(50ms);
    QImage after = grab();
    changed = after.size() == before.size() && after != before;
  }
  EXPECT_TRUE(changed) << "the record chip was not repainted";
}

}  // namespace
