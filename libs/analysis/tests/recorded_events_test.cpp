// The automatic zoom over events as a recording leaves them: written by the
// capture thread's writer into events.sqlite, read back by the editor's
// readers, merged by time.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "store/events_db.h"
#include "analysis/auto_zoom.h"

namespace pivra::zoom {
namespace {

using store::CaptureEvent;
using store::MouseButton;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pivra-zoom-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// As the editor prepares them: clicks and keys with the cursor path, by time.
std::vector<CaptureEvent> load_events(const std::filesystem::path& dir) {
  std::vector<CaptureEvent> events;
  for (const store::CursorPoint& p : events_db::load_cursor_path(dir)) {
    events.push_back(CaptureEvent::cursor_move(p.t_ms, p.x, p.y));
  }
  for (CaptureEvent& e : events_db::load_interactions(dir)) events.push_back(std::move(e));
  std::stable_sort(events.begin(), events.end(),
                   [](const CaptureEvent& a, const CaptureEvent& b) { return a.t_ms < b.t_ms; });
  return events;
}

TEST(RecordedEvents, ClickAndTypingZoomWhereTheUserWorked) {
  TempDir dir;
  {
    auto w = store::EventWriter::create(dir.path());
    ASSERT_TRUE(w);
    // A 2560x1440 display at (1920, 0), the second of two.
    ASSERT_TRUE(w->append(CaptureEvent::cursor_move(1000, 1920 + 400, 300)));
    ASSERT_TRUE(w->append(CaptureEvent::cursor_move(4900, 1920 + 640, 360)));
    ASSERT_TRUE(w->append(CaptureEvent::click(5000, 1920 + 640, 360, MouseButton::left)));
    ASSERT_TRUE(w->append(CaptureEvent::key_press(5200, "shift")));
    ASSERT_TRUE(w->append(CaptureEvent::key_press(5300, "h")));
    ASSERT_TRUE(w->append(CaptureEvent::key_press(5450, "i")));
    ASSERT_TRUE(w->checkpoint());
  }
  AutoZoomStyle style;
  style.idle_ms = 800;
  style.zoom_out_delay_ms = 300;
  auto zooms = derive_zooms_with(load_events(dir.path()), {1920, 0, 2560, 1440}, 60000,
                                 ZoomTuning::from_style(style));
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_EQ(zooms[0].start_ms, 4300u);
  EXPECT_EQ(zooms[0].end_ms, 5450u + 1600 + 800 + 400);
  EXPECT_DOUBLE_EQ(zooms[0].center[0], 0.25);
  EXPECT_DOUBLE_EQ(zooms[0].center[1], 0.25);
  EXPECT_EQ(zooms[0].scale, 2.0);
}

// A click in one terminal, the pointer gliding to another (eased, as a hand
// moves it, logged every 16 ms) and a click there, then typing: the zoom over
// the typing is centred on the second terminal. The glide's end lies near
// the second click for longer than a rest lasts, but the pointer never rested.
TEST(RecordedEvents, TypingAfterAGlideAndAClickZoomsWhereTheTypingIs) {
  TempDir dir;
  {
    auto w = store::EventWriter::create(dir.path());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->append(CaptureEvent::cursor_move(0, 1300, 400)));
    ASSERT_TRUE(w->append(CaptureEvent::click(1000, 1300, 400, MouseButton::left)));
    for (std::uint64_t t = 1200; t <= 2100; t += 16) {
      const double s = std::min(static_cast<double>(t - 1200) / 900.0, 1.0), e = s * s * (3 - 2 * s);
      ASSERT_TRUE(w->append(CaptureEvent::cursor_move(t, 1300 + (500 - 1300) * e, 400 + (200 - 400) * e)));
    }
    ASSERT_TRUE(w->append(CaptureEvent::cursor_move(2108, 500, 200)));
    ASSERT_TRUE(w->append(CaptureEvent::click(2200, 500, 200, MouseButton::left)));
    const char* keys[] = {"l", "s", "space", "minus", "l", "a", "return", "t", "o", "p", "return"};
    std::uint64_t t = 2500;
    for (const char* key : keys) {
      ASSERT_TRUE(w->append(CaptureEvent::key_press(t, key)));
      t += 250;
    }
    ASSERT_TRUE(w->checkpoint());
  }
  auto zooms = derive_zooms_with(load_events(dir.path()), {0, 0, 1920, 1080}, 20000, ZoomTuning::from_style({}));
  const auto typing = std::find_if(zooms.begin(), zooms.end(), [](const ZoomSegment& z) {
    return z.start_ms <= 4000 && 4000 < z.end_ms;
  });
  ASSERT_NE(typing, zooms.end());
  const double half = 1.0 / (2.0 * typing->scale);
  EXPECT_NEAR(typing->center[0], std::clamp(500.0 / 1920, half, 1 - half), 1e-9);
  EXPECT_NEAR(typing->center[1], std::clamp(200.0 / 1080, half, 1 - half), 1e-9);
}

TEST(RecordedEvents, NoDatabaseNoZooms) {
  TempDir dir;
  EXPECT_TRUE(derive_zooms_with(load_events(dir.path()), {0, 0, 100, 100}, 1000, {}).empty());
}

}  // namespace
}  // namespace pivra::zoom
