// The region mini window end to end on the test X server: the area picker
// opened by the screenshot flow over the real desktop, a short take of its
// selection recorded by the real capture thread, then the playback bar's
// minimise, the mini's "Back to recording" and its close, and a stroke
// drawn on the take, all pressed through XTest on the real windows.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

#include <QWidget>

#include "capture/desktop_scale.h"
#include "record/region/compose.h"
#include "capture/x11/tests/x11_fixture.h"
#include "ui/pickers/tests/picker_fakes.h"
#include "ui/shot_windows/mini_recorder_view.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/shot_flows.h"
#include "ui/x11_win/framed_places.h"
#include "ui/x11_win/hole_press_catcher.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/native.h"

namespace pivra::windows {
namespace {

using namespace std::chrono_literals;
namespace ct = capture::testing;
using shot_picker::ShotAreaPickerView;
using shot_windows::RegionPlayMiniView;
using Phase = shot_picker::RegionRecordState::Phase;

struct Harness : pickers::fakes::Harness {
  // The server's own displays, windows and pointer.
  Harness() : pickers::fakes::Harness(std::make_shared<pickers::PickerSystem>()) {
    EXPECT_TRUE(x11_win::keep_framed_places());  // as the application's start does
    set_ops(app, std::make_shared<AppWindows>());
    update([](state::AppState& s, auto&) {
      s.settings.screenshot.takeover_prompted = true;
      s.settings.screenshot.picker_dwell_ms = 60'000;  // no dwell panel over the bar
    });
  }
  ~Harness() { close_shot_pickers(state, app); }
  template <class V>
  gui::Window* first() {
    const auto handles = gui::windows_of<V>(app);
    return handles.empty() ? nullptr : handles.front().window(app);
  }
  gui::Window* picker() { return first<ShotAreaPickerView>(); }
  gui::Window* mini() { return first<RegionPlayMiniView>(); }
  const ShotAreaPickerView* picker_view() {
    auto hs = gui::windows_of<ShotAreaPickerView>(app);
    return hs.empty() ? nullptr : hs.front().root(app)->read(app);
  }
  template <class F>
  void edit_picker(F&& fn) {
    (void)gui::windows_of<ShotAreaPickerView>(app).front().update(
        app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) { fn(v, w, cx); });
  }
  // Where an element of a window is on the screen, its centre.
  std::optional<gui::Point> on_screen(gui::Window& w, std::string_view id) {
    w.draw();
    const gui::Node* n = w.tree().find(id);
    if (!n) return std::nullopt;
    const gui::Point c = n->bounds.center();
    const gui::Bounds at = w.native_bounds();
    return gui::Point{at.origin.x + c.x, at.origin.y + c.y};
  }
  // Whether the window is at `at` (points) on the screen: where the server
  // has it (what the user sees, in device pixels: two a point at 200 %) and
  // where the framework believes it is (what it places by).
  static bool shows_at(gui::Window& w, gui::Point at) {
    const auto server = x11_win::server_origin(x11_win::shown_native_window(w));
    const x11_win::ScreenPoint want = x11_win::on_server(w, at);
    const double pixel = std::max(w.qt_widget()->devicePixelRatioF(), 1.0);  // a point's pixels
    const gui::Point framework = w.native_bounds().origin;
    return server && std::abs(server->x - want.x) <= pixel && std::abs(server->y - want.y) <= pixel &&
           std::abs(framework.x - at.x) <= 1 && std::abs(framework.y - at.y) <= 1;
  }
  // A press on the element through the server, once the window is up where
  // the framework believes it is.
  bool click(gui::Window& w, std::string_view id) {
    if (!until([&] { return w.exposed() && shows_at(w, w.native_bounds().origin); }, 10s)) return false;
    const auto at = on_screen(w, id);
    if (!at) return false;
    const x11_win::ScreenPoint pointer = x11_win::on_server(w, *at);
    ct::fake_motion(pointer.x, pointer.y);
    ct::fake_sync();
    settle(60ms);
    ct::fake_button(1, true);
    ct::fake_button(1, false);
    ct::fake_sync();
    return true;
  }
};

// The area picker opened by the hotkey, a selection dragged in it with the
// server's pointer from (900, 500) to (1100, 640) device pixels (clear of
// the screen's corner at 200 % too, on a 1366 × 768 screen), and a take of
// it running; the selection as it was dragged (in the picker's points) in
// `dragged`.
void start_a_take(Harness& h, gui::Bounds* dragged = nullptr) {
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
  ASSERT_TRUE(h.until([&] { return h.picker() && h.picker()->exposed(); }, 5s));
  ct::fake_motion(900, 500);
  ct::fake_button(1, true);
  ct::fake_motion(1000, 570);
  ct::fake_motion(1100, 640);
  ct::fake_button(1, false);
  ct::fake_sync();
  ASSERT_TRUE(h.until([&] { return h.picker_view()->selection_ready; }));
  ASSERT_TRUE(h.picker_view()->selection_bounds());
  if (dragged) *dragged = *h.picker_view()->selection_bounds();
  h.edit_picker([](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
    v.apply_picker_action({std::uint8_t(shot_picker::PickerAction::Tag::RecordRegion)}, w, cx);
  });
  ASSERT_TRUE(h.picker_view()->region);
  ASSERT_TRUE(h.until([&] { return h.picker_view()->region->frame_count() >= 3; }, 5s));
}

// The same take stopped, so that it plays back in the panel.
void play_a_take(Harness& h, gui::Bounds* dragged = nullptr) {
  ASSERT_NO_FATAL_FAILURE(start_a_take(h, dragged));
  h.edit_picker([](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
    v.apply_region_record_action({21}, w, cx);  // stop: the take plays back
  });
  ASSERT_EQ(h.picker_view()->region->phase, Phase::Playback);
  ASSERT_TRUE(h.until([&] { return h.read().region_playback_active && h.picker_view()->panel_mode; }));
}

TEST(RegionMiniX11Test, APlaybackMinimisedShowsTheMiniAtTheBottomCentreAndComesBackOrClosesEverything) {
  Harness h;
  ASSERT_NO_FATAL_FAILURE(play_a_take(h));
  gui::Window& picker = *h.picker();

  // The bar's minimise: the picker goes, the mini comes at the bottom centre.
  ASSERT_TRUE(h.click(picker, "play-minimize"));
  ASSERT_TRUE(h.until([&] { return h.mini(); }));
  gui::Window& mini = *h.mini();
  ASSERT_TRUE(h.until([&] { return mini.exposed(); }));
  EXPECT_FALSE(picker.qt_widget()->isVisible());
  EXPECT_TRUE(h.picker_view()->region->minimised);
  const gui::Bounds screen = gui::displays().front().bounds;
  const gui::Point bottom_centre{(screen.size.width - 280) / 2, screen.size.height - 44 - 96};
  ASSERT_TRUE(h.until([&] { return Harness::shows_at(mini, bottom_centre); }, 10s))
      << mini.native_bounds().origin.x << "," << mini.native_bounds().origin.y;

  // "Back to recording": the picker shows again with its take; the mini is gone.
  ASSERT_TRUE(h.click(mini, "region-mini-restore"));
  ASSERT_TRUE(h.until([&] { return !h.mini() && picker.exposed(); }));
  EXPECT_FALSE(h.picker_view()->region->minimised);
  EXPECT_EQ(h.picker_view()->region->phase, Phase::Playback);
  EXPECT_FALSE(x11_win::picker_mailbox().paused.load());

  // Minimised again, the mini's close ends the whole region session.
  ASSERT_TRUE(h.click(picker, "play-minimize"));
  ASSERT_TRUE(h.until([&] { return h.mini(); }));
  ASSERT_TRUE(h.click(*h.mini(), "region-mini-close"));
  ASSERT_TRUE(h.until([&] { return !h.mini() && !h.picker(); }));
  EXPECT_FALSE(h.read().region_playback_active);
}

// Recorded again from the playback panel, the picker covers its display
// again with the area where it was dragged on the screen: the panel's place
// on the server is read in points (at 200 % the server's pixels, taken for
// points, put the area hundreds of points away, off the screen). Within a
// point: the panel, asked for at half a point, stands on a whole pixel.
TEST(RegionMiniX11Test, RecordingAgainPutsTheAreaBackWhereItWasDragged) {
  Harness h;
  gui::Bounds dragged;
  ASSERT_NO_FATAL_FAILURE(play_a_take(h, &dragged));
  // Pressed once the panel stands where it was put, as the user sees it.
  ASSERT_TRUE(h.until([&] { return Harness::shows_at(*h.picker(), h.picker_view()->panel_origin); }, 10s))
      << h.picker()->native_bounds().origin.x << "," << h.picker()->native_bounds().origin.y;
  h.edit_picker([](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
    v.record_again();
    cx.notify();
  });
  ASSERT_TRUE(h.until([&] { return !h.picker_view()->panel_mode; }));
  const auto sel = h.picker_view()->selection_bounds();
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->size, dragged.size);
  EXPECT_LE(std::abs(sel->origin.x - dragged.origin.x), 1) << sel->origin.x << " for " << dragged.origin.x;
  EXPECT_LE(std::abs(sel->origin.y - dragged.origin.y), 1) << sel->origin.y << " for " << dragged.origin.y;
}

// The picker's reading of the server's pointer at the displays' scale, for
// the test's life.
struct DesktopScale {
  double value = gui::displays().front().scale;
  DesktopScale() { capture::set_desktop_scale(value); }
  ~DesktopScale() { capture::set_desktop_scale(1); }
};

// A drawing tool chosen during the take with the pointer on the dimmed
// screen left of the area, where the bar's tools are chosen, and the area
// cut out again on the server.
void choose_beside_the_area(Harness& h, std::uint8_t tool) {
  ct::fake_motion(860, 470);
  ct::fake_sync();
  h.edit_picker([&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
    shot_picker::PickerAction chosen{std::uint8_t(shot_picker::PickerAction::Tag::SelectTool)};
    chosen.byte = tool;
    v.apply_region_record_action(chosen, w, cx);
  });
  ASSERT_TRUE(h.until([&] { return !h.picker_view()->region_covered; }));
  x11_win::sync_with_server();
}

// The one layer drawn is finished and no drag is left open.
bool one_stroke_ended(Harness& h) {
  return h.until([&] {
    const auto& a = h.picker_view()->annotate;
    return !a.drag && a.doc.layers().size() == 1;
  });
}

// A window of another client's under the area, counting the presses it is given.
class PressedWindow {
 public:
  PressedWindow(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height)
      : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    id_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, id_);
    xcb_flush(c_);
  }
  ~PressedWindow() {
    xcb_destroy_window(c_, id_);
    xcb_disconnect(c_);
  }
  bool shown() {
    read();
    return exposed_;
  }
  // Every press the server gave the window so far (a round trip brings them in).
  int presses() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    read();
    return presses_;
  }

 private:
  void read() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      const std::uint8_t type = e->response_type & 0x7F;
      presses_ += type == XCB_BUTTON_PRESS;
      exposed_ = exposed_ || type == XCB_EXPOSE;
      std::free(e);
    }
  }
  xcb_connection_t* c_;
  xcb_window_t id_ = 0;
  int presses_ = 0;
  bool exposed_ = false;
};

// A drawing tool chosen on the bar and a stroke pressed the instant the
// pointer jumps into the area, with no pause for the picker to hear it come:
// the stroke is drawn and the window showing through the area is given no
// press, at 100 % and (the scaled run) at 200 %.
TEST(RegionDrawX11Test, APressTheMomentThePointerEntersTheAreaDrawsThere) {
  PressedWindow beneath(850, 450, 300, 240);
  Harness h;
  const DesktopScale scale;
  ASSERT_TRUE(h.until([&] { return beneath.shown(); }));
  ASSERT_NO_FATAL_FAILURE(start_a_take(h));
  ASSERT_NO_FATAL_FAILURE(choose_beside_the_area(h, shot_picker_annotate::kPen));
  ct::fake_motion(1000, 570);
  ct::fake_button(1, true);
  ct::fake_sync();
  // The rest of the drag comes after the picker has heard the press, as a
  // hand's does.
  ASSERT_TRUE(h.until([&] { return h.picker_view()->region_covered; }));
  x11_win::sync_with_server();
  ct::fake_motion(1030, 585);
  ct::fake_motion(1060, 600);
  ct::fake_button(1, false);
  ct::fake_sync();
  // The drag's moves and release come with the press: the stroke ends where
  // the button was let go, not with the pointer's next moves.
  EXPECT_TRUE(one_stroke_ended(h)) << "the stroke is the picker's, and ended by its release";
  EXPECT_EQ(beneath.presses(), 0) << "the window under the area was pressed";
}

// A slow stroke with a drawing tool just chosen, whose press the server
// has given before the picker reads it, while the picker's poll of the
// pointer (its 50 ms tick, or the pointer leaving it for the area) lands
// first and takes the area in: the stroke starts at the press and ends at
// its release, its moves paced as a hand's.
TEST(RegionDrawX11Test, AStrokeWhosePressIsReadAfterThePollStartsAndEndsWhereTheButtonWent) {
  for (const std::uint8_t tool : {shot_picker_annotate::kPen, shot_picker_annotate::kArrow}) {
    SCOPED_TRACE(::testing::Message() << "tool " << int(tool));
    Harness h;
    const DesktopScale scale;
    ASSERT_NO_FATAL_FAILURE(start_a_take(h));
    ASSERT_NO_FATAL_FAILURE(choose_beside_the_area(h, tool));
    ct::fake_motion(1000, 570);
    ct::fake_button(1, true);
    ct::fake_sync();
    // The press is the server's; the picker polls the pointer before it reads it.
    h.edit_picker([](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>&) { v.sync_region_window(w); });
    x11_win::sync_with_server();
    for (int i = 1; i <= 6; ++i) {
      ct::fake_motion(1000 + 12 * i, 570 + 6 * i);
      ct::fake_sync();
      h.settle(30ms);
    }
    ct::fake_button(1, false);
    ct::fake_sync();
    ASSERT_TRUE(one_stroke_ended(h)) << "the stroke is drawn and ended by its release";
    const gui::Bounds sel = *h.picker_view()->selection_bounds();
    const auto at = [&](double x, double y) {
      return std::array<float, 2>{float((x / scale.value - sel.left()) / sel.size.width),
                                  float((y / scale.value - sel.top()) / sel.size.height)};
    };
    const auto path = h.picker_view()->annotate.doc.layers().front().layer.path_samples(16);
    ASSERT_GE(path.size(), 2u);
    for (const auto& [got, want] : {std::pair{path.front(), at(1000, 570)}, std::pair{path.back(), at(1072, 606)}}) {
      EXPECT_NEAR(got[0], want[0], 0.02) << "the stroke's ends are where the button went down and up";
      EXPECT_NEAR(got[1], want[1], 0.02);
    }
  }
}

// The pointer's look as the server shows it now: its size, hot spot and pixels.
std::vector<std::uint32_t> cursor_on_screen() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  std::vector<std::uint32_t> look;
  if (auto* r = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)) {
    look = {r->width, r->height, r->xhot, r->yhot};
    const std::uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r);
    look.insert(look.end(), px, px + xcb_xfixes_get_cursor_image_cursor_image_length(r));
    free(r);
  }
  xcb_disconnect(c);
  return look;
}

// Over the area, where the catcher lies, the pointer shows the chosen
// tool's cursor as the picker shows it over its own pixels (the text tool's
// I-beam, the drawing tools' crosshair), not the desktop's through the catcher,
// and follows a change of tool.
TEST(RegionDrawX11Test, OverTheAreaThePointerShowsTheChosenToolsCursor) {
  Harness h;
  const DesktopScale scale;
  ASSERT_NO_FATAL_FAILURE(start_a_take(h));
  std::vector<std::vector<std::uint32_t>> seen;
  for (const auto& [tool, want] : {std::pair{shot_picker_annotate::kText, gui::CursorStyle::IBeam},
                                   std::pair{shot_picker_annotate::kPen, gui::CursorStyle::Crosshair}}) {
    SCOPED_TRACE(::testing::Message() << "tool " << int(tool));
    ASSERT_NO_FATAL_FAILURE(choose_beside_the_area(h, tool));
    const auto& catcher = h.picker_view()->hole_catcher;
    ASSERT_TRUE(catcher);
    EXPECT_EQ(catcher->shown_cursor(), want);
    ct::fake_motion(1000, 570);
    ct::fake_sync();
    x11_win::sync_with_server();
    seen.push_back(cursor_on_screen());
    ASSERT_FALSE(seen.back().empty());
  }
  // Where the catcher showed the desktop's cursor, both looked alike.
  EXPECT_NE(seen[0], seen[1]) << "the I-beam and the crosshair look alike over the area";
}

// The rows of a BGRA picture that differ from white, counted.
int inked_rows(const std::vector<std::uint8_t>& bgra, std::uint32_t width) {
  int rows = 0;
  for (std::size_t y = 0; y < bgra.size() / 4 / width; ++y)
    rows += std::any_of(bgra.begin() + std::ptrdiff_t(y * width * 4), bgra.begin() + std::ptrdiff_t((y + 1) * width * 4),
                        [](std::uint8_t b) { return b < 128; });
  return rows;
}

// Text typed on the take is as tall in points at 200 % (the scaled run) as
// at 100 %, in the exported frame as in the box it was typed in: the
// default size on this 100-point-wide area is a 12-point font, whose
// capitals stand some 8 points high.
TEST(RegionDrawX11Test, TextTypedOnTheTakeHasItsSizeInPoints) {
  Harness h;
  const DesktopScale scale;
  ASSERT_NO_FATAL_FAILURE(start_a_take(h));
  ASSERT_NO_FATAL_FAILURE(choose_beside_the_area(h, shot_picker_annotate::kText));
  // The text tool's size row put away: it is not what is measured here.
  h.edit_picker([](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
    v.annotate.flyout = shot_picker_annotate::kFlyoutNone;
    cx.notify();
  });
  ct::fake_motion(960, 540);
  ct::fake_button(1, true);
  ct::fake_button(1, false);
  ct::fake_sync();
  ASSERT_TRUE(h.until([&] { return h.picker_view()->annotate.text_edit.has_value(); }));
  float typed_points = 0;
  h.edit_picker([&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>&) {
    v.annotate.text_edit->field.insert(std::nullopt, "HH");
    const auto canvas = v.canvas_size(w.viewport_size());
    shot_picker_annotate::sync_text_layer(v.annotate, canvas);
    typed_points = shot_picker_annotate::text_edit_rect(v.annotate, *v.selection_bounds(), canvas)->font_size;
    v.commit_text_edit(w);
  });
  EXPECT_NEAR(typed_points, 12, 0.5) << "the box the text is typed in";

  const auto& s = *h.picker_view()->region;
  ASSERT_TRUE(s.driver && s.driver->latest_frame());
  const std::uint32_t width = s.driver->latest_frame()->width, height = s.driver->latest_frame()->height;
  const std::vector<std::uint8_t> white(std::size_t(width) * height * 4, 255);
  const std::vector<region_record::LayerKeyframe> drawn{{shot_picker_annotate::snapshot_layers(h.picker_view()->annotate), 0}};
  region_record::RegionComposeOptions options;
  options.show_cursor = options.show_left_clicks = options.show_keys = options.show_progress = false;
  options.pixels_per_point = region_record::take_pixels_per_point(width, s.region.width);
  const region_record::RegionLogs logs{{}, drawn, {}, {}, {}};
  const double ink = inked_rows(region_record::compose_frame(white, width, height, 0, logs, options), width);
  EXPECT_NEAR(ink / options.pixels_per_point, 8.5, 2.5) << "the capitals' height in the exported frame, in points";
}

}  // namespace
}  // namespace pivra::windows
