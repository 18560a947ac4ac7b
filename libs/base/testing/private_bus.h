#pragma once
// A message bus of the test's own (dbus-daemon in a fresh folder), with
// nothing to start on demand: fake desktop services own their names on it
// and the code under test reaches them through its address. Stopped and
// its folder removed with this.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"

namespace pivra::testing {

class PrivateBus {
 public:
  // Like a session bus, open to this user alone: anyone on it may own any name.
  PrivateBus()
      : PrivateBus(
            "session",
            R"(<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>)") {
  }

  // Like the system bus: every user may connect, and only the system
  // services named may own their names and take calls, under the policy the
  // machine's own bus gives them (their files in /usr/share/dbus-1/system.d).
  static PrivateBus system_like(const std::vector<std::string_view>& services) {
    std::string policy = R"(<policy context="default"><allow user="*"/><deny own="*"/><deny send_type="method_call"/>
<allow send_type="signal"/><allow send_requested_reply="true" send_type="method_return"/>
<allow send_requested_reply="true" send_type="error"/><allow receive_type="method_call"/>
<allow receive_type="method_return"/><allow receive_type="error"/><allow receive_type="signal"/>
<allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
<allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/></policy>)";
    for (std::string_view service : services)
      policy += "<include>/usr/share/dbus-1/system.d/" + std::string(service) + ".conf</include>";
    return PrivateBus("system", policy);  // made in place: the bus is never moved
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
  PrivateBus(std::string_view type, std::string_view policy) {
    // Who may connect is the policy's to say: the folder lets every user reach the socket.
    ::chmod(dir_.path().c_str(), 0755);
    const auto config = dir_.path() / "bus.conf";
    write_text(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>)" + std::string(type) + "</type><listen>unix:dir=" + dir_.path().string() +
                           "</listen><auth>EXTERNAL</auth>\n" + std::string(policy) + "\n</busconfig>");
    auto daemon = base::ChildProcess::spawn(
        {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()},
        {.out = base::Stdio::pipe, .err = base::Stdio::inherit});
    if (!daemon) return;
    // The address is the daemon's first line, written once it listens.
    char c = 0;
    while (::read(daemon->out().get(), &c, 1) == 1 && c != '\n') address_ += c;
    daemon_.emplace(std::move(*daemon));
  }

  TempDir dir_;
  std::optional<base::ChildProcess> daemon_;
  std::string address_;
};

}  // namespace pivra::testing
