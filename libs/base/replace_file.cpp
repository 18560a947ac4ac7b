#include "base/replace_file.h"

#include "base/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <fmt/format.h>
#include <fmt/std.h>

namespace pivra::base {
namespace {

std::atomic<testing::WriteFunction> g_write{nullptr};

std::atomic<testing::ReadFunction> g_read{nullptr};

ssize_t do_write(int fd, const void* data, size_t size) {
  if (auto fn = g_write.load(std::memory_order_relaxed)) return fn(fd, data, size);
  return ::write(fd, data, size);
}

ssize_t do_read(int fd, void* data, size_t size) {
  if (auto fn = g_read.load(std::memory_order_relaxed)) return fn(fd, data, size);
  return ::read(fd, data, size);
}

IoError io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return IoError{fmt::format("failed to {} {}: {}", what, path.string(), std::strerror(err)),
                 std::error_code(err, std::generic_category())};
}

// Closes on scope exit; close errors on the success path are checked explicitly.
using Fd = base::UniqueFd;

std::expected<void, IoError> write_all(int fd, std::string_view bytes,
                                       const std::filesystem::path& path) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = do_write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("write", path, errno));
    }
    if (n == 0) return std::unexpected(io_error("write", path, ENOSPC));
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

// Whether `name` is a unique temporary of `target_name`: "." + target_name +
// "." + six characters of mkstemps' alphabet + ".tmp".
bool is_unique_temp_of(std::string_view name, std::string_view target_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() != 1 + target_name.size() + 1 + 6 + kSuffix.size()) return false;
  if (name.front() != '.' || name.substr(1, target_name.size()) != target_name) return false;
  std::string_view rest = name.substr(1 + target_name.size());
  if (rest.front() != '.' || !rest.ends_with(kSuffix)) return false;
  for (char c : rest.substr(1, 6))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes the temporaries a crashed save of `target_name` left in the folder.
// Called with the folder's lock held, when no live save has one.
void sweep_stale_temps(int dir_fd, std::string_view target_name, std::string_view named_temp) {
  if (!named_temp.empty()) ::unlinkat(dir_fd, std::string(named_temp).c_str(), 0);
  int scan_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return;
  DIR* dir = ::fdopendir(scan_fd);
  if (!dir) {
    ::close(scan_fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (!is_unique_temp_of(e->d_name, target_name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dir_fd, e->d_name, 0);
  }
  ::closedir(dir);
}

// The file a save writes: `target` itself, or the file its link names.
std::filesystem::path write_path(const std::filesystem::path& target, bool follow_link) {
  std::error_code ec;
  if (!follow_link || !std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)))
    return target;
  auto real = std::filesystem::canonical(target, ec);
  // A dangling link is replaced by the file, as before links were followed.
  return ec ? target : real;
}

// The lock of the saves into one folder: an flock on kSaveLockName inside
// it, a 0600 file of this user opened without following a link, so that no
// other user can open it, let alone hold it. The holder removes the file
// before it lets go; whoever then wins the lock on the removed file sees that
// the name no longer leads to it and takes the new one instead.
class FolderLock {
 public:
  enum class State { held, unsupported };

  static std::expected<FolderLock, IoError> take(int dir_fd, const std::filesystem::path& dir,
                                                 std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(50);
    const std::filesystem::path shown = dir / kSaveLockName;
    for (;;) {
      Fd fd(::openat(dir_fd, kSaveLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
      if (fd.get() < 0) {
        if (errno == EINTR) continue;
        if (errno == ELOOP)
          return std::unexpected(IoError{fmt::format("failed to lock {}: {} is a symbolic link", dir.string(),
                                                     shown.string()),
                                         std::error_code(ELOOP, std::generic_category())});
        return std::unexpected(io_error("create the lock file", shown, errno));
      }
      struct stat mine {};
      if (::fstat(fd.get(), &mine) != 0) return std::unexpected(io_error("lock", shown, errno));
      if (!S_ISREG(mine.st_mode) || mine.st_uid != ::geteuid())
        return std::unexpected(IoError{fmt::format("failed to lock {}: {} is not this user's lock file",
                                                   dir.string(), shown.string()),
                                       std::error_code(EPERM, std::generic_category())});
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        struct stat named {};
        if (::fstatat(dir_fd, kSaveLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == mine.st_dev &&
            named.st_ino == mine.st_ino)
          return FolderLock(std::move(fd), dir_fd, State::held);
        continue;  // taken on a file its holder had removed: the name leads to a new one
      }
      if (errno == EINTR) continue;
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
        ::unlinkat(dir_fd, kSaveLockName, 0);
        return FolderLock(Fd(), dir_fd, State::unsupported);
      }
      if (errno != EWOULDBLOCK) return std::unexpected(io_error("lock", shown, errno));
      if (std::chrono::steady_clock::now() >= deadline)
        return std::unexpected(IoError{
            fmt::format("failed to lock {}: another save has held it for more than {} ms", dir.string(),
                        wait.count()),
            std::error_code(EBUSY, std::generic_category())});
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
  }

  FolderLock(FolderLock&& other) noexcept = default;
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() {
    if (fd_.get() >= 0) ::unlinkat(dir_fd_, kSaveLockName, 0);  // while it is still held
  }

  State state() const { return state_; }

 private:
  FolderLock(Fd fd, int dir_fd, State state) : fd_(std::move(fd)), dir_fd_(dir_fd), state_(state) {}
  Fd fd_;
  int dir_fd_;
  State state_;
};

// Whether an existing `target` can be read: opened and its first byte read.
std::expected<void, IoError> check_readable(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(io_error("read", target, errno));
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(io_error("read", target, EISDIR));
  Fd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(io_error("read", target, errno));
  char byte;
  while (do_read(fd.get(), &byte, 1) < 0)
    if (errno != EINTR) return std::unexpected(io_error("read", target, errno));
  return {};
}

// The bytes of a save, asked for once the folder's lock is held.
using LockedBytes = std::function<std::expected<std::string_view, IoError>(const std::filesystem::path& target)>;

std::expected<void, IoError> replace_locked(const std::filesystem::path& requested, const LockedBytes& bytes_of,
                                            const ReplaceOptions& options) {
  const std::filesystem::path target = write_path(requested, options.follow_link);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";

  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) return std::unexpected(io_error("open the folder", dir, errno));
  // Held to the end. A file system without locks saves unlocked, as before:
  // the exclusive create below still keeps two savers out of one file, and
  // only the sweep, which needs the lock to know a temporary is stale, is
  // left out.
  auto lock = FolderLock::take(dir_fd.get(), dir, options.lock_wait);
  if (!lock) return std::unexpected(std::move(lock.error()));
  const bool locked = lock->state() == FolderLock::State::held;
  if (locked) sweep_stale_temps(dir_fd.get(), target.filename().string(), options.temp_name);
  else if (!options.temp_name.empty()) ::unlinkat(dir_fd.get(), options.temp_name.c_str(), 0);
  if (options.keep_unreadable)
    if (auto readable = check_readable(target); !readable) {
      IoError e = std::move(readable.error());
      e.text += "; it is left as it is";
      return std::unexpected(std::move(e));
    }

  auto bytes = bytes_of(target);
  if (!bytes) return std::unexpected(std::move(bytes.error()));

  mode_t mode = options.new_file_mode;
  struct stat st {};
  if (options.keep_mode && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;

  std::filesystem::path temp;
  int raw_fd = -1;
  if (!options.temp_name.empty()) {
    temp = dir / options.temp_name;
    // O_EXCL and O_NOFOLLOW: a planted file or link must not redirect the write.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  } else {
    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX.tmp")).string();
    raw_fd = ::mkstemps(pattern.data(), 4);
    temp = pattern;
  }
  if (raw_fd < 0) return std::unexpected(io_error("create", temp, errno));
  Fd fd(raw_fd);

  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };

  if (::fchmod(fd.get(), mode) != 0) return fail(io_error("set the mode of", temp, errno));
  if (auto w = write_all(fd.get(), *bytes, temp); !w) return fail(w.error());
  if (::fsync(fd.get()) != 0) return fail(io_error("sync", temp, errno));
  if (::close(fd.release()) != 0) return fail(io_error("close", temp, errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(io_error("replace", target, errno));

  // The rename is durable only once the folder entry is on disk.
  ::fsync(dir_fd.get());
  return {};
}

}  // namespace

std::expected<void, IoError> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                          const ReplaceOptions& options) {
  return replace_locked(
      target, [bytes](const std::filesystem::path&) -> std::expected<std::string_view, IoError> { return bytes; },
      options);
}

std::expected<void, IoError> replace_file_with(const std::filesystem::path& target, const BytesUnderLock& make,
                                               const ReplaceOptions& options) {
  std::string made;
  return replace_locked(
      target,
      [&](const std::filesystem::path& written) -> std::expected<std::string_view, IoError> {
        auto text = make(written);
        if (!text) return std::unexpected(std::move(text.error()));
        made = std::move(*text);
        return std::string_view(made);
      },
      options);
}

std::expected<std::string, IoError> read_file(const std::filesystem::path& path,
                                              const ReadOptions& options) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (options.follow_link ? 0 : O_NOFOLLOW);
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    if (errno == ELOOP && !options.follow_link)
      return std::unexpected(IoError{fmt::format("failed to open {}: it is a symbolic link", path.string()),
                                     std::error_code(ELOOP, std::generic_category())});
    return std::unexpected(io_error("open", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_error("read", path, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(io_error("read", path, EISDIR));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(IoError{fmt::format("failed to read {}: not a regular file", path.string()),
                                   std::error_code(EINVAL, std::generic_category())});
  auto too_large = [&] {
    return std::unexpected(IoError{
        fmt::format("failed to read {}: larger than {} bytes", path.string(), options.max_bytes),
        std::error_code(EFBIG, std::generic_category())});
  };
  if (static_cast<std::uintmax_t>(st.st_size) > options.max_bytes) return too_large();
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = do_read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("read", path, errno));
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same cap.
    if (out.size() + static_cast<size_t>(n) > options.max_bytes) return too_large();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool is_missing(const IoError& e) { return e.code == std::errc::no_such_file_or_directory; }

bool is_busy(const IoError& e) { return e.code == std::errc::device_or_resource_busy; }

std::expected<void, IoError> create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return std::unexpected(io_error("create", folder, errno));
}

namespace testing {
void set_write_function(WriteFunction fn) { g_write.store(fn, std::memory_order_relaxed); }
void set_read_function(ReadFunction fn) { g_read.store(fn, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace pivra::base
