#include "base/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "base/diag.h"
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

// A folder inside the open folder `parent`, made (0700) when missing, and
// opened without following a link: what is checked is what is used.
std::expected<UniqueFd, std::string> open_folder(int parent, const char* name, const fs::path& shown) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("cannot make {}: {}", shown.string(), errno_text(errno)));
  UniqueFd fd{::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (!fd) {
    if (errno == ENOTDIR || errno == ELOOP) return std::unexpected(fmt::format("{} is not a folder", shown.string()));
    return std::unexpected(fmt::format("cannot open {}: {}", shown.string(), errno_text(errno)));
  }
  return fd;
}

// A trash of a file system's top must be this user's alone: a real folder
// (no link) they own that nobody else may enter. Anyone who can write the
// top could have made one in its place beforehand, to be handed the
// user's files.
std::expected<UniqueFd, std::string> open_own_trash(int parent, const char* name, const fs::path& shown) {
  auto fd = open_folder(parent, name, shown);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(fmt::format("cannot look at {}: {}", shown.string(), errno_text(errno)));
  if (st.st_uid != ::getuid())
    return std::unexpected(fmt::format("the trash {} belongs to another user (uid {}); it is not used", shown.string(), st.st_uid));
  if ((st.st_mode & 07777) != 0700)
    return std::unexpected(fmt::format("the trash {} is open to other users (mode {:04o}); it is not used", shown.string(),
                                       st.st_mode & 07777));
  return fd;
}

struct OpenTrash {
  fs::path path;
  UniqueFd folder;
};

// The mount point of the file system that holds `path`, a real path: the
// last folder up from it still on the same device.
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
// administrator made a sticky .Trash that is no link and that folder is
// this user's alone, else $top/.Trash-$uid, which must be.
std::expected<OpenTrash, std::string> top_trash(const fs::path& top) {
  const std::string uid = std::to_string(::getuid());
  UniqueFd top_fd{::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!top_fd) return std::unexpected(fmt::format("cannot open {}: {}", top.string(), errno_text(errno)));
  const fs::path shared = top / ".Trash";
  UniqueFd shared_fd{::openat(top_fd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st {};
  if (shared_fd && ::fstat(shared_fd.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
    auto mine = open_own_trash(shared_fd.get(), uid.c_str(), shared / uid);
    if (mine) return OpenTrash{shared / uid, std::move(*mine)};
    diag::log("trash: " + mine.error());
  } else if (shared_fd) {
    diag::log(fmt::format("trash: {} is not sticky; it is not used", shared.string()));
  }
  const fs::path own = top / (".Trash-" + uid);
  auto fd = open_own_trash(top_fd.get(), own.filename().c_str(), own);
  if (!fd) return std::unexpected(fd.error());
  return OpenTrash{own, std::move(*fd)};
}

std::expected<Trashed, std::string> move_into(const OpenTrash& trash, const fs::path& item, const std::string& info_path) {
  auto files = open_folder(trash.folder.get(), "files", trash.path / "files");
  if (!files) return std::unexpected(files.error());
  auto infos = open_folder(trash.folder.get(), "info", trash.path / "info");
  if (!infos) return std::unexpected(infos.error());
  const std::string name = item.filename().string();
  const std::string info = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", escaped_path(info_path), deletion_date());
  for (int n = 1; n < 10'000; ++n) {
    const std::string taken = n == 1 ? name : fmt::format("{}.{}", name, n);
    const std::string info_name = taken + ".trashinfo";
    const fs::path info_file = trash.path / "info" / info_name;
    // The info file claims the name first: made with O_EXCL, no other
    // program trashing at once can take it.
    UniqueFd fd{::openat(infos->get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (!fd) {
      if (errno == EEXIST) continue;
      return std::unexpected(fmt::format("cannot write {}: {}", info_file.string(), errno_text(errno)));
    }
    const bool written = ::write(fd.get(), info.data(), info.size()) == static_cast<ssize_t>(info.size());
    const int closed = ::close(fd.release());
    const fs::path target = trash.path / "files" / taken;
    if (!written || closed != 0) {
      ::unlinkat(infos->get(), info_name.c_str(), 0);
      return std::unexpected(fmt::format("cannot write {}", info_file.string()));
    }
    auto moved = rename_no_replace_into(item, files->get(), taken, target);
    if (moved) return Trashed{trash.path, target};
    ::unlinkat(infos->get(), info_name.c_str(), 0);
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
  // Where the item really lies: a linked folder on the way (~/Videos on
  // another disk) puts it on another file system, into that one's trash.
  // The item itself, a link, is trashed as the link.
  const fs::path folder = fs::canonical(item.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("cannot trash {}: {}", item.string(), ec.message()));
  item = folder / item.filename();
  const auto device = device_of(item);
  if (!device) return std::unexpected(fmt::format("cannot trash {}: {}", item.string(), errno_text(errno)));
  if (const auto home = home_trash()) {
    fs::create_directories(*home, ec);
    struct stat st {};
    if (!ec && ::stat(home->c_str(), &st) == 0 && st.st_dev == *device) {
      ::chmod(home->c_str(), 0700);
      UniqueFd fd{::open(home->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
      if (!fd) return std::unexpected(fmt::format("cannot open {}: {}", home->string(), errno_text(errno)));
      return move_into(OpenTrash{*home, std::move(fd)}, item, item.string());
    }
  }
  // Another file system: its own trash, the path relative to its top.
  const fs::path top = top_folder(item, *device);
  auto trash = top_trash(top);
  if (!trash) return std::unexpected(trash.error());
  return move_into(*trash, item, item.lexically_relative(top).string());
}

}  // namespace pivra::base
