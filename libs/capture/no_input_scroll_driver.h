#pragma once
// The scroll driver of a session that allows no synthetic input (Wayland):
// no target to raise, no wheel, no pointer to hide; the user scrolls by hand.

#include "capture/scroll.h"

namespace pivra::capture {

class NoInputScrollDriver final : public ScrollDriver {
 public:
  bool input_trusted() override { return false; }
  std::string_view injection_mode() const override { return "none"; }
  std::optional<ScrollTarget> prepare_target(double, double, bool) override { return std::nullopt; }
  std::int32_t last_target_pid() override { return 0; }
  std::optional<std::string> app_id_for_pid(std::int32_t) override { return std::nullopt; }
  void activate_app(std::int32_t) override {}
  void post_scroll_wheel(std::int32_t, std::uint32_t, bool, bool) override {}
  void hide_pointer() override {}
  void show_pointer() override {}
  void warp_pointer(double, double) override {}
  bool offers_automatic() const override { return false; }
};

}  // namespace pivra::capture
