// The small pickers of the inspectors: the installed font families, asked
// of the system once per run and shared by every editor window under a
// lock.

#include "ui/editor/pickers.h"

#include <mutex>
#include <optional>

#include "gui/fonts.h"

namespace pivra::editor {

std::vector<std::string> system_font_names() {
  static std::mutex lock;
  static std::optional<std::vector<std::string>> cached;
  std::lock_guard hold(lock);
  if (!cached) cached = gui::system_font_families();
  return *cached;
}

}  // namespace pivra::editor
