#include "update/install_place.h"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "update/version.h"

namespace pivra::installer {

namespace fs = std::filesystem;

std::string current_target(const fs::path& release_folder) {
  return fmt::format("{}/{}", kReleasesFolder, release_folder.filename().string());
}

fs::path InstallPlace::launcher() const { return root / version::kReleaseExecutable; }

std::optional<fs::path> release_in_use(const fs::path& root) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(root / kCurrentLink, ec);
  if (ec) return std::nullopt;
  const fs::path steps = target.lexically_normal();
  // releases/<name>, one name: nothing that leads elsewhere.
  auto it = steps.begin();
  if (steps.is_absolute() || it == steps.end() || *it != kReleasesFolder) return std::nullopt;
  if (++it == steps.end() || *it == ".." || it->empty()) return std::nullopt;
  const fs::path name = *it;
  if (++it != steps.end()) return std::nullopt;
  return root / kReleasesFolder / name;
}

std::optional<InstallPlace> install_place(const fs::path& executable) {
  if (executable.empty()) return std::nullopt;
  std::error_code ec;
  // A launcher's path leads through the links to the release that runs.
  fs::path real = fs::weakly_canonical(executable, ec);
  if (ec) real = executable;
  for (fs::path at = real.parent_path(); !at.empty(); at = at.parent_path()) {
    if (fs::is_regular_file(at / version::kReleaseFile, ec)) {
      const fs::path root = at.parent_path().parent_path();
      struct stat st{};
      if (at.parent_path().filename() == kReleasesFolder &&
          ::lstat((root / kCurrentLink).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return InstallPlace{root, root / kCurrentLink, true};
      return InstallPlace{at, at, false};
    }
    if (at == at.root_path()) break;
  }
  return std::nullopt;
}

}  // namespace pivra::installer
