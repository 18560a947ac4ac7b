#pragma once
// The headless Wayland desktop that scripts/test starts for the `wayland`
// tests: it names the file of its environment in PIVRA_WAYLAND_ENV.

#include <expected>
#include <string>

namespace pivra::capture::testing {

// Moves this process into that desktop (and out of any X display); the
// error says why it cannot, so the test fails with it instead of skipping.
std::expected<void, std::string> enter_wayland_desktop();

}  // namespace pivra::capture::testing
