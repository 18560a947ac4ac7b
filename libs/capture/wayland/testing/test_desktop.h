#pragma once
// The headless Wayland desktop that scripts/test starts for the `wayland`
// tests: it names the file of its environment in PIVRA_WAYLAND_ENV.

#include <expected>
#include <string>

namespace pivra::capture::testing {

// Moves this process into that desktop (and out of any X display); the
// error says why it cannot, so the test fails with it instead of skipping.
std::expected<void, std::string> enter_wayland_desktop();

// Ends this process's one screen stream as the desktop does when its sharing
// stops (or PipeWire drops it): its PipeWire node is destroyed. Returns once
// pw-cli has destroyed it; the stream itself hears of it a little later.
std::expected<void, std::string> end_own_screen_stream();

}  // namespace pivra::capture::testing
