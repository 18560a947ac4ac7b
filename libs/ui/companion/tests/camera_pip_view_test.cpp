// The camera bubble: where each corner puts it, which frames become the
// picture (a frame one byte short, or whose size overflows, is dropped and
// the last picture stays), when it draws, and the frame task emptying the
// live session's slot by itself.

#include "ui/companion/camera_pip_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <limits>

#include "gui/paint.h"
#include "gui/placement.h"
#include "ui/companion/tests/companion_harness.h"

namespace pivra::companion {
namespace {

using namespace std::chrono_literals;

using settings::PipCorner;
using testing::CompanionHarness;
using Handle = gui::WindowHandle<CameraPipView>;

TEST(CameraPip, CornersKeepTheirDistanceFromTheMainDisplaysEdges) {
  struct Case {
    PipCorner corner;
    std::optional<gui::Bounds> display;
    gui::Point at;
  };
  const gui::Bounds laptop{{0, 0}, {1440, 900}}, wide{{0, 0}, {2560, 1440}}, beside{{1920, 0}, {1280, 1024}};
  const Case cases[] = {
      {PipCorner::top_left, laptop, {24, 24}},
      {PipCorner::bottom_right, wide, {2336, 1210}},
      {PipCorner::top_right, laptop, {1216, 24}},
      {PipCorner::bottom_left, laptop, {24, 670}},
      {PipCorner::bottom_left, beside, {1944, 794}},  // the main display need not start at 0
      // No display: as on 1920 x 1080 at the origin.
      {PipCorner::bottom_right, std::nullopt, {1696, 850}},
      {PipCorner::bottom_left, std::nullopt, {24, 850}},
      {PipCorner::top_right, std::nullopt, {1696, 24}},
      {PipCorner::top_left, std::nullopt, {24, 24}},
  };
  for (const Case& c : cases) {
    const gui::Point at = camera_pip_origin(c.corner, c.display);
    EXPECT_EQ(at.x, c.at.x) << int(c.corner);
    EXPECT_EQ(at.y, c.at.y) << int(c.corner);
  }
  CompanionHarness h;
  const gui::WindowOptions o = CameraPipView::window_options(h.app, PipCorner::top_left);
  EXPECT_EQ(o.role, "Pivra Camera");
  EXPECT_EQ(o.title, "Vantrel Camera");
  EXPECT_EQ(o.kind, gui::WindowKind::PopUp);
  EXPECT_EQ(o.size.width, 200);
  EXPECT_EQ(o.size.height, 150);
  EXPECT_FALSE(o.focus);
  EXPECT_TRUE(o.transparent);
  EXPECT_FALSE(o.centered);
  EXPECT_EQ(o.origin.x, 24);  // relative to the main display
  EXPECT_EQ(o.origin.y, 24);
}

live::CameraPreview frame(std::uint32_t w, std::uint32_t h, std::size_t bytes, std::uint8_t fill) {
  return {std::vector<std::uint8_t>(bytes, fill), w, h};
}

TEST(CameraPip, OnlyCompleteFramesCount) {
  struct Case {
    live::CameraPreview frame;
    bool complete;
  };
  const std::uint32_t big = std::numeric_limits<std::uint32_t>::max();
  const Case cases[] = {
      {frame(4, 3, 48, 0), true},
      {frame(4, 3, 49, 0), true},   // extra bytes are left unread
      {frame(4, 3, 47, 0), false},  // one byte short
      {frame(0, 3, 16, 0), false},  // no pixels at all
      {frame(big, big, 64, 0), false},  // width x 4 x height overflows
      {frame(1u << 31, 4, 0, 0), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(camera_frame_complete(c.frame), c.complete) << c.frame.width << "x" << c.frame.height << " "
                                                          << c.frame.bgra.size();
}

struct PipHarness : CompanionHarness {
  std::shared_ptr<CameraPreviewSlot> slot = std::make_shared<CameraPreviewSlot>();
  Handle open_view() {
    return open<CameraPipView>(CameraPipView::window_options(app, PipCorner::bottom_right),
                               [&](gui::Context<CameraPipView>& cx) { return CameraPipView(state, slot, cx); });
  }
  void offer(live::CameraPreview f) {
    std::lock_guard lock(slot->mutex);
    slot->preview = std::move(f);
  }
  bool slot_empty() {
    std::lock_guard lock(slot->mutex);
    return !slot->preview;
  }
  std::shared_ptr<const gui::RenderImage> pull(const Handle& view) {
    return *view.update(app, [](CameraPipView& v, gui::Window&, gui::Context<CameraPipView>&) {
      v.pull_frame();
      return v.image;
    });
  }
};

TEST(CameraPip, AShortFrameIsDroppedAndThePictureBeforeItStays) {
  PipHarness h;
  Handle view = h.open_view();
  EXPECT_EQ(h.pull(view), nullptr);  // nothing yet

  h.offer(frame(4, 3, 48, 0x40));
  auto first = h.pull(view);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(h.slot_empty());
  EXPECT_EQ(first->image.width(), 4);
  EXPECT_EQ(first->image.height(), 3);
  EXPECT_EQ(first->image.pixel(3, 2), 0x40404040u);  // BGRA bytes as they came

  h.offer(frame(4, 3, 47, 0x80));
  EXPECT_EQ(h.pull(view), first);
  EXPECT_TRUE(h.slot_empty()) << "a dropped frame still leaves room for the next";

  h.offer(frame(2, 2, 16, 0xC0));
  auto third = h.pull(view);
  ASSERT_NE(third, first);
  EXPECT_EQ(third->image.width(), 2);
}

TEST(CameraPip, TheFrameTaskTakesFramesByItself) {
  PipHarness h;
  Handle view = h.open_view();
  h.offer(frame(8, 6, 8 * 6 * 4, 0x11));
  ASSERT_TRUE(h.app.run_until([&] { return h.slot_empty(); }, 30s));
  h.app.run_until([] { return false; }, 10ms);
  const CameraPipView* v = view.root(h.app)->read(h.app);
  ASSERT_NE(v->image, nullptr);
  EXPECT_EQ(v->image->image.width(), 8);
}

TEST(CameraPip, DrawsOnlyWhileARecordingWithTheCameraRunsOrPauses) {
  struct Case {
    state::RecordingPhase phase;
    bool camera;
    bool shown;
  };
  const Case cases[] = {
      {state::RecordingPhase::Recording, true, true},
      {state::RecordingPhase::Paused, true, true},
      {state::RecordingPhase::Recording, false, false},
      {state::RecordingPhase::Idle, true, false},
      {state::RecordingPhase::Countdown, true, false},
      {state::RecordingPhase::Saving, true, false},
  };
  PipHarness h;
  Handle view = h.open_view();
  gui::Window& w = *view.window(h.app);
  h.offer(frame(4, 3, 48, 0x40));
  (void)h.pull(view);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.phase));
    h.update([&](state::AppState& st, gui::Context<state::AppState>& cx) {
      st.phase = c.phase;
      st.camera_live = c.camera;
      cx.notify();
    });
    w.draw();
    const gui::Node* pip = w.tree().find("cam-pip");
    EXPECT_EQ(pip != nullptr, c.shown);
    EXPECT_EQ(w.tree().find("cam-pip-off") != nullptr, !c.shown);
    if (pip) {
      EXPECT_EQ(pip->style.radius.top_left, 12);
      EXPECT_EQ(pip->style.background, gui::hsla(0.6667f, 0.0345f, 0.1137f, 1.0f));
      EXPECT_NE(w.tree().find("cam-pip-image"), nullptr);
    }
  }
}

// The bubble is dragged anywhere with the pointer; let go, it settles in the
// corner nearest where it was dropped, and the recording settings keep that
// corner (the next take's bubble opens there).
TEST(CameraPip, ADraggedBubbleSettlesInTheNearestCornerAndTheSettingsKeepIt) {
  PipHarness h;
  Handle view = h.open_view();
  h.update([](state::AppState& s, gui::Context<state::AppState>& cx) {
    s.phase = state::RecordingPhase::Recording;
    s.camera_live = true;
    cx.notify();
  });
  gui::Window* w = view.window(h.app);
  ASSERT_NE(w, nullptr);
  w->draw();
  ASSERT_NE(w->tree().find("cam-pip"), nullptr);
  const std::vector<gui::DisplayInfo> displays = gui::displays();
  const auto main = std::find_if(displays.begin(), displays.end(), [](const gui::DisplayInfo& d) { return d.primary; });
  ASSERT_NE(main, displays.end());
  const gui::Bounds area = gui::work_area(*main);
  struct Case {
    const char* name;
    gui::Point drop;  // where the bubble's middle is let go, as a share of the area
    PipCorner corner;
  };
  const Case cases[] = {
      {"near the top left", {0.2f, 0.3f}, PipCorner::top_left},
      {"near the top right", {0.9f, 0.1f}, PipCorner::top_right},
      {"near the bottom left", {0.3f, 0.8f}, PipCorner::bottom_left},
      {"near the bottom right", {0.7f, 0.6f}, PipCorner::bottom_right},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gui::Bounds before = w->native_bounds();
    const gui::Point local{before.size.width / 2, before.size.height / 2};
    QCursor::setPos(QPoint(int(before.center().x), int(before.center().y)));
    w->dispatch_mouse_down({gui::MouseButton::Left, local, 1, {}});
    const gui::Point drop{area.origin.x + area.size.width * c.drop.x, area.origin.y + area.size.height * c.drop.y};
    QCursor::setPos(QPoint(int(drop.x), int(drop.y)));
    // The move is told where the pointer is, far past the bubble that has not followed it yet.
    const gui::Point past{drop.x - before.origin.x, drop.y - before.origin.y};
    w->dispatch_mouse_move({past, gui::MouseButton::Left, {}});
    const gui::Bounds dragged = w->native_bounds();
    EXPECT_NEAR(dragged.center().x, drop.x, 2) << "the bubble follows the pointer";
    EXPECT_NEAR(dragged.center().y, drop.y, 2);
    w->dispatch_mouse_up({gui::MouseButton::Left, past, 1, {}});
    const gui::Point corner = camera_pip_origin(c.corner, area);
    EXPECT_TRUE(h.app.run_until([&] { return w->native_bounds().origin == corner; }, 10s))
        << w->native_bounds().origin.x << "," << w->native_bounds().origin.y;
    EXPECT_EQ(h.read().settings.recording.pip_corner, c.corner);
    EXPECT_TRUE(h.app.run_until([&] { return h.desktop->stored.recording.pip_corner == c.corner; }, 10s))
        << "saved";
  }
  // The moves of the pointer are delivered before this application goes (a
  // later one would get them).
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace pivra::companion
