#pragma once
// The headless Wayland desktop that scripts/test starts for the `wayland`
// tests: it names the file of its environment in PIVRA_WAYLAND_ENV.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.h"
#include "capture/desktop_scale.h"

namespace pivra::capture::testing {

// Moves this process into that desktop (and out of any X display); the
// error says why it cannot, so the test fails with it instead of skipping.
std::expected<void, std::string> enter_wayland_desktop();
// The same for the desktop whose environment file is `env_file`.
std::expected<void, std::string> enter_wayland_desktop(const std::filesystem::path& env_file);

// Ends this process's one screen stream as the desktop does when its sharing
// stops (or PipeWire drops it): its PipeWire node is destroyed. Returns once
// pw-cli has destroyed it; the stream itself hears of it a little later.
std::expected<void, std::string> end_own_screen_stream();

// A headless desktop of one test's own (scripts/wayland-session in a
// folder of its own), for layouts the shared one must keep for the other
// tests: outputs scaled, added beside it, and chosen in the portal's dialog.
// Entered once it answers; the shared one is entered again when it goes.
class PrivateDesktop {
 public:
  static std::expected<std::unique_ptr<PrivateDesktop>, std::string> start();
  PrivateDesktop(std::filesystem::path folder, base::ChildProcess session)
      : folder_(std::move(folder)), session_(std::move(session)) {}
  ~PrivateDesktop();
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;

  // Lays the outputs out as `displays` (HEADLESS-1, -2, … in order), a
  // clock on each output after the first, and tells the capture back end
  // so, as the application does from its screens.
  std::expected<void, std::string> lay_out(const std::vector<DesktopDisplay>& displays);
  // Runs one swaymsg command ("output HEADLESS-1 scale 2", "create_output").
  std::expected<void, std::string> sway(std::string_view command);
  // The output the portal's dialog picks from now on, as a user would.
  std::expected<void, std::string> choose_output(std::string_view name);
  // A clock window redrawn every 30 ms, its top-left at (x, y) in points:
  // the portal sends an output's frames only while its picture changes.
  std::expected<void, std::string> add_clock(std::int32_t x, std::int32_t y);
  // Puts a picture with detail everywhere behind every output's windows
  // (ImageMagick's plasma), so that a place off by any amount shows, and
  // the pointer over the clock window, out of the way.
  std::expected<void, std::string> detailed_wallpaper();
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  base::ChildProcess session_;
  int clocks_ = 0;
  std::size_t outputs_ = 1;
};

// What the compositor shows of a region of the desktop (in its points), at
// `scale` pixels a point, as grim reads it: packed RGB rows.
struct ScreenPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
// How alike packed BGRA pixels of the same size are to `seen`, in dB:
// infinite when equal, below 20 for a place a few pixels off.
double psnr(std::span<const std::uint8_t> bgra, const ScreenPicture& seen);
std::expected<ScreenPicture, std::string> grim_region(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                      std::uint32_t height, double scale);

}  // namespace pivra::capture::testing
