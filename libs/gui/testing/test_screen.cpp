// Linked into the tests of every window library: the screen they run on
// when $PIVRA_TEST_SCREEN names one, "<width>x<height>" in device pixels
// with "@<scale>" for a scaled desktop (1366x768, 2560x1440@2). Windows are
// fitted to its work area as on a user's screen of that size. The offscreen
// platform's screen is made that size before the test's application starts;
// on the test X server it is scripts/test that starts Xvfb at that size. The
// scale becomes Qt's QT_SCALE_FACTOR where the test does not set its own.
// Unset, the tests run on the screen their environment gives them (for the
// offscreen platform one large enough for any window a test opens).

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace {

struct TestScreen {
  int width = 0, height = 0;
  std::string scale;  // as written: Qt reads it as a number itself
};

std::optional<int> whole(std::string_view s) {
  int n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size() || n <= 0) return std::nullopt;
  return n;
}

std::optional<TestScreen> parse(std::string_view text) {
  TestScreen screen;
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    screen.scale = std::string(text.substr(at + 1));
    char* end = nullptr;
    const double scale = std::strtod(screen.scale.c_str(), &end);
    if (screen.scale.empty() || *end != '\0' || !(scale >= 1 && scale <= 4)) return std::nullopt;
    text = text.substr(0, at);
  }
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = whole(text.substr(0, x)), h = whole(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  screen.width = *w;
  screen.height = *h;
  return screen;
}

// The offscreen platform's screen description, removed when the test ends.
struct ScreenFile {
  std::filesystem::path path;
  ~ScreenFile() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
  }
};
ScreenFile screen_file;

const bool applied = [] {
  const char* asked = std::getenv("PIVRA_TEST_SCREEN");
  if (!asked || !*asked) return false;
  const auto screen = parse(asked);
  if (!screen) {
    std::fprintf(stderr, "PIVRA_TEST_SCREEN=%s: give the screen as <width>x<height>[@<scale>], e.g. 1366x768 or 2560x1440@2\n",
                 asked);
    std::exit(2);
  }
  if (!screen->scale.empty()) ::setenv("QT_SCALE_FACTOR", screen->scale.c_str(), 0);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !std::string_view(platform).starts_with("offscreen")) return true;
  screen_file.path = std::filesystem::temp_directory_path() / fmt::format("pivra-test-screen-{}.json", ::getpid());
  std::ofstream(screen_file.path) << fmt::format(
      R"({{"screens": [{{"name": "offscreen", "x": 0, "y": 0, "width": {}, "height": {}, )"
      R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}}]}})",
      screen->width, screen->height);
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen_file.path.string()).c_str(), 1);
  return true;
}();

}  // namespace
