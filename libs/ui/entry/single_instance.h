#pragma once
// One running copy per user session. The first copy takes a lock file and
// listens on a Unix socket, both in the user's runtime folder; a later copy
// finds the lock taken, connects, checks that the listening process belongs
// to the same user (SO_PEERCRED), hands over its URL and path arguments and ends. The
// running copy accepts only peers of its own user, serves them side by side
// (each gets 2 s to send, 32 at most at once), logs each URL as "url scheme:
// open <url>" and sends it into the URL queue; a later copy with no URLs
// sends an empty text instead, which asks the running copy to come forward.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <variant>

#include "base/channel.h"
#include "base/unique_fd.h"

namespace pivra::single_instance {

// $XDG_RUNTIME_DIR/cobrune (an absolute one), else /tmp/cobrune-<uid>:
// created with mode 0700 when missing, and refused unless it is a real folder
// of this user that no one else may enter.
std::expected<std::filesystem::path, std::string> runtime_folder();

// The running copy's side: the lock, the listening socket and the thread
// "pivra-instance" that serves later copies. Without a listener (the
// socket's path could not be bound) it only holds the lock, so that no second
// copy runs beside this one. Dropping it stops the thread, removes the socket
// and releases the lock.
class Server {
 public:
  Server(base::UniqueFd lock, base::UniqueFd listener, std::filesystem::path socket_path,
         base::Sender<std::string> urls);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

 private:
  void serve();
  base::UniqueFd lock_;
  base::UniqueFd listener_;
  base::UniqueFd stop_;  // an eventfd that ends the thread
  std::filesystem::path socket_path_;
  base::Sender<std::string> urls_;
  std::thread thread_;
};

// Another copy runs and took the URLs.
struct HandedOff {
  pid_t pid = 0;
};
// This copy could not tell: it runs on without a single-instance check.
struct Unavailable {
  std::string reason;
};
// Another copy holds the lock but did not take the URLs in time.
struct NoAnswer {
  std::string reason;
};
using Claim = std::variant<std::unique_ptr<Server>, HandedOff, Unavailable, NoAnswer>;

// Becomes the running copy (URLs of later copies go to `urls`) or hands
// `urls_to_forward` to the one that runs. Logs "single-instance: handoff to
// pid=<pid>" after a hand-off.
Claim claim_or_hand_off(const std::filesystem::path& folder, std::span<const std::string> urls_to_forward,
                        base::Sender<std::string> urls);

}  // namespace pivra::single_instance
