#pragma once
// For tests: a real file system of a given size that fills up (writes beyond
// it fail with ENOSPC, as on a full disk). It is a tmpfs mounted in a mount
// namespace of its own, held by a child (`unshare` maps the user to root in
// a user namespace, so no privilege is needed and nothing is mounted where
// other processes look); this process reaches it through the child's root.
// The child resizes it on request, so that a writer that checks the free
// room before it starts can be let start and then meet a full disk.
//
// Some writers resolve the path they are given first (SQLite follows every
// link, /proc/<pid>/root included, and then opens the file beside this
// process's root, not on the small disk). A test of those runs in a copy of
// its binary started by `rerun_in_own_mount_namespace`: there the disk is
// mounted where it is made, on the path every writer and every program the
// test starts sees.

#include <poll.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"

namespace pivra::testing {

// Set in the copy of a test binary that `rerun_in_own_mount_namespace` starts.
inline constexpr const char* kOwnMountNamespaceVariable = "PIVRA_TEST_OWN_MOUNT_NAMESPACE";

inline bool in_own_mount_namespace() { return std::getenv(kOwnMountNamespaceVariable) != nullptr; }

// Runs the tests `filter` names (a --gtest_filter) in a fresh copy of this
// binary that is root of a user and mount namespace of its own (mounts there
// are private: nothing shows outside), its output this one's. The copy's exit
// status, or why it could not start.
inline std::expected<base::ExitStatus, std::string> rerun_in_own_mount_namespace(const std::string& filter) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("this binary's path: {}", ec.message()));
  auto child = base::ChildProcess::spawn(
      {"unshare", "--user", "--map-root-user", "--mount", "--propagation", "private", "env",
       fmt::format("{}=1", kOwnMountNamespaceVariable), self.string(), fmt::format("--gtest_filter={}", filter)},
      {.in = base::Stdio::null, .out = base::Stdio::inherit, .err = base::Stdio::inherit});
  if (!child) return std::unexpected(fmt::format("unshare: {}", child.error().message()));
  auto status = child->wait();
  if (!status) return std::unexpected(fmt::format("waiting for the copy: {}", status.error().message()));
  return *status;
}

// For a test whose writer resolves the path it is given: true in the copy,
// where the test goes on with its small disk on the path every writer sees;
// in the first run, runs this test in the copy, checks that it passed and
// gives false (the test is done).
inline bool in_copy_with_own_mounts() {
  if (in_own_mount_namespace()) return true;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  auto copy = rerun_in_own_mount_namespace(fmt::format("{}.{}", test->test_suite_name(), test->name()));
  if (!copy) {
    ADD_FAILURE() << copy.error();
  } else {
    EXPECT_TRUE(copy->success()) << "the copy in its own mount namespace failed (its output is above): "
                                 << copy->text();
  }
  return false;
}

class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes) {
    const std::string at = dir_.path().string();
    if (in_own_mount_namespace()) {
      if (::mount("cobrune-test", at.c_str(), "tmpfs", 0, fmt::format("size={}", bytes).c_str()) == 0) {
        mounted_here_ = true;
        folder_ = dir_.path();
      }
      return;
    }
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
    if (mounted_here_) ::umount2(dir_.path().c_str(), MNT_DETACH);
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
    if (mounted_here_) {
      return ::mount("cobrune-test", folder_->c_str(), "tmpfs", MS_REMOUNT,
                     fmt::format("size={}", used + bytes).c_str()) == 0;
    }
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
  bool mounted_here_ = false;
};

}  // namespace pivra::testing
