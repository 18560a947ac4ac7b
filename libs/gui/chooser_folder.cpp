#include "gui/chooser_folder.h"

#include <system_error>

namespace pivra::gui {
namespace {

namespace fs = std::filesystem;

// The first folder met from `path` up to its root; none for a relative path.
fs::path nearest_folder(const fs::path& path) {
  if (path.empty() || path.is_relative()) return {};
  fs::path p = path.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "/a/b/" is "/a/b"
  for (;; p = p.parent_path()) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
    if (p == p.parent_path()) return {};
  }
}

}  // namespace

fs::path chooser_folder(const fs::path& asked, const fs::path& home) {
  if (fs::path found = nearest_folder(asked); !found.empty()) return found;
  if (fs::path found = nearest_folder(home); !found.empty()) return found;
  return fs::path("/");
}

}  // namespace pivra::gui
