#include "capture/wayland/testing/test_desktop.h"

#include <cstdlib>
#include <fstream>

namespace pivra::capture::testing {

std::expected<void, std::string> enter_wayland_desktop() {
  const char* file = std::getenv("PIVRA_WAYLAND_ENV");
  if (!file || !*file) {
    return std::unexpected("PIVRA_WAYLAND_ENV is not set: run the wayland tests through scripts/test, which "
                           "starts the headless desktop");
  }
  std::ifstream in(file);
  if (!in) return std::unexpected(std::string("the Wayland test desktop's environment is missing: ") + file);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    ++count;
  }
  if (count == 0) return std::unexpected(std::string("the Wayland test desktop's environment is empty: ") + file);
  ::unsetenv("DISPLAY");
  return {};
}

}  // namespace pivra::capture::testing
