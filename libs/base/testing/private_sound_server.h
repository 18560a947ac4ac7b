#pragma once
// A PulseAudio server of the test's own, in a folder the test gives it (its
// home and runtime folder: no clash with the shared server's), with one null
// sink, "private_sink", whose monitor is the default input. The code under
// test reaches it through its address. Killed with this.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/child_process.h"

namespace pivra::testing {

class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const std::filesystem::path& dir) : address_("unix:" + (dir / "pulse.sock").string()) {
    using namespace std::chrono_literals;
    auto child = base::ChildProcess::spawn(
        {"env", "HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + dir.string(), "pulseaudio", "-n", "--daemonize=no",
         "--use-pid-file=no", "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes",
         "--load=module-native-protocol-unix socket=" + (dir / "pulse.sock").string(),
         "--load=module-null-sink sink_name=private_sink"});
    if (!child) return;
    server_.emplace(std::move(*child));
    // Ready once it answers; then its sink's monitor is the default input.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && !pactl({"info"})) std::this_thread::sleep_for(50ms);
    ready_ = pactl({"set-default-source", "private_sink.monitor"});
  }
  ~PrivateSoundServer() {
    if (server_) ::kill(server_->pid(), SIGCONT);  // the child's owner kills and reaps it
  }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  void pause() const { ::kill(server_->pid(), SIGSTOP); }
  void resume() const { ::kill(server_->pid(), SIGCONT); }

  // Holds the sink idle as a desktop's sink that sat idle is: woken from a
  // suspend, a null sink renders its largest latency (2 s) of silence ahead
  // at once, and a stream that comes now is read only once that has played
  // out, some 1.8 s from here. False when the server did not do it.
  bool render_ahead() const {
    return pactl({"suspend-sink", "private_sink", "1"}) && pactl({"suspend-sink", "private_sink", "0"});
  }

 private:
  bool pactl(std::vector<std::string> args) const {
    using namespace std::chrono_literals;
    args.insert(args.begin(), {"pactl", "-s", address_});
    const auto done = base::run_to_end(args, {}, 20s);
    return done && done->status.success();
  }

  std::string address_;
  std::optional<base::ChildProcess> server_;
  bool ready_ = false;
};

}  // namespace pivra::testing
