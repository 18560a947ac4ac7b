#pragma once
// A stand-in for the desktop's settings tool on PATH that answers like
// GNOME's: the colour scheme and the GTK theme given. It counts how often
// it was asked for the colour scheme (each asking of the desktop begins so).

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/testing/tools_on_path.h"

namespace pivra::gui::testing {

class SettingsTool {
 public:
  SettingsTool()
      : log_(std::filesystem::temp_directory_path() / ("pivra-gsettings-" + std::to_string(::getpid()) + ".log")) {
    std::filesystem::remove(log_);
  }
  ~SettingsTool() {
    tool_.reset();
    std::error_code ignored;
    std::filesystem::remove(log_, ignored);
  }
  SettingsTool(const SettingsTool&) = delete;
  SettingsTool& operator=(const SettingsTool&) = delete;

  void answer(std::string_view scheme, std::string_view theme = "Adwaita") {
    tool_.reset();
    tool_.emplace(pivra::testing::tools_on_path, "gsettings",
                  "[ \"$3\" = color-scheme ] && echo . >> '" + log_.string() + "' && echo \"'" + std::string(scheme) +
                      "'\" && exit 0\n"
                      "echo \"'" + std::string(theme) + "'\"\n");
  }
  // How many times the colour scheme was asked for.
  std::size_t scheme_asked() const {
    std::ifstream in(log_);
    return std::size_t(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '.'));
  }

 private:
  std::filesystem::path log_;
  std::optional<pivra::testing::ToolsOnPath::Tool> tool_;
};

}  // namespace pivra::gui::testing
