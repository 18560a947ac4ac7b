#pragma once
// A message bus of the test's own (dbus-daemon in a fresh folder), with
// nothing to start on demand: fake desktop services own their names on it
// and the code under test reaches them through its address. Stopped and
// its folder removed with this.

#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"

namespace pivra::testing {

class PrivateBus {
 public:
  PrivateBus() {
    const auto config = dir_.path() / "bus.conf";
    write_text(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=)" + dir_.path().string() +
                           R"(</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)");
    auto daemon = base::ChildProcess::spawn(
        {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()},
        {.out = base::Stdio::pipe, .err = base::Stdio::inherit});
    if (!daemon) return;
    // The address is the daemon's first line, written once it listens.
    char c = 0;
    while (::read(daemon->out().get(), &c, 1) == 1 && c != '\n') address_ += c;
    daemon_.emplace(std::move(*daemon));
  }
  ~PrivateBus() {
    if (!daemon_) return;
    ::kill(daemon_->pid(), SIGTERM);
    (void)daemon_->wait();
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // False when dbus-daemon did not start.
  bool up() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::optional<base::ChildProcess> daemon_;
  std::string address_;
};

}  // namespace pivra::testing
