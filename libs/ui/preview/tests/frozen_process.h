#pragma once
// A process frozen as a stalled disk or a stopped cgroup leaves it: asleep
// in the kernel (state D), not stopped by a signal. Through the cgroup
// freezer, where this process may use one; thawed, and its cgroup gone,
// with the object.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace pivra::preview::testing {

class FrozenProcess {
 public:
  // Frozen `pid`; none where the freezer cannot be used (then it runs on).
  static std::optional<FrozenProcess> freeze(pid_t pid) {
    static int made = 0;
    FrozenProcess frozen(kRoot / fmt::format("pivra-test-{}-{}", ::getpid(), ++made));
    std::error_code ec;
    if (!std::filesystem::create_directory(frozen.group_, ec)) return std::nullopt;
    if (!write(frozen.group_ / "cgroup.procs", std::to_string(pid)) || !write(frozen.group_ / "freezer.state", "FROZEN"))
      return std::nullopt;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         read(frozen.group_ / "freezer.state") != "FROZEN";) {
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return frozen;
  }
  FrozenProcess(FrozenProcess&& o) noexcept : group_(std::exchange(o.group_, {})) {}
  FrozenProcess& operator=(FrozenProcess&& o) noexcept {
    std::swap(group_, o.group_);  // what this held goes with o
    return *this;
  }
  ~FrozenProcess() {
    if (group_.empty()) return;
    write(group_ / "freezer.state", "THAWED");
    // What is left in it goes back to the root group, so that the group can go.
    std::ifstream procs(group_ / "cgroup.procs");
    for (std::string pid; std::getline(procs, pid);) write(kRoot / "cgroup.procs", pid);
    std::error_code ec;
    std::filesystem::remove(group_, ec);
  }

 private:
  inline static const std::filesystem::path kRoot = "/sys/fs/cgroup/freezer";
  explicit FrozenProcess(std::filesystem::path group) : group_(std::move(group)) {}
  static bool write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return bool(out);
  }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
  }
  std::filesystem::path group_;
};

}  // namespace pivra::preview::testing
