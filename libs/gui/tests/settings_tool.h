#pragma once
// A stand-in for the desktop's settings tool on PATH that answers like
// GNOME's: the colour scheme given, and a plain GTK theme.

#include <optional>
#include <string>
#include <string_view>

#include "base/testing/tools_on_path.h"

namespace pivra::gui::testing {

class SettingsTool {
 public:
  void answer(std::string_view scheme) {
    tool_.reset();
    tool_.emplace(pivra::testing::tools_on_path, "gsettings",
                  "[ \"$3\" = color-scheme ] && echo \"'" + std::string(scheme) + "'\" && exit 0\n"
                  "echo \"'Adwaita'\"\n");
  }

 private:
  std::optional<pivra::testing::ToolsOnPath::Tool> tool_;
};

}  // namespace pivra::gui::testing
