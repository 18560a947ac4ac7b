// The single-instance check in a private folder: the first claim listens, a
// later one hands its URLs over; the running copy takes only URLs and only
// from its own user; a lock holder that does not answer is reported.

#include <gtest/gtest.h>

#include <fcntl.h>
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
  const std::vector<std::string> urls{"cobrune://record?mode=area", "file:///tmp/a.cobrune"};
  auto second = si::claim_or_hand_off(folder_, urls, unused_sender);
  ASSERT_TRUE(std::holds_alternative<si::HandedOff>(second));
  EXPECT_EQ(std::get<si::HandedOff>(second).pid, ::getpid());
  EXPECT_TRUE(was_logged("single-instance: handoff to pid=" + std::to_string(::getpid())));

  EXPECT_EQ(drain(receiver), urls);
  EXPECT_TRUE(was_logged("url scheme: open cobrune://record?mode=area"));
  EXPECT_TRUE(was_logged("url scheme: open file:///tmp/a.cobrune"));

  // A copy without URLs hands off all the same.
  auto third = si::claim_or_hand_off(folder_, {}, unused_sender);
  EXPECT_TRUE(std::holds_alternative<si::HandedOff>(third));
}

TEST_F(SingleInstance, TheRunningCopyTakesOnlyUrls) {
  auto [sender, receiver] = pivra::base::channel<std::string>();
  auto first = si::claim_or_hand_off(folder_, {}, sender);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<si::Server>>(first));
  // What a peer other than our own client could send.
  const std::vector<std::string> sent{"rm -rf /", "cobrune://stop", "Cobrune://x", std::string("pivra:\xff", 7)};
  auto [s2, r2] = pivra::base::channel<std::string>();
  auto second = si::claim_or_hand_off(folder_, sent, s2);
  ASSERT_TRUE(std::holds_alternative<si::HandedOff>(second));
  EXPECT_EQ(drain(receiver), (std::vector<std::string>{"cobrune://stop"}));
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
