#include "base/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "base/rename_no_replace.h"
#include "base/unique_fd.h"
#include "base/user_folders.h"

namespace pivra::base {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::strerror(e); }

std::optional<dev_t> device_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// The item's path as the info file's Path key holds it: escaped as a URI's
// path is, "/" kept.
std::string escaped_path(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Made when missing, only for this user.
std::optional<std::string> make_private(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fmt::format("cannot make {}: {}", folder.string(), errno_text(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fmt::format("{} is not a folder", folder.string());
  return std::nullopt;
}

// The mount point of the file system that holds `path`: the last folder up
// from it still on the same device.
fs::path top_folder(const fs::path& path, dev_t device) {
  fs::path top = path.parent_path();
  while (top.has_relative_path()) {
    const fs::path up = top.parent_path();
    if (device_of(up) != device) break;
    top = up;
  }
  return top;
}

// The trash of the file system at `top`: $top/.Trash/$uid where an
// administrator made a sticky .Trash that is no link, else $top/.Trash-$uid.
std::expected<fs::path, std::string> top_trash(const fs::path& top) {
  const std::string uid = std::to_string(::getuid());
  struct stat st {};
  const fs::path shared = top / ".Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const fs::path mine = shared / uid;
    if (!make_private(mine)) return mine;
  }
  const fs::path own = top / (".Trash-" + uid);
  if (auto failed = make_private(own)) return std::unexpected(*failed);
  return own;
}

std::expected<Trashed, std::string> move_into(const fs::path& trash, const fs::path& item, const std::string& info_path) {
  for (const char* sub : {"files", "info"})
    if (auto failed = make_private(trash / sub)) return std::unexpected(*failed);
  const std::string name = item.filename().string();
  const std::string info = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", escaped_path(info_path), deletion_date());
  for (int n = 1; n < 10'000; ++n) {
    const std::string taken = n == 1 ? name : fmt::format("{}.{}", name, n);
    const fs::path info_file = trash / "info" / (taken + ".trashinfo");
    // The info file claims the name first: made with O_EXCL, no other
    // program trashing at once can take it.
    UniqueFd fd{::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (!fd) {
      if (errno == EEXIST) continue;
      return std::unexpected(fmt::format("cannot write {}: {}", info_file.string(), errno_text(errno)));
    }
    const bool written = ::write(fd.get(), info.data(), info.size()) == static_cast<ssize_t>(info.size());
    const int closed = ::close(fd.release());
    const fs::path target = trash / "files" / taken;
    if (!written || closed != 0) {
      ::unlink(info_file.c_str());
      return std::unexpected(fmt::format("cannot write {}", info_file.string()));
    }
    auto moved = rename_no_replace(item, target);
    if (moved) return Trashed{trash, target};
    ::unlink(info_file.c_str());
    if (moved.error().kind == RenameError::Kind::Exists) continue;  // a file without its info file
    return std::unexpected(moved.error().text);
  }
  return std::unexpected(fmt::format("the trash holds too many items named {}", name));
}

}  // namespace

std::optional<fs::path> home_trash() {
  auto data = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!data) return std::nullopt;
  return *data / "Trash";
}

std::expected<Trashed, std::string> move_to_trash(const fs::path& path) {
  std::error_code ec;
  fs::path item = fs::absolute(path, ec).lexically_normal();
  if (ec) return std::unexpected(ec.message());
  if (!item.has_filename()) item = item.parent_path();
  const auto device = device_of(item);
  if (!device) return std::unexpected(fmt::format("cannot trash {}: {}", item.string(), errno_text(errno)));
  if (const auto home = home_trash()) {
    fs::create_directories(*home, ec);
    if (!ec && device_of(*home) == device) {
      ::chmod(home->c_str(), 0700);
      return move_into(*home, item, item.string());
    }
  }
  // Another file system: its own trash, the path relative to its top.
  const fs::path top = top_folder(item, *device);
  auto trash = top_trash(top);
  if (!trash) return std::unexpected(trash.error());
  return move_into(*trash, item, item.lexically_relative(top).string());
}

}  // namespace pivra::base
