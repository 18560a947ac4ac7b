#pragma once
// Mounts that only the calling thread and the processes it starts see: the
// thread moves into a mount namespace of its own (root only), where a test
// can lay out file systems (two tmpfs folders, so that a move between them
// crosses file systems) or hide a file (a library the program loads at run
// time) without touching the machine. Everything mounted is unmounted when
// the object goes; the namespace goes with the thread.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/child_process.h"

namespace pivra::testing {

class PrivateMounts {
 public:
  // The reason when it cannot be done here (not root, or no right to make
  // a namespace, as in some containers): the test says it and skips.
  static std::expected<PrivateMounts, std::string> enter() {
    if (::geteuid() != 0) return std::unexpected(std::string("mounts need root"));
    // A thread of a process with others may take a mount namespace of its
    // own (it gets its own file-system context with it).
    if (::unshare(CLONE_NEWNS) != 0) return std::unexpected(fmt::format("unshare: {}", std::strerror(errno)));
    // Nothing mounted here reaches the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::unexpected(fmt::format("private mounts: {}", std::strerror(errno)));
    return PrivateMounts();
  }

  PrivateMounts(PrivateMounts&& o) noexcept : mounted_(std::move(o.mounted_)) { o.mounted_.clear(); }
  PrivateMounts& operator=(PrivateMounts&&) = delete;
  ~PrivateMounts() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

  // A tmpfs of `bytes` at the folder `at` (created).
  std::expected<void, std::string> tmpfs(const std::filesystem::path& at, std::size_t bytes) {
    std::error_code ec;
    std::filesystem::create_directories(at, ec);
    const std::string options = fmt::format("size={},mode=0755", bytes);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::unexpected(fmt::format("mount tmpfs {}: {}", at.string(), std::strerror(errno)));
    mounted_.push_back(at);
    return {};
  }

  // `folder` (which exists) read-only from here on, as on a read-only disk.
  std::expected<void, std::string> read_only(const std::filesystem::path& folder) {
    if (auto bound = bind(folder, folder); !bound) return bound;
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return std::unexpected(fmt::format("read-only {}: {}", folder.string(), std::strerror(errno)));
    return {};
  }

  // `file` reads as the empty /dev/null.
  std::expected<void, std::string> hide(const std::filesystem::path& file) { return bind("/dev/null", file); }

  // `over` (a file or folder that exists) shows what `source` holds.
  std::expected<void, std::string> bind(const std::filesystem::path& source, const std::filesystem::path& over) {
    if (::mount(source.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::unexpected(fmt::format("bind {} over {}: {}", source.string(), over.string(), std::strerror(errno)));
    mounted_.push_back(over);
    return {};
  }

 private:
  PrivateMounts() = default;
  std::vector<std::filesystem::path> mounted_;
};

// The file the dynamic loader opens for `soname`, from its cache.
inline std::optional<std::filesystem::path> loader_path(std::string_view soname) {
  base::SpawnOptions piped;
  piped.out = base::Stdio::pipe;
  auto listed = base::run_to_end({"/sbin/ldconfig", "-p"}, piped);
  if (!listed || !listed->status.success()) return std::nullopt;
  // "\tlibzip.so.4 (libc6,x86-64) => /lib/x86_64-linux-gnu/libzip.so.4"
  const std::string wanted = fmt::format("\t{} (", soname);
  const std::size_t at = listed->out.find(wanted);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t arrow = listed->out.find("=> ", at);
  const std::size_t end = listed->out.find('\n', at);
  if (arrow == std::string::npos || arrow > end) return std::nullopt;
  return std::filesystem::path(listed->out.substr(arrow + 3, end - arrow - 3));
}

}  // namespace pivra::testing
