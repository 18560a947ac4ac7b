#include "capture/wayland/testing/test_desktop.h"

#include <errno.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "base/child_process.h"

namespace pivra::capture::testing {

namespace {

using namespace std::chrono_literals;

// The PipeWire node of this process's one screen stream, as pw-cli lists it
// (named after the program).
std::optional<std::string> own_stream_node() {
  auto listed = base::run_to_end({"pw-cli", "ls", "Node"}, {.out = base::Stdio::pipe}, 30s);
  if (!listed) return std::nullopt;
  // Each node starts with its "id N, type …Node" line, its properties below.
  static const std::regex kHeader(R"(^\s*id (\d+), type PipeWire:Interface:Node)");
  const std::string own_name = fmt::format("node.name = \"{}\"", program_invocation_short_name);
  std::istringstream lines(listed->out);
  std::string id;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kHeader)) id = m[1].str();
    else if (!id.empty() && line.find(own_name) != std::string::npos) return id;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> end_own_screen_stream() {
  const auto node = own_stream_node();
  if (!node) return std::unexpected("no screen stream node of this process in pw-cli's list");
  auto destroyed = base::run_to_end({"pw-cli", "destroy", *node}, {}, 30s);
  if (!destroyed) return std::unexpected("pw-cli did not run: " + destroyed.error().message());
  if (!destroyed->status.success()) return std::unexpected("pw-cli did not destroy node " + *node);
  return {};
}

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
