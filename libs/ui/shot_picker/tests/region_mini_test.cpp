// A take in playback put aside: the region mini window's placement, the
// minimise that opens it only for a take in playback, its handlers, and the
// pickers set aside while the application is in the background; and the
// playback panel the picker becomes meanwhile, where it goes and how the
// picker enters and leaves it.

#include <gtest/gtest.h>

#include <QWidget>

#include "ui/services/brand.h"
#include "ui/shot_picker/region/record_bar.h"
#include "ui/shot_picker/tests/picker_harness.h"
#include "ui/shot_windows/mini_recorder_view.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/monitors.h"

namespace pivra::shot_picker {
namespace {

using namespace std::chrono_literals;
using Phase = RegionRecordState::Phase;
using shot_windows::RegionPlayMiniView;

TEST(RegionMiniPlacementTest, TheBarOpensAtTheBottomCentreOfTheDisplayUnderThePointer) {
  const gui::DisplayInfo big{0, "big", {{0, 0}, {2560, 1440}}, 1, true};
  const gui::DisplayInfo side{1, "side", {{2560, 0}, {1920, 1080}}, 1, false};
  struct Row {
    const char* what;
    std::optional<gui::Point> pointer;
    std::vector<gui::DisplayInfo> displays;
    std::optional<std::size_t> display;
    gui::Point origin;  // relative to the display's top-left
  };
  const Row rows[] = {
      {"on the primary display at its corner", gui::Point{0, 0}, {big, side}, 0, {1140, 1300}},
      {"on the second display", gui::Point{3000, 500}, {big, side}, 1, {820, 940}},
      {"on the shared edge: the first display in order", gui::Point{2560, 100}, {big, side}, 0, {1140, 1300}},
      {"on no display: the primary one", gui::Point{-50, -50}, {side, big}, 0, {1140, 1300}},
      {"no pointer: the primary one", std::nullopt, {big, side}, 0, {1140, 1300}},
      {"no display at all", gui::Point{10, 10}, {}, std::nullopt, {820, 940}},
  };
  for (const Row& r : rows) {
    const gui::WindowOptions o = RegionPlayMiniView::window_options(r.pointer, r.displays);
    EXPECT_EQ(o.display, r.display) << r.what;
    EXPECT_FLOAT_EQ(o.origin.x, r.origin.x) << r.what;
    EXPECT_FLOAT_EQ(o.origin.y, r.origin.y) << r.what;
    EXPECT_EQ(o.size, (gui::Size{280, 44})) << r.what;
  }
  const gui::WindowOptions o = RegionPlayMiniView::window_options(gui::Point{0, 0}, {big});
  EXPECT_EQ(o.role, "Pivra Region Mini");
  EXPECT_EQ(o.kind, gui::WindowKind::PopUp);
  EXPECT_TRUE(o.movable && o.show && o.transparent);
  EXPECT_FALSE(o.focus || o.resizable || o.minimizable || o.centered);
}

// A picker listed in the state as the screenshot flows list it, with a take
// of ten frames that plays back.
struct ListedPicker : PickerHarness {
  ListedPicker() {
    x11_win::picker_mailbox().paused.store(false);
    drag({40, 40}, {240, 160});
    update([&](state::AppState& s, auto&) { s.window_slots.shot_area_pickers = {picker}; });
    edit([&](ShotAreaPickerView& v, gui::Window& win, gui::Context<ShotAreaPickerView>& cx) {
      cx.notify();
      RegionRecordState s;
      s.region = {1040, 40, 8, 6};
      region_record::RegionTake take;
      for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(take.add(i * 100, std::vector<std::uint8_t>(8 * 6 * 4, std::uint8_t(i * 20)), 8, 6));
      s.frames = take.frames();
      s.recorded_ms = s.trim_end_ms = 900;
      s.phase = Phase::Playback;
      v.region = std::move(s);
      v.region_window = win.id();
    });
  }
  ~ListedPicker() {
    x11_win::picker_mailbox().paused.store(false);
    x11_win::set_activation_watch(false);
  }
  const RegionRecordState& rec() { return *view().region; }
  void mutate(const std::function<void(RegionRecordState&)>& fn) {
    edit([&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
      fn(*v.region);
      cx.notify();
    });
  }
  // The playback bar's minimise, as a click on it sends it.
  void minimise() {
    edit([&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
      v.apply_region_play_action({22}, w, cx);
    });
  }
  std::vector<gui::WindowHandle<RegionPlayMiniView>> minis() { return gui::windows_of<RegionPlayMiniView>(app); }
  gui::Window& mini() { return *minis().front().window(app); }
  void click_mini(std::string_view id) {
    gui::Window& w = mini();
    w.draw();
    const gui::Node* n = w.tree().find(id);
    ASSERT_NE(n, nullptr) << id;
    const gui::Point at = n->bounds.center();
    w.dispatch_mouse_down({gui::MouseButton::Left, at});
    w.dispatch_mouse_up({gui::MouseButton::Left, at});
    settle(20ms);
  }
  bool picker_shown() { return window().qt_widget()->isVisible(); }
};

TEST(RegionMiniTest, OnlyATakeInPlaybackIsMinimisedAndASecondMinimiseReplacesTheMini) {
  ListedPicker h;
  h.mutate([](RegionRecordState& s) { s.phase = Phase::Recording; });
  h.minimise();
  h.settle(20ms);
  EXPECT_TRUE(h.minis().empty()) << "a take still recording is not put aside";
  EXPECT_FALSE(h.rec().minimised);
  EXPECT_TRUE(h.picker_shown());

  h.mutate([](RegionRecordState& s) {
    s.phase = Phase::Playback;
    s.open_menu = 4;
    s.save_dialog_open = true;
  });
  h.window().draw();
  ASSERT_NE(h.node("play-minimize"), nullptr) << "the bar offers the minimise";
  h.minimise();
  h.settle(20ms);
  ASSERT_EQ(h.minis().size(), 1u);
  EXPECT_TRUE(h.rec().minimised);
  EXPECT_EQ(h.rec().open_menu, 0);
  EXPECT_FALSE(h.rec().save_dialog_open);
  EXPECT_FALSE(h.picker_shown());
  EXPECT_TRUE(x11_win::picker_mailbox().paused.load()) << "keys typed elsewhere are not the hidden picker's";
  h.edit([](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
    EXPECT_FALSE(v.region_record_key_down("q", w, cx)) << "no quick save from a key the mini's user typed";
  });
  EXPECT_FALSE(h.rec().exporting);
  const gui::WindowId first = h.minis().front().id();
  // The mini's first frame: no save runs, so no percentage.
  EXPECT_EQ(pickers::fakes::Harness::text_of(h.mini(), "region-mini-pct"), "");
  EXPECT_NE(h.mini().tree().find("region-mini-restore"), nullptr);

  h.mutate([](RegionRecordState& s) { s.minimised = false; });
  h.minimise();
  h.settle(20ms);
  ASSERT_EQ(h.minis().size(), 1u) << "the older mini closed";
  EXPECT_NE(h.minis().front().id(), first);
}

TEST(RegionMiniTest, BackToRecordingBringsThePickerBackAndCancelStopsOnlyARunningSave) {
  ListedPicker h;
  h.minimise();
  h.settle(20ms);
  ASSERT_EQ(h.minis().size(), 1u);

  // Cancel with no save running changes nothing and keeps the mini.
  h.mutate([](RegionRecordState& s) { s.export_cancel = std::make_shared<std::atomic<bool>>(false); });
  const auto percent = region_save_percent(h.state, h.app);
  EXPECT_FALSE(percent);
  cancel_region_saves(h.state, h.app);
  EXPECT_FALSE(h.rec().export_cancel->load());

  // A save at 40 %: the mini says so and its Cancel sets the save's flag.
  h.mutate([](RegionRecordState& s) {
    s.exporting = true;
    s.export_percent = 40;
  });
  // The mini's own refresh picks the save up.
  EXPECT_TRUE(h.until([&] { return pickers::fakes::Harness::text_of(h.mini(), "region-mini-pct") == "Saving 40%"; }));
  h.click_mini("region-mini-cancel");
  EXPECT_TRUE(h.rec().export_cancel->load());
  EXPECT_EQ(h.minis().size(), 1u) << "the mini stays while the save ends";

  h.mutate([](RegionRecordState& s) { s.exporting = false; });
  h.window().draw();
  h.click_mini("region-mini-restore");
  EXPECT_TRUE(h.minis().empty());
  EXPECT_FALSE(h.rec().minimised);
  EXPECT_TRUE(h.picker_shown());
  EXPECT_FALSE(x11_win::picker_mailbox().paused.load());
}

TEST(RegionMiniTest, TheHandlersLeavePickersThatHaveGoneAlone) {
  ListedPicker h;
  h.minimise();
  h.settle(20ms);
  ASSERT_EQ(h.minis().size(), 1u);
  h.window().close();
  h.settle(20ms);
  // The state still lists the closed picker: every handler skips it.
  EXPECT_FALSE(region_save_percent(h.state, h.app));
  cancel_region_saves(h.state, h.app);
  h.click_mini("region-mini-restore");
  EXPECT_TRUE(h.minis().empty());
  open_region_mini(h.state, h.app);
  EXPECT_TRUE(h.minis().empty()) << "no picker, no mini";
}

TEST(RegionActivationTest, ThePickersStandAsideWhileTheApplicationIsInTheBackground) {
  ListedPicker h;
  auto& mailbox = x11_win::picker_mailbox();
  // Without a playback the application's activation is none of the pickers' business.
  h.mutate([](RegionRecordState& s) { s.phase = Phase::Recording; });
  h.window().draw();
  h.settle(10ms);
  EXPECT_FALSE(h.read().region_playback_active);
  region_playback_app_active(false, h.app);
  EXPECT_FALSE(h.view().suspended);

  // In playback the picker's frame tells the state, and the activation watch is on.
  h.mutate([](RegionRecordState& s) {
    s.phase = Phase::Playback;
    s.open_menu = 3;
  });
  h.window().draw();
  h.settle(10ms);
  ASSERT_TRUE(h.read().region_playback_active);
  x11_win::on_resign_active(h.app);
  EXPECT_EQ(x11_win::take_activation_change(), 1);

  mailbox.dwell_letter.store('q');
  region_playback_app_active(false, h.app);
  EXPECT_TRUE(h.view().suspended);
  EXPECT_EQ(h.rec().open_menu, 0);
  EXPECT_TRUE(mailbox.paused.load());
  EXPECT_EQ(mailbox.dwell_letter.load(), 0u) << "a key typed into the other application is dropped";
  region_playback_app_active(false, h.app);  // once more: nothing new
  EXPECT_TRUE(h.view().suspended);

  region_playback_app_active(true, h.app);
  EXPECT_FALSE(h.view().suspended);
  EXPECT_FALSE(mailbox.paused.load());
  EXPECT_FALSE(picker_flags().input_suspended.load());

  // Minimised, the monitors stay quiet through an activation.
  h.minimise();
  h.settle(20ms);
  region_playback_app_active(false, h.app);
  region_playback_app_active(true, h.app);
  EXPECT_FALSE(h.view().suspended);
  EXPECT_TRUE(mailbox.paused.load());

  // Leaving playback tells the state again.
  h.edit([](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>&) { v.record_again(); });
  h.window().draw();
  h.settle(10ms);
  EXPECT_FALSE(h.read().region_playback_active);
}

TEST(PlaybackPanelPlaceTest, ThePanelHoldsTheAreaAndItsBarCentredOnItAndStaysOnTheDisplay) {
  const gui::Bounds hd{{0, 0}, {1920, 1080}}, under_top_panel{{0, 28}, {1920, 1052}};
  struct Row {
    const char* what;
    gui::Bounds selection;
    std::optional<gui::Bounds> display;
    gui::Bounds frame;
    gui::Point selection_in_panel;
  };
  const Row rows[] = {
      // The bar's 613 and 32 wide, 400 high: the extra height (400 − 50 − 134) split, 40 + 108 over the area.
      {"a small area", {{800, 500}, {100, 50}}, hd, {{527.5f, 352}, {645, 400}}, {272.5f, 148}},
      {"an area wider than the least width", {{300, 300}, {800, 200}}, hd, {{284, 227}, {832, 400}}, {16, 73}},
      // Held on the display, the panel takes the picture along, clear of
      // the close button at its top right.
      {"near the right and top edges", {{1850, 10}, {60, 40}}, hd, {{1275, 0}, {645, 400}}, {569, 40}},
      {"at the top under a 28-point top panel", {{400, 2}, {800, 300}}, under_top_panel, {{384, 28}, {832, 434}},
       {16, 40}},
      {"a small area under a 28-point top panel", {{1000, 2}, {100, 50}}, under_top_panel,
       {{727.5f, 28}, {645, 400}}, {272.5f, 40}},
      {"taller than the display: cut to it, at its top", {{100, 50}, {300, 1000}}, hd, {{0, 0}, {645, 1080}},
       {100, 50}},
      {"on a display right of the first", {{2500, 400}, {100, 50}}, gui::Bounds{{1920, 0}, {1280, 1024}},
       {{2227.5f, 252}, {645, 400}}, {272.5f, 148}},
      {"on a display narrower than the panel", {{40, 40}, {100, 50}}, gui::Bounds{{0, 0}, {400, 300}},
       {{0, 0}, {400, 300}}, {40, 40}},
      {"no display: at the origin, at its full size", {{800, 500}, {100, 50}}, std::nullopt,
       {{10, 20}, {645, 400}}, {529, 256}},
  };
  for (const Row& r : rows) {
    const PanelPlace got = playback_panel_place(r.selection, r.display, {10, 20});
    EXPECT_EQ(got.frame, r.frame) << r.what;
    EXPECT_EQ(got.selection, r.selection_in_panel) << r.what;
    // The picture lies inside the panel, and the hold says how far it moved it.
    const gui::Bounds picture{{got.frame.left() + got.selection.x, got.frame.top() + got.selection.y},
                              r.selection.size};
    EXPECT_GE(picture.left(), got.frame.left()) << r.what;
    EXPECT_GE(picture.top(), got.frame.top()) << r.what;
    EXPECT_LE(picture.right(), got.frame.right()) << r.what;
    EXPECT_LE(picture.bottom(), got.frame.bottom()) << r.what;
    EXPECT_EQ(picture.left() - got.held_by.x, r.selection.left()) << r.what;
    EXPECT_EQ(picture.top() - got.held_by.y, r.selection.top()) << r.what;
  }
  // The room is what a top panel leaves of the display: an area near the top
  // puts the panel (and its close button) under the top panel.
  struct Room {
    const char* what;
    std::optional<gui::Bounds> work_area;
    gui::Bounds room;
  } const rooms[] = {
      {"no work area known", std::nullopt, hd},
      {"a 28-point top panel", gui::Bounds{{0, 28}, {1920, 1052}}, {{0, 28}, {1920, 1052}}},
      {"the work area of the whole desktop, two displays", gui::Bounds{{0, 28}, {3200, 1052}}, {{0, 28}, {1920, 1052}}},
      {"a work area off the display", gui::Bounds{{1920, 0}, {1280, 1024}}, hd},
  };
  for (const Room& r : rooms) EXPECT_EQ(panel_room(hd, r.work_area), r.room) << r.what;
  const PanelPlace under_panel =
      playback_panel_place({{1850, 10}, {60, 40}}, panel_room(hd, rooms[1].work_area), {10, 20});
  EXPECT_EQ(under_panel.frame, (gui::Bounds{{1275, 28}, {645, 400}}));
  EXPECT_EQ(under_panel.selection, (gui::Point{569, 40})) << "under the close button, not under the top panel";
}

// The picker on a 1920 × 1080 display with the area from `from` to `to`
// drawn, and its playback panel's first step run.
void play_area(ListedPicker& h, gui::Point from, gui::Point to) {
  h.edit([&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
    v.display_size = {1920, 1080};
    v.anchor = from;
    v.current = to;
    cx.notify();
  });
  h.window().draw();
  h.settle(10ms);
}

TEST(PlaybackPanelTest, PlaybackMakesThePickerThePanelOneStepAtATimeAndLeavingGivesTheOverlayBack) {
  ListedPicker h;
  // A display of 1920 × 1080 at (1000, 0), the area 100 × 50 at (800, 500) on it.
  play_area(h, {800, 500}, {900, 550});
  ASSERT_TRUE(h.view().panel_mode);
  EXPECT_FALSE(h.view().panel_step_pending);
  EXPECT_EQ(h.view().panel_origin, (gui::Point{1527.5f, 352}));
  EXPECT_EQ(h.view().selection_bounds(), (gui::Bounds{{272.5f, 148}, {100, 50}})) << "the area where the panel holds it";
  EXPECT_NE(h.node("region-play-close"), nullptr);
  EXPECT_EQ(h.node("shot-picker-frozen"), nullptr);
  const std::string panel_title = h.window().title();
  EXPECT_EQ(panel_title, "Vantrel Area Playback") << "listed by what it is";

  // A press on the panel's ground, or a drag of its move button, moves the
  // window: neither starts a selection nor moves the area inside it.
  const gui::Node* move = h.node("play-move");
  ASSERT_NE(move, nullptr);
  const gui::Point move_at = move->bounds.center();
  for (const gui::Point at : {gui::Point{20, 380}, move_at}) {
    h.window().dispatch_mouse_down({gui::MouseButton::Left, at});
    h.window().dispatch_mouse_move({{at.x + 40, at.y - 30}, gui::MouseButton::Left});
    h.window().dispatch_mouse_up({gui::MouseButton::Left, {at.x + 40, at.y - 30}});
    EXPECT_FALSE(h.view().dragging);
    EXPECT_FALSE(h.view().region->box_moving);
    EXPECT_EQ(h.view().selection_bounds(), (gui::Bounds{{272.5f, 148}, {100, 50}}));
  }

  // Only one step waits at a time: what the render wants next is asked once it has run.
  h.edit([](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
    v.record_again();
    v.sync_playback_panel(w, cx);
    EXPECT_TRUE(v.panel_step_pending);
    v.region->phase = Phase::Playback;
    v.sync_playback_panel(w, cx);
    v.region->phase = Phase::Idle;
    cx.notify();
  });
  h.settle(10ms);
  h.window().draw();
  h.settle(10ms);
  EXPECT_FALSE(h.view().panel_mode);
  EXPECT_FALSE(h.view().panel_step_pending);
  EXPECT_EQ(h.view().selection_bounds(), (gui::Bounds{{800, 500}, {100, 50}})) << "back where it was on the screen";
  EXPECT_EQ(h.node("region-play-close"), nullptr);
  EXPECT_EQ(h.window().title(), brand::own_window_title(h.window().role()));
}

TEST(PlaybackPanelTest, AnAreaAtTheDisplaysTopPlaysInsideThePanelAndGoesBackWhereItWas) {
  ListedPicker h;
  play_area(h, {800, 2}, {1600, 302});
  ASSERT_TRUE(h.view().panel_mode);
  EXPECT_EQ(h.view().selection_bounds(), (gui::Bounds{{16, 40}, {800, 300}})) << "under the close button";
  const gui::Node* close = h.node("region-play-close");
  ASSERT_NE(close, nullptr);
  EXPECT_LE(close->bounds.bottom(), 40) << "the close button over the picture";
  h.edit([](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
    v.record_again();
    cx.notify();
  });
  h.window().draw();
  h.settle(10ms);
  ASSERT_FALSE(h.view().panel_mode);
  EXPECT_EQ(h.view().selection_bounds(), (gui::Bounds{{800, 2}, {800, 300}})) << "back where it was on the screen";
}

TEST(PlaybackPanelTest, ThePanelsCloseButtonClosesThePlayback) {
  ListedPicker h;
  h.window().draw();
  h.settle(10ms);
  ASSERT_TRUE(h.view().panel_mode);
  const gui::Node* close = h.node("region-play-close");
  ASSERT_NE(close, nullptr);
  const gui::Point at = close->bounds.center();
  h.window().dispatch_mouse_down({gui::MouseButton::Left, at});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, at});
  EXPECT_TRUE(h.view().hidden);
}

}  // namespace
}  // namespace pivra::shot_picker
