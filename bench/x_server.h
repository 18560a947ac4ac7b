#pragma once
// The X server of DISPLAY and the CPU seconds a process has used, for the
// benchmarks that count the server's share of the work beside their own.

#include <dirent.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pivra::bench {

namespace detail {

// The inode of the listening socket at `path`, from /proc/net/unix.
inline std::optional<std::string> unix_socket_inode(const std::string& path) {
  std::ifstream in("/proc/net/unix");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string v; fields >> v;) f.push_back(v);
    if (f.size() >= 8 && f[7] == path) return f[6];
  }
  return std::nullopt;
}

inline bool holds_socket(pid_t pid, const std::string& inode) {
  const std::string target = "socket:[" + inode + "]";
  std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(fmt::format("/proc/{}/fd", pid).c_str()), closedir);
  if (!fds) return false;
  char link[256];
  while (auto* e = readdir(fds.get())) {
    const ssize_t n = readlink(fmt::format("/proc/{}/fd/{}", pid, e->d_name).c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, std::size_t(n)) == target) return true;
  }
  return false;
}

}  // namespace detail

// The pid of the X server of DISPLAY: the Xvfb/Xorg process given its display
// name (":N") on its command line, or (started with -displayfd) the one that
// listens on the display's socket.
inline std::optional<pid_t> x_server_pid() {
  const char* env = std::getenv("DISPLAY");
  if (!env) return std::nullopt;
  std::string display(env);
  if (display.find(':') == std::string::npos) return std::nullopt;
  display = display.substr(display.find(':'));
  display = display.substr(0, display.find('.'));
  const auto inode = detail::unix_socket_inode("/tmp/.X11-unix/X" + display.substr(1));
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
  if (!dir) return std::nullopt;
  while (auto* e = readdir(dir.get())) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in(fmt::format("/proc/{}/cmdline", pid));
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    if (args.empty()) continue;
    const auto name = args[0].substr(args[0].rfind('/') + 1);
    if (name != "Xvfb" && name != "Xorg" && name != "X") continue;
    for (const auto& arg : args)
      if (arg == display) return pid;
    if (inode && detail::holds_socket(pid, *inode)) return pid;
  }
  return std::nullopt;
}

// User + system CPU seconds of a process from /proc/PID/stat; 0 when unknown.
inline double process_cpu_seconds(std::optional<pid_t> pid) {
  if (!pid) return 0;
  std::ifstream in(fmt::format("/proc/{}/stat", *pid));
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The CPU seconds of every thread of `pid` from the scheduler's nanosecond
// counts (/proc/PID/task/*/schedstat): for runs of a few tens of ms, where
// process_cpu_seconds' 10-ms ticks are too coarse. 0 without schedstat.
inline double process_run_seconds(std::optional<pid_t> pid) {
  if (!pid) return 0;
  const std::string tasks = fmt::format("/proc/{}/task", *pid);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(tasks.c_str()), closedir);
  if (!dir) return 0;
  unsigned long long ns = 0;
  while (auto* e = readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    unsigned long long on_cpu = 0;
    if (in >> on_cpu) ns += on_cpu;
  }
  return double(ns) / 1e9;
}

}  // namespace pivra::bench
