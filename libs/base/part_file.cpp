#include "base/part_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace pivra::base {

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process of "." + prefix + digits "-" digits + suffix; none
// for another name.
std::optional<pid_t> part_writer(std::string_view name, PartFileKind kind) {
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  if (!name.starts_with(kind.prefix) || !name.ends_with(kind.suffix)) return std::nullopt;
  if (name.size() < kind.prefix.size() + kind.suffix.size()) return std::nullopt;
  name.remove_prefix(kind.prefix.size());
  name.remove_suffix(kind.suffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1)))
    return std::nullopt;
  pid_t pid = 0;
  const auto digits = name.substr(0, dash);
  if (std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc()) return pid_t{0};
  return pid;
}

// No process of that number runs (on this machine): its writer was killed.
// One that runs may be another program that took the number since, so its
// files wait for kStalePart.
bool writer_gone(pid_t pid) { return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// The part files this process writes now.
struct HeldParts {
  std::mutex mutex;
  std::set<fs::path> paths;
};
HeldParts& held_parts() {
  static HeldParts held;
  return held;
}

}  // namespace

PartFile::PartFile(const fs::path& folder, PartFileKind kind) {
  static std::atomic<std::uint64_t> serial{0};
  path_ = folder / fmt::format(".{}{}-{}{}", kind.prefix, ::getpid(), ++serial, kind.suffix);
  std::lock_guard lock(held_parts().mutex);
  held_parts().paths.insert(path_);
}

PartFile::PartFile(PartFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    drop();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PartFile::~PartFile() { drop(); }

void PartFile::drop() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);  // gone already once it took its name
  std::lock_guard lock(held_parts().mutex);
  held_parts().paths.erase(path_);
  path_.clear();
}

void remove_stale_parts(const fs::path& folder, PartFileKind kind) {
  remove_stale_parts(folder, std::span<const PartFileKind>(&kind, 1));
}

void remove_stale_parts(const fs::path& folder, std::span<const PartFileKind> kinds) {
  std::error_code ec;
  // A time ahead of the clock (a file from a machine whose clock ran ahead,
  // a clock set back) is as far from a writer at work as one behind it.
  const auto now = fs::file_time_type::clock::now();
  const auto old = now - kStalePart, ahead = now + kStalePart;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& path = it->path();
    std::optional<pid_t> writer;
    for (const PartFileKind& kind : kinds)
      if ((writer = part_writer(path.filename().native(), kind))) break;
    if (!writer) continue;
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec) || it->is_symlink(file_ec)) continue;
    const auto changed = fs::last_write_time(path, file_ec);
    if (file_ec || (changed > old && changed < ahead && !writer_gone(*writer))) continue;
    {
      std::lock_guard lock(held_parts().mutex);
      if (held_parts().paths.contains(path)) continue;
    }
    fs::remove(path, file_ec);
  }
}

void remove_held_parts() noexcept {
  std::lock_guard lock(held_parts().mutex);
  for (const fs::path& path : held_parts().paths) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

}  // namespace pivra::base
