// The single-instance check in a private folder: the first claim listens, a
// later one hands its URLs over (or, without URLs, asks to come forward),
// also while idle peers hold connections open; the running copy takes only
// URLs and only from its own user; a lock holder that does not answer is
// reported, and one that cannot listen still keeps a second copy out.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/testing/logged.h"
#include "base/testing/temp_dir.h"
#include "base/unique_fd.h"
#include "ui/entry/single_instance.h"

namespace {

namespace fs = std::filesystem;
namespace si = pivra::single_instance;
using namespace std::chrono_literals;
using pivra::testing::was_logged;

class SingleInstance : public ::testing::Test {
 protected:
  std::vector<std::string> drain(pivra::base::Receiver<std::string>& r) {
    std::vector<std::string> out;
    while (auto url = r.recv_for(200ms)) out.push_back(*url);
    return out;
  }

  pivra::testing::TempDir temp_;
  const fs::path folder_ = temp_.path();
};

TEST_F(SingleInstance, ALaterCopyHandsItsUrlsToTheRunningOne) {
  auto [sender, receiver] = pivra::base::channel<std::string>();
  auto first = si::claim_or_hand_off(folder_, {}, sender);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(first));

  auto [unused_sender, unused] = pivra::base::channel<std::string>();
  const std::vector<std::string> urls{"cobrune://record?mode=area", "file:///tmp/a.cobrune", "/tmp/My Take.cobrune"};
  auto second = si::claim_or_hand_off(folder_, urls, unused_sender);
  ASSERT_TRUE(std::holds_alternative<si::HandedOff>(second));
  EXPECT_EQ(std::get<si::HandedOff>(second).pid, ::getpid());
  EXPECT_TRUE(was_logged("single-instance: handoff to pid=" + std::to_string(::getpid())));

  EXPECT_EQ(drain(receiver), urls);
  EXPECT_TRUE(was_logged("url scheme: open cobrune://record?mode=area"));
  EXPECT_TRUE(was_logged("url scheme: open file:///tmp/a.cobrune"));
  EXPECT_TRUE(was_logged("url scheme: open /tmp/My Take.cobrune")) << "a path named on the later copy's command line";

  // A copy without URLs hands off all the same, and asks the running one to
  // come forward.
  auto third = si::claim_or_hand_off(folder_, {}, unused_sender);
  EXPECT_TRUE(std::holds_alternative<si::HandedOff>(third));
  EXPECT_EQ(drain(receiver), std::vector<std::string>{""});
}

// Connections that send nothing, as a stuck or hostile process of this user
// could hold open.
std::vector<pivra::base::UniqueFd> idle_peers(const fs::path& socket, int count) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  std::vector<pivra::base::UniqueFd> out;
  for (int i = 0; i < count; ++i) {
    pivra::base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    out.push_back(std::move(fd));
  }
  return out;
}

TEST_F(SingleInstance, IdlePeersDoNotHoldUpAHandOff) {
  auto [sender, receiver] = pivra::base::channel<std::string>();
  auto first = si::claim_or_hand_off(folder_, {}, sender);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(first));
  for (int idle : {2, 40}) {  // a few, and more than the running copy serves at once
    SCOPED_TRACE(idle);
    const auto peers = idle_peers(folder_ / "instance.sock", idle);
    const std::vector<std::string> urls{"cobrune://record?mode=area"};
    auto [s2, r2] = pivra::base::channel<std::string>();
    auto second = si::claim_or_hand_off(folder_, urls, s2);
    ASSERT_TRUE(std::holds_alternative<si::HandedOff>(second)) << std::get<si::NoAnswer>(second).reason;
    EXPECT_EQ(drain(receiver), urls);
  }
}

// A copy of an older version sends nothing when it has no URLs, and waits
// two seconds for the answer.
TEST_F(SingleInstance, AnOlderCopysEmptyHandOffIsAnsweredAtOnce) {
  auto [sender, receiver] = pivra::base::channel<std::string>();
  auto first = si::claim_or_hand_off(folder_, {}, sender);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(first));
  auto peer = idle_peers(folder_ / "instance.sock", 1);
  ASSERT_EQ(::shutdown(peer[0].get(), SHUT_WR), 0);
  pollfd p{peer[0].get(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  char answer = 0;
  EXPECT_EQ(::recv(peer[0].get(), &answer, 1, 0), 1);
  EXPECT_EQ(answer, 'k');
  EXPECT_TRUE(drain(receiver).empty());
}

TEST_F(SingleInstance, SomethingAtTheSocketsPathNeverLetsTwoCopiesRun) {
  // An empty folder is cleared away; one with something in it is left, and
  // the running copy keeps the lock without a socket.
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty folder" : "folder with a file");
    fs::create_directory(folder_ / "instance.sock");
    if (!empty) fs::create_directory(folder_ / "instance.sock" / "inside");
    auto [sender, receiver] = pivra::base::channel<std::string>();
    auto first = si::claim_or_hand_off(folder_, {}, sender);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(first));
    auto [s2, r2] = pivra::base::channel<std::string>();
    const std::vector<std::string> urls{"cobrune://record"};
    auto second = si::claim_or_hand_off(folder_, urls, s2);
    if (empty) {
      EXPECT_TRUE(std::holds_alternative<si::HandedOff>(second));
      EXPECT_EQ(drain(receiver), urls);
    } else {
      EXPECT_TRUE(std::holds_alternative<si::NoAnswer>(second));
      EXPECT_TRUE(was_logged("single-instance: cannot listen on " + (folder_ / "instance.sock").string() +
                             ": Address already in use; later copies cannot hand over"));
    }
    first = si::Unavailable{};  // the first copy ends
    EXPECT_EQ(fs::exists(folder_ / "instance.sock" / "inside"), !empty) << "a folder is not the copy's to remove";
    fs::remove_all(folder_ / "instance.sock");
  }
}

TEST_F(SingleInstance, TheRunningCopyTakesOnlyUrlsAndAbsolutePaths) {
  auto [sender, receiver] = pivra::base::channel<std::string>();
  auto first = si::claim_or_hand_off(folder_, {}, sender);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(first));
  // What a peer other than our own client could send.
  const std::vector<std::string> sent{"rm -rf /", "cobrune://stop", "Cobrune://x", std::string("pivra:\xff", 7),
                                      "Take.cobrune", std::string("/a\xff", 3), "/tmp/Take.cobrune"};
  auto [s2, r2] = pivra::base::channel<std::string>();
  auto second = si::claim_or_hand_off(folder_, sent, s2);
  ASSERT_TRUE(std::holds_alternative<si::HandedOff>(second));
  EXPECT_EQ(drain(receiver), (std::vector<std::string>{"cobrune://stop", "/tmp/Take.cobrune"}));
}

TEST_F(SingleInstance, ASocketLeftByACopyThatDiedDoesNotStopTheNextStart) {
  {
    auto [sender, receiver] = pivra::base::channel<std::string>();
    auto first = si::claim_or_hand_off(folder_, {}, sender);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(first));
  }
  // A stale socket file without a listener and without a lock holder.
  pivra::base::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder_ / "instance.sock").string();
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  stale.reset();

  auto [sender, receiver] = pivra::base::channel<std::string>();
  auto again = si::claim_or_hand_off(folder_, {}, sender);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(again));
  auto [s2, r2] = pivra::base::channel<std::string>();
  const std::vector<std::string> urls{"cobrune://record"};
  EXPECT_TRUE(std::holds_alternative<si::HandedOff>(si::claim_or_hand_off(folder_, urls, s2)));
  EXPECT_EQ(drain(receiver), urls);
}

TEST_F(SingleInstance, ALockHolderThatDoesNotAnswerIsReported) {
  pivra::base::UniqueFd lock(::open((folder_ / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  auto [sender, receiver] = pivra::base::channel<std::string>();
  const auto started = std::chrono::steady_clock::now();
  auto claim = si::claim_or_hand_off(folder_, {}, sender);
  EXPECT_TRUE(std::holds_alternative<si::NoAnswer>(claim));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(SingleInstance, PeersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto [sender, receiver] = pivra::base::channel<std::string>();
  auto first = si::claim_or_hand_off(folder_, {}, sender);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(first));
  // Open the way for the other user, so that only the server's check stands.
  ::chmod(folder_.c_str(), 0711);
  ::chmod((folder_ / "instance.sock").c_str(), 0777);
  // Everything the child needs is ready before the fork: it only makes calls.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder_ / "instance.sock").c_str());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    const char url[] = "cobrune://record";
    (void)::send(fd, url, sizeof url, MSG_NOSIGNAL);  // the server may have closed already
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    ::_exit(::read(fd, &answer, 1) == 1 ? 5 : 0);  // no answer for a stranger
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(drain(receiver).empty());
  EXPECT_TRUE(was_logged("single-instance: refused a peer of uid=65534"));
}

TEST(SingleInstanceFolder, OnlyAPrivateFolderOfThisUserServes) {
  pivra::testing::TempDir temp;
  const fs::path runtime = temp.path();
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_value = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  auto made = si::runtime_folder();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, runtime / "cobrune");
  struct stat st{};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(made->c_str(), 0755);  // others could reach the socket
  EXPECT_FALSE(si::runtime_folder());
  fs::remove(*made);
  fs::create_directory_symlink(runtime, *made);  // not a real folder
  EXPECT_FALSE(si::runtime_folder());

  if (saved) ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
