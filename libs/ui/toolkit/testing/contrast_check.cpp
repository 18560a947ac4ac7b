// Linked into the tests of every window library: each frame a test draws is
// checked for texts too faint to read (contrast below 3:1 with what lies
// under them), and each such text fails the running test once.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "gui/window.h"
#include "ui/toolkit/contrast.h"

namespace {

using pivra::toolkit::contrast::LowContrast;

// What the running test has been told already: a text that stays faint over
// many frames fails it once.
struct Reported {
  std::mutex mutex;
  std::set<std::string> seen;
};
Reported& reported() {
  static Reported r;
  return r;
}

class ForgetBetweenTests final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::lock_guard lock(reported().mutex);
    reported().seen.clear();
  }
};

const bool installed = [] {
  if (const char* off = std::getenv("PIVRA_CONTRAST_CHECK"); off && std::string_view(off) == "0") return false;
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetBetweenTests);
  pivra::toolkit::contrast::check_every_frame([](const pivra::gui::Window& window, const LowContrast& low) {
    const std::string title = window.title();
    {
      std::lock_guard lock(reported().mutex);
      if (!reported().seen.insert(title + '\n' + low.id + '\n' + low.text).second) return;
    }
    ADD_FAILURE() << fmt::format("low contrast in window \"{}\": {} (at least {}:1)", title,
                                 pivra::toolkit::contrast::describe(low), pivra::toolkit::contrast::kMinimumRatio);
  });
  return true;
}();

}  // namespace
