// The cobrune executable: its own options, then the application.

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gui/resources.h"
#include "ui/app/setup.h"
#include "ui/toolkit/icons.h"
#include "ui/windows/app_windows.h"
#include "ui/entry/run.h"
#include "ui/preview/play_decoder.h"
#include "record/live/screen_movie_process.h"
#include "ui/updater/updater_view.h"
#include "update/install_swap.h"

namespace {

constexpr std::string_view kUsage =
    "usage: cobrune [cobrune:URL | file:URL ...]\n"
    "       cobrune --help | --version\n"
    "\n"
    "Starts Cobrune, the screen recorder and screenshot tool, in the panel's tray\n"
    "(or hands the URLs to the copy that runs already). A cobrune: URL starts a\n"
    "capture or a recording or opens a window; a file: URL opens a project, a\n"
    "screenshot package or an image.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

// Writes all of `text`; false when the stream takes it not (closed, or a full
// disk behind it). Never throws, unlike fmt::print, so a closed standard error
// cannot abort the program.
bool put(std::FILE* out, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

// The application's own window operations in place before the setup
// sequence asks for its first window.
void setup_with_windows(pivra::gui::App& app, pivra::base::Receiver<std::string> urls,
                        const pivra::settings::Settings& settings) {
  // Every window opened from now on draws its icons from the compiled-in catalogue.
  pivra::gui::set_asset_source(pivra::toolkit::IconAssets::source());
  pivra::windows::set_ops(app, std::make_shared<pivra::windows::AppWindows>());
  pivra::windows::install_bar_windows(app);
  pivra::windows::install_dialog_colors(app);
  pivra::windows::install_startup_update_check(app);
  pivra::lib::setup(app, std::move(urls), settings);
}

}  // namespace

int main(int argc, char** argv) {
  // The editor's played streams decode in copies of this executable, each
  // in a session of its own (play_decoder.h): their own call, not one for users.
  if (const auto decoded = pivra::preview::play_decoder_entry(argc, argv)) return *decoded;
  // A take's screen grab and movie run in a copy too, for the same reason (screen_movie_process.h).
  if (const auto recorded = pivra::live::screen_movie_entry(argc, argv)) return *recorded;
  if (argc == 2 && std::string_view(argv[1]) == "--version")
    return put(stdout, fmt::format("cobrune {}\n", PIVRA_VERSION)) ? 0 : 1;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h"))
    return put(stdout, kUsage) ? 0 : 1;
  // The update helper's own call (installer.h), not one for users: swaps in
  // the release an install unpacked once the process <pid> has ended.
  if (argc == 4 && std::string_view(argv[1]) == "--finish-update") {
    const auto pid = std::strtol(argv[3], nullptr, 10);
    return pivra::installer::finish(argv[2], static_cast<pid_t>(pid)) ? 0 : 1;
  }
  // URLs are the only arguments the application takes; an unknown option is
  // a mistake worth saying, not something to start the application with.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("-")) {
      (void)put(stderr, fmt::format("cobrune: unknown option {}\n{}", argv[i], kUsage));
      return 2;
    }
  }
  return pivra::ui::start(argc, argv, &setup_with_windows);
}
