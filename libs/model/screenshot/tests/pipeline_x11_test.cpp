// An area shot of the Xvfb screen through the X11 still capture, saved and
// entered in the history.
#include <gtest/gtest.h>

#include <regex>

#include "base/testing/temp_dir.h"
#include "capture/x11/still_capture.h"
#include "model/screenshot/library.h"
#include "model/screenshot/pipeline.h"
#include "model/screenshot/tests/png_size.h"

namespace pivra::screenshot {
namespace {

class NoStaging final : public DesktopStaging {
 public:
  bool apply_for_screenshot(const settings::StageOptions&) override { return false; }
  void restore_if_shot_owned() override {}
};

TEST(PipelineX11Test, AreaShotsAreNamedByTheirSecond) {
  pivra::testing::TempDir dir;
  capture::roduzeda::X11StillCapturer capturer;
  NoStaging staging;
  ScreenshotPipeline pipeline(capturer, staging);
  settings::Settings settings;
  settings.screenshot.save_dir = dir.path().string();
  settings.screenshot.include_cursor = true;

  const capture::AreaSource area{40, 30, 320, 200};
  // Two shots in one second; a second boundary in between is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto first = pipeline.capture(area, settings);
    auto second = pipeline.capture(area, settings);
    ASSERT_TRUE(first && second) << (first ? second.error().message() : first.error().message());
    const auto a = first->saved_path->filename().string();
    const auto b = second->saved_path->filename().string();
    ASSERT_TRUE(std::regex_match(a, std::regex(R"(Cobrune-\d{4}(-\d{2}){5}\.png)"))) << a;
    EXPECT_EQ(testing::png_size(*first->saved_path), std::make_pair(320u, 200u));
    EXPECT_TRUE(first->cursor);
    if (b.substr(0, a.size() - 4) != a.substr(0, a.size() - 4)) continue;
    EXPECT_EQ(b, a.substr(0, a.size() - 4) + "-2.png");
    const auto entries = ScreenshotLibrary::read(dir.path(), 30).entries;
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, *second->saved_path);
    EXPECT_EQ(entries[1].path, *first->saved_path);
    EXPECT_EQ(entries[0].mode, ShotCaptureMode::area);
    EXPECT_EQ(entries[0].capture_rect, (CaptureRect{40, 30, 320, 200}));
    return;
  }
  FAIL() << "never two shots in one second";
}

}  // namespace
}  // namespace pivra::screenshot
