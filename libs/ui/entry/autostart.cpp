#include "ui/entry/autostart.h"

#include <fmt/format.h>

#include "base/replace_file.h"
#include "ui/entry/desktop_entry.h"

namespace pivra::desktop_entry {

namespace fs = std::filesystem;

fs::path autostart_entry(const fs::path& config) { return config / "autostart" / fmt::format("{}.desktop", kAppId); }

std::expected<void, std::string> set_autostart(const fs::path& config, const fs::path& executable, bool on) {
  const fs::path entry = autostart_entry(config);
  std::error_code ec;
  if (!on) {
    fs::remove(entry, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", entry.string(), ec.message()));
    return {};
  }
  auto text = entry_text(executable);
  if (!text) return std::unexpected(fmt::format("{} cannot be named in a desktop entry", executable.string()));
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", entry.parent_path().string(), ec.message()));
  *text += "X-GNOME-Autostart-enabled=true\n";
  if (auto written = base::replace_file(entry, *text, {.temp_name = {}, .new_file_mode = 0644, .keep_mode = false});
      !written)
    return std::unexpected(written.error().message());
  return {};
}

}  // namespace pivra::desktop_entry
