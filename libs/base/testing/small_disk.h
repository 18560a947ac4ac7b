#pragma once
// For tests: a real file system of a given size that fills up (writes beyond
// it fail with ENOSPC, as on a full disk). It is a tmpfs mounted in a mount
// namespace of its own, held by a child (`unshare` maps the user to root in
// a user namespace, so no privilege is needed and nothing is mounted where
// other processes look); this process reaches it through the child's root.
// The child resizes it on request, so that a writer that checks the free
// room before it starts can be let start and then meet a full disk.

#include <poll.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"

namespace pivra::testing {

class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes) {
    const std::string at = dir_.path().string();
    auto child = base::ChildProcess::spawn(
        {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
         fmt::format("mount -t tmpfs -o size={} cobrune-test '{}' && echo ready && while read size; do "
                     "if mount -o remount,size=$size '{}'; then echo ready; else echo failed; fi; done",
                     bytes, at, at)},
        {.in = base::Stdio::pipe, .out = base::Stdio::pipe, .err = base::Stdio::null});
    if (!child) return;
    child_.emplace(std::move(*child));
    if (answer() == "ready") folder_ = std::filesystem::path(fmt::format("/proc/{}/root", child_->pid())) / dir_.path().relative_path();
  }
  ~SmallDisk() {
    if (!child_) return;
    child_->in().reset();  // ends the child's loop
    child_->kill();
    (void)child_->wait();
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // The small file system's root as this process reaches it; none when it
  // could not be mounted (no user namespaces here).
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

  // Shrinks the file system to what it holds now and `bytes` more.
  bool leave_room(std::uint64_t bytes) {
    struct statvfs vfs {};
    if (!folder_ || ::statvfs(folder_->c_str(), &vfs) != 0) return false;
    const std::uint64_t used = static_cast<std::uint64_t>(vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize;
    const std::string line = fmt::format("{}\n", used + bytes);
    if (::write(child_->in().get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    return answer() == "ready";
  }

 private:
  // The child's next line, waited for 20 s at most.
  std::string answer() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{child_->out().get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(child_->out().get(), &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  TempDir dir_;
  std::optional<base::ChildProcess> child_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace pivra::testing
