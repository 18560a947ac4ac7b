#include "capture/wayland/testing/test_desktop.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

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
  return enter_wayland_desktop(std::filesystem::path(file));
}

std::expected<void, std::string> enter_wayland_desktop(const std::filesystem::path& env_file) {
  const std::string file = env_file.string();
  std::ifstream in(env_file);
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

std::expected<std::unique_ptr<PrivateDesktop>, std::string> PrivateDesktop::start() {
  std::string folder = (std::filesystem::temp_directory_path() / "pivra-wayland-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return std::unexpected("no folder for a private desktop");
  const std::string script = std::string(PIVRA_SOURCE_DIR) + "/scripts/wayland-session";
  auto session = base::ChildProcess::spawn(
      {"/bin/sh", "-c", fmt::format("exec '{}' '{}' 2>'{}.log'", script, folder, folder)});
  if (!session) return std::unexpected("scripts/wayland-session did not start: " + session.error().message());
  const std::filesystem::path env = std::filesystem::path(folder) / "env";
  // Five minutes at most: a loaded machine starts it slowly; a part that
  // fails ends the script sooner.
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  std::error_code ec;
  while (!std::filesystem::exists(env, ec)) {
    auto ended = session->try_wait();
    if (!ended || *ended || std::chrono::steady_clock::now() > deadline) {
      std::ifstream log(folder + ".log");
      std::stringstream text;
      text << log.rdbuf();
      return std::unexpected("the private desktop did not start: " + text.str());
    }
    std::this_thread::sleep_for(50ms);
  }
  auto desktop = std::make_unique<PrivateDesktop>(folder, std::move(*session));
  if (auto entered = enter_wayland_desktop(env); !entered) return std::unexpected(entered.error());
  return desktop;
}

PrivateDesktop::~PrivateDesktop() {
  // SIGTERM: the script stops all it started.
  ::kill(session_.pid(), SIGTERM);
  (void)session_.wait();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  std::filesystem::remove(folder_.string() + ".log", ec);
  (void)enter_wayland_desktop();
}

std::expected<void, std::string> PrivateDesktop::sway(std::string_view command) {
  auto ran = base::run_to_end({"swaymsg", std::string(command)}, {.out = base::Stdio::pipe, .err = base::Stdio::pipe},
                              30s);
  if (!ran) return std::unexpected("swaymsg did not run: " + ran.error().message());
  if (!ran->status.success()) return std::unexpected(fmt::format("swaymsg {}: {}{}", command, ran->out, ran->err));
  return {};
}

std::expected<void, std::string> PrivateDesktop::lay_out(const std::vector<DesktopDisplay>& displays) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const DesktopDisplay& d = displays[i];
    if (i >= outputs_) {
      if (auto made = sway("create_output"); !made) return made;
      if (auto clock = add_clock(std::int32_t(d.points.x), std::int32_t(d.points.y)); !clock) return clock;
      outputs_ = i + 1;
    }
    if (auto set = sway(fmt::format("output HEADLESS-{} mode {}x{} position {} {} scale {}", i + 1,
                                    std::lround(d.points.width * d.scale), std::lround(d.points.height * d.scale),
                                    d.points.x, d.points.y, d.scale));
        !set)
      return set;
  }
  set_desktop_displays(displays);
  return {};
}

std::expected<void, std::string> PrivateDesktop::choose_output(std::string_view name) {
  std::ofstream out(folder_ / "chosen-output", std::ios::trunc);
  out << name << '\n';
  if (!out.flush()) return std::unexpected("the portal's choice was not written");
  return {};
}

std::expected<void, std::string> PrivateDesktop::add_clock(std::int32_t x, std::int32_t y) {
  const std::string id = fmt::format("pivra-clock-{}", ++clocks_);
  if (auto placed = sway(fmt::format("for_window [app_id=\"{}\"] floating enable, resize set 240 40, move absolute "
                                     "position {} {}",
                                     id, x, y));
      !placed)
    return placed;
  if (auto started = sway(fmt::format("exec foot --app-id={} -o colors.background=000000 sh -c 'while :; do date "
                                      "+%T.%N; sleep 0.03; done'",
                                      id));
      !started)
    return started;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    auto tree = base::run_to_end({"swaymsg", "-t", "get_tree"}, {.out = base::Stdio::pipe}, 30s);
    if (tree && tree->out.find(fmt::format("\"app_id\": \"{}\"", id)) != std::string::npos) return {};
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected("the clock window " + id + " never mapped");
    std::this_thread::sleep_for(50ms);
  }
}

std::expected<void, std::string> PrivateDesktop::detailed_wallpaper() {
  const std::string wall = (folder_ / "wall.png").string();
  auto made = base::run_to_end({"convert", "-size", "960x540", "-seed", "7", "plasma:fractal", wall}, {}, 60s);
  if (!made || !made->status.success()) return std::unexpected("ImageMagick's convert made no wallpaper");
  if (auto set = sway(fmt::format("output * bg {} stretch", wall)); !set) return set;
  std::ofstream(folder_ / "pointer") << "5 5\n";
  // Drawn by swaybg a moment later: shown once the middle of every output
  // the capture back end knows is no longer one colour.
  std::vector<DesktopDisplay> displays = desktop_displays();
  if (displays.empty()) displays.push_back({{0, 0, 1280, 720}, 1, {}});
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (const DesktopDisplay& d : displays) {
    const auto x = std::int32_t(d.points.x + d.points.width / 2), y = std::int32_t(d.points.y + d.points.height / 2);
    for (;;) {
      auto seen = grim_region(x, y, 32, 32, 1);
      if (seen && std::any_of(seen->rgb.begin(), seen->rgb.end(), [&](std::uint8_t v) { return v != seen->rgb[0]; }))
        break;
      if (std::chrono::steady_clock::now() > deadline) return std::unexpected("the wallpaper never showed");
      std::this_thread::sleep_for(50ms);
    }
  }
  return {};
}

double psnr(std::span<const std::uint8_t> bgra, const ScreenPicture& seen) {
  const std::size_t n = std::size_t(seen.width) * seen.height;
  if (bgra.size() != n * 4 || seen.rgb.size() != n * 3 || n == 0) return 0;
  double squares = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = double(bgra[i * 4 + 2 - c]) - double(seen.rgb[i * 3 + c]);
      squares += d * d;
    }
  const double mean = squares / double(n * 3);
  return mean == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mean);
}

std::expected<ScreenPicture, std::string> grim_region(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                      std::uint32_t height, double scale) {
  auto ran = base::run_to_end({"grim", "-t", "ppm", "-s", fmt::format("{}", scale), "-g",
                               fmt::format("{},{} {}x{}", x, y, width, height), "-"},
                              {.out = base::Stdio::pipe, .err = base::Stdio::pipe}, 60s);
  if (!ran) return std::unexpected("grim did not run: " + ran.error().message());
  if (!ran->status.success()) return std::unexpected("grim: " + ran->err);
  // A binary PPM: "P6 W H 255" and one white space, then the rows.
  std::istringstream in(ran->out);
  std::string magic;
  ScreenPicture picture;
  unsigned max = 0;
  in >> magic >> picture.width >> picture.height >> max;
  in.get();
  if (magic != "P6" || max != 255 || !in) return std::unexpected("grim wrote no picture");
  const std::size_t size = std::size_t(picture.width) * picture.height * 3;
  const auto at = std::size_t(in.tellg());
  if (ran->out.size() < at + size) return std::unexpected("grim's picture is cut short");
  picture.rgb.assign(ran->out.begin() + std::ptrdiff_t(at), ran->out.begin() + std::ptrdiff_t(at + size));
  return picture;
}

}  // namespace pivra::capture::testing
