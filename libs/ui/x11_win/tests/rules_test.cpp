// The rules of the window helpers, without a display: bindings and the
// monitors' handling of keys and clicks, capture exclusion by title, overlay
// titles, display lookup, bar and dropdown fitting, holes, colours, the taskbar rule,
// the dialog list, which Expose events a map made and when a framed
// window's place is read again.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QColor>

#include "ui/x11_win/bar_window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/color_panel.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/framed_places.h"
#include "ui/x11_win/hole_shields.h"
#include "ui/x11_win/map_exposes.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/overlays.h"

namespace pivra::x11_win {
namespace {

// A series of events of one connection, and which of them the rule drops.
TEST(MapExposes, DropsOnlyTheExposeSeriesOfAMap) {
  struct Ev {
    std::uint8_t type;
    std::uint32_t window;
    std::uint16_t count = 0;    // Expose: how many follow
    std::uint32_t parent = 0;  // MapNotify heard through the parent: not the window's own
    bool dropped = false;
    bool managed = false;  // MapNotify of a window the window manager manages
    std::uint16_t sequence = 0;  // of the request the server made the event at
  };
  const auto event = [](const Ev& e) {
    xcb_generic_event_t raw{};
    raw.sequence = e.sequence;
    if (e.type == XCB_MAP_NOTIFY) {
      auto& m = reinterpret_cast<xcb_map_notify_event_t&>(raw);
      m.response_type = XCB_MAP_NOTIFY;
      m.event = e.parent ? e.parent : e.window;
      m.window = e.window;
      m.override_redirect = !e.managed;
    } else if (e.type == XCB_EXPOSE) {
      auto& x = reinterpret_cast<xcb_expose_event_t&>(raw);
      x.response_type = XCB_EXPOSE | 0x80;  // sent bit ignored
      x.window = e.window;
      x.count = e.count;
    } else {
      auto& c = reinterpret_cast<xcb_configure_notify_event_t&>(raw);
      c.response_type = e.type;
      c.event = c.window = e.window;
    }
    return raw;
  };
  const struct {
    const char* name;
    std::vector<Ev> events;
  } cases[] = {
      {"a map's series of three", {{XCB_MAP_NOTIFY, 1}, {XCB_EXPOSE, 1, 2, 0, true}, {XCB_EXPOSE, 1, 1, 0, true},
                                   {XCB_EXPOSE, 1, 0, 0, true}, {XCB_EXPOSE, 1, 0}}},
      {"an exposure with no map before", {{XCB_EXPOSE, 1, 0}}},
      {"another window's exposure", {{XCB_MAP_NOTIFY, 1}, {XCB_EXPOSE, 2, 0}, {XCB_EXPOSE, 1, 0, 0, true}}},
      {"a move between ends the series", {{XCB_MAP_NOTIFY, 1}, {XCB_CONFIGURE_NOTIFY, 1}, {XCB_EXPOSE, 1, 0}}},
      {"unmapped before its exposure", {{XCB_MAP_NOTIFY, 1}, {XCB_UNMAP_NOTIFY, 1}, {XCB_EXPOSE, 1, 0}}},
      {"the parent's notification", {{XCB_MAP_NOTIFY, 1, 0, 9}, {XCB_EXPOSE, 1, 0}}},
      {"a managed window's map", {{XCB_MAP_NOTIFY, 1, 0, 0, false, true}, {XCB_EXPOSE, 1, 0}}},
      // Mapped wholly covered, no Expose then: its uncovering comes later.
      {"an exposure at a later request", {{XCB_MAP_NOTIFY, 1}, {XCB_EXPOSE, 1, 0, 0, false, false, 7},
                                          {XCB_EXPOSE, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapExposes rule;
    for (const Ev& e : c.events) EXPECT_EQ(rule.drop(event(e)), e.dropped);
  }
}

// A series of events of one connection, and the window whose place the rule
// reads again at each. Our ids carry 0x400000 under the mask 0x1FFFFF; the
// root is 0x50d, a manager's frame 0x202914.
TEST(FramedPlaces, ReadsAPlaceAtTheEndOfTheFirstExposeSeriesAfterAFrame) {
  constexpr std::uint32_t kRoot = 0x50d, kFrame = 0x202914, kMine = 0x40001d, kMyChild = 0x400030,
                          kOther = 0x400022;
  struct Ev {
    std::uint8_t type;
    std::uint32_t window;
    std::uint32_t parent = 0;  // ReparentNotify: the new parent; else the window heard through, 0 = its own
    std::uint16_t count = 0;   // Expose: how many follow
    std::optional<std::uint32_t> reread = std::nullopt;
  };
  const auto event = [](const Ev& e) {
    xcb_generic_event_t raw{};
    switch (e.type) {
      case XCB_REPARENT_NOTIFY: {
        auto& r = reinterpret_cast<xcb_reparent_notify_event_t&>(raw);
        r.response_type = XCB_REPARENT_NOTIFY;
        r.event = r.window = e.window;
        r.parent = e.parent;
        break;
      }
      case XCB_EXPOSE: {
        auto& x = reinterpret_cast<xcb_expose_event_t&>(raw);
        x.response_type = XCB_EXPOSE;
        x.window = e.window;
        x.count = e.count;
        break;
      }
      default: {  // UnmapNotify and DestroyNotify share their layout's start
        auto& u = reinterpret_cast<xcb_unmap_notify_event_t&>(raw);
        u.response_type = e.type;
        u.event = e.parent ? e.parent : e.window;
        u.window = e.window;
      }
    }
    return raw;
  };
  const struct {
    const char* name;
    std::vector<Ev> events;
  } cases[] = {
      {"framed, then exposed in three", {{XCB_REPARENT_NOTIFY, kMine, kFrame}, {XCB_EXPOSE, kMine, 0, 2},
                                         {XCB_EXPOSE, kMine, 0, 1}, {XCB_EXPOSE, kMine, 0, 0, kMine},
                                         {XCB_EXPOSE, kMine, 0, 0}}},
      {"an exposure with no frame before", {{XCB_EXPOSE, kMine, 0, 0}}},
      {"another window's exposure", {{XCB_REPARENT_NOTIFY, kMine, kFrame}, {XCB_EXPOSE, kOther, 0, 0},
                                     {XCB_EXPOSE, kMine, 0, 0, kMine}}},
      {"taken back to the root first", {{XCB_REPARENT_NOTIFY, kMine, kFrame}, {XCB_REPARENT_NOTIFY, kMine, kRoot},
                                        {XCB_EXPOSE, kMine, 0, 0}}},
      {"put into a window of ours", {{XCB_REPARENT_NOTIFY, kMyChild, kMine}, {XCB_EXPOSE, kMyChild, 0, 0}}},
      {"a foreign window framed", {{XCB_REPARENT_NOTIFY, 0x600001, kFrame}, {XCB_EXPOSE, 0x600001, 0, 0}}},
      {"unmapped before its exposure", {{XCB_REPARENT_NOTIFY, kMine, kFrame}, {XCB_UNMAP_NOTIFY, kMine},
                                        {XCB_EXPOSE, kMine, 0, 0}}},
      {"the frame's notification of the unmap", {{XCB_REPARENT_NOTIFY, kMine, kFrame},
                                                 {XCB_UNMAP_NOTIFY, kMine, kFrame},
                                                 {XCB_EXPOSE, kMine, 0, 0, kMine}}},
      {"destroyed before its exposure", {{XCB_REPARENT_NOTIFY, kMine, kFrame}, {XCB_DESTROY_NOTIFY, kMine},
                                         {XCB_EXPOSE, kMine, 0, 0}}},
      {"framed anew after a hide", {{XCB_REPARENT_NOTIFY, kMine, kFrame}, {XCB_EXPOSE, kMine, 0, 0, kMine},
                                    {XCB_UNMAP_NOTIFY, kMine}, {XCB_REPARENT_NOTIFY, kMine, kRoot},
                                    {XCB_REPARENT_NOTIFY, kMine, 0x202e42}, {XCB_EXPOSE, kMine, 0, 0, kMine}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FramedPlaces rule(kRoot, 0x400000, 0x1FFFFF);
    for (const Ev& e : c.events) EXPECT_EQ(rule.reread(event(e)), e.reread);
  }
}

TEST(Bindings, NormalizeToOneSpelling) {
  const std::pair<const char*, const char*> cases[] = {
      {"Shift-Cmd-A", "cmd-shift-a"},       {"fn-Ctrl-Option-K", "ctrl-alt-k"},
      {"Shift-Cmd", ""},                    {"super-shift-control-1", "ctrl-cmd-shift-1"},
      {"win-a-b", "cmd-b"},                 {"", ""},
      {"platform-alt-F5", "alt-cmd-f5"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(normalize_binding(in), want) << in;
}

MonitorEvent key(std::uint16_t code, std::uint32_t flags = 0, char32_t ch = 0) {
  return {MonitorEvent::Kind::KeyDown, code, flags, ch};
}
const MonitorEvent kRightClick{MonitorEvent::Kind::RightMouseDown};

struct PickerTest : ::testing::Test {
  void SetUp() override {
    remove_picker_monitors();  // a cleared mailbox
    picker_mailbox().active = true;
    set_picker_bindings("Shift-Cmd-A", "alt-2");
  }
  void TearDown() override { remove_picker_monitors(); }
  PickerMailbox& box = picker_mailbox();
};

TEST_F(PickerTest, LocalHandlerSwallowsWhatThePickerTakes) {
  struct Case {
    const char* name;
    MonitorEvent event;
    bool ocr, status_item;
    bool passes, cancel;
    std::uint32_t hotkey, navigation;
  };
  const Case cases[] = {
      {"escape", key(kKeyEscape), false, false, false, true, 0, 0},
      {"escape on the tray icon", key(kKeyEscape), false, true, true, true, 0, 0},
      {"right click", kRightClick, false, false, false, true, 0, 0},
      {"right click on the OCR window", kRightClick, true, false, true, false, 0, 0},
      {"first binding", key(0, kCommand | kShift, U'A'), false, false, false, false, 1, 0},
      {"second binding", key(0, kOption, U'2'), false, false, false, false, 2, 0},
      {"shift tab", key(kKeyTab, kShift), false, false, false, false, 0, 0x107},
      {"forward delete", key(kKeyForwardDelete), false, false, false, false, 0, 6},
      {"ctrl left arrow", key(kKeyLeft, kCommand), false, false, true, false, 0, 0},
      {"plain letter", key(0, 0, U'x'), false, false, true, false, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(local_picker_event(c.event, c.ocr, c.status_item), c.passes) << c.name;
    EXPECT_EQ(box.cancel_requested.load(), c.cancel) << c.name;
    EXPECT_EQ(box.matched_hotkey.load(), c.hotkey) << c.name;
    EXPECT_EQ(box.navigation_key.load(), c.navigation) << c.name;
  }
}

TEST_F(PickerTest, EscapeGoesToThePickerWindowWhileItHasAStepToTakeBack) {
  box.escape_steps_back = true;
  EXPECT_TRUE(local_picker_event(key(kKeyEscape), false, false));
  EXPECT_FALSE(box.cancel_requested);
  global_picker_event(key(kKeyEscape), false);  // elsewhere on the desktop it still cancels
  EXPECT_TRUE(box.cancel_requested);
  remove_picker_monitors();
  EXPECT_FALSE(box.escape_steps_back);
}

TEST_F(PickerTest, NothingHappensWhilePausedOrInactive) {
  box.paused = true;
  EXPECT_TRUE(local_picker_event(key(kKeyEscape), false, false));
  global_picker_event(key(kKeyEscape), false);
  EXPECT_FALSE(box.cancel_requested);
  remove_picker_monitors();
  EXPECT_FALSE(box.active);
  global_picker_event(kRightClick, false);
  EXPECT_FALSE(box.cancel_requested);
}

TEST_F(PickerTest, GlobalHandlerListens) {
  global_picker_event(kRightClick, true);  // on the text-recognition window
  EXPECT_FALSE(box.cancel_requested);
  global_picker_event(key(kKeyDown, kShift), false);
  EXPECT_EQ(box.navigation_key, 0x104u);
  global_picker_event(key(kKeyUp, kControl), false);  // a chord: no navigation
  EXPECT_EQ(box.navigation_key, 0x104u);
  global_picker_event(key(kKeyEscape), false);
  EXPECT_TRUE(box.cancel_requested);
}

TEST_F(PickerTest, EmptyBindingNeverMatches) {
  set_picker_bindings("Shift-Cmd", "");
  EXPECT_FALSE(match_hotkey_event(key(0, kCommand | kShift, U'a')));
  EXPECT_FALSE(match_hotkey_event(key(0, 0, U'-')));
  EXPECT_EQ(box.matched_hotkey, 0u);
}

TEST(CaptureExclusion, TitlesSizesAndSwitches) {
  struct Case {
    const char* title;
    std::int64_t number;
    double width, height;
    CaptureSwitchValues switches;
    bool captured;
  };
  const CaptureSwitchValues off{};
  const CaptureSwitchValues bars{.shows_bars = true};
  const CaptureSwitchValues own{.shows_own_windows = true};
  const CaptureSwitchValues ocr{.shows_ocr_window = true};
  const CaptureSwitchValues follow{.followed_window = 42};
  const CaptureSwitchValues follow_bars{.shows_bars = true, .followed_window = 42};
  const Case cases[] = {
      {"  Pivra Shot Toast ", 1, 800, 600, off, false},
      {"  Pivra Shot Toast ", 1, 800, 600, own, true},
      {"Pivra Overlay 2", 1, 1920, 1080, off, false},
      {"Pivra Overlay2", 1, 1920, 1080, off, true},
      {"", 1, 300, 800, off, false},
      {"", 1, 300, 800, bars, true},
      {"", 1, 800, 600, off, true},
      {"Settings", 1, 800, 600, off, true},
      {"设置", 1, 800, 600, off, true},
      {"Pivra Record Bar", 1, 500, 60, off, false},
      {"Pivra Capture Bar", 1, 700, 64, off, false},
      {"Pivra Capture Bar", 1, 700, 64, bars, true},
      {"Pivra Area Guide", 1, 500, 500, bars, true},
      // The camera bubble goes with the bars: a take that hides them holds
      // the camera once, in the editor's layout, not again inside the screen.
      {"Pivra Camera", 1, 240, 240, own, false},
      {"Pivra Camera", 1, 240, 240, bars, true},
      {"Pivra Shot OCR", 1, 800, 600, off, false},
      {"Pivra Shot OCR", 1, 800, 600, ocr, true},
      {"Pivra Shot Menu", 1, 200, 300, ocr, false},
      {"Editor", 42, 1200, 800, follow, false},
      {"Editor", 42, 1200, 800, follow_bars, true},
      {"Editor", 43, 1200, 800, follow, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_captured(c.title, c.number, c.width, c.height, c.switches), c.captured)
        << "'" << c.title << "' " << c.width << "x" << c.height;
}

TEST(Overlays, DisplayNumberFromTitle) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"Pivra Overlay", std::nullopt}, {"Pivra Overlay 2", 2u},         {"Pivra Overlay +1", 1u},
      {"Pivra Overlay  3 ", 3u},       {"Pivra Overlay x", std::nullopt}, {"Pivra Overlay -1", std::nullopt},
      {"Pivra Overlay2", std::nullopt}, {"Pivra Overlay 99999999999", std::nullopt},
  };
  for (auto [title, want] : cases) EXPECT_EQ(overlay_display_number(title), want) << title;
  EXPECT_TRUE(is_overlay_title("Pivra Overlay 2"));
  EXPECT_FALSE(is_overlay_title("Pivra Overlay2"));
}

TEST(Overlays, DisplayUnderAPoint) {
  const std::vector<gui::Bounds> two{{{0, 0}, {1920, 1080}}, {{1920, 0}, {1280, 1024}}};
  EXPECT_EQ(screen_bounds_at(two, 2000, 500), two[1]);
  EXPECT_EQ(screen_bounds_at(two, 1919.5, 1079), two[0]);
  // Outside every display: the primary one at the origin.
  EXPECT_EQ(screen_bounds_at(two, 2000, 1050), (gui::Bounds{{0, 0}, {1920, 1080}}));
  EXPECT_EQ(screen_bounds_at({}, 0, 0), std::nullopt);
}

TEST(Dropdowns, KeepInsideTheVisibleAreaAndTheirTopEdge) {
  const gui::Bounds visible{{0, 30}, {1920, 1050}};
  // Its right edge would pass the area: moved left to keep 8 points.
  EXPECT_EQ(fitted_dropdown_frame({{1800, 100}, {100, 100}}, visible, {300, 200}),
            (gui::Bounds{{1612, 100}, {300, 200}}));
  // Already the size at the same x: left alone.
  EXPECT_EQ(fitted_dropdown_frame({{400, 100}, {300, 200}}, visible, {300.2f, 199.7f}), std::nullopt);
  // Wider than the area: the left margin wins.
  EXPECT_EQ(fitted_dropdown_frame({{100, 100}, {10, 10}}, visible, {2000, 50}), (gui::Bounds{{8, 100}, {2000, 50}}));
  // No screen: only the size changes.
  EXPECT_EQ(fitted_dropdown_frame({{1800, 100}, {100, 100}}, std::nullopt, {300, 200}),
            (gui::Bounds{{1800, 100}, {300, 200}}));
}

TEST(Dropdowns, AboveABarKeepTheirBottomEdgeWhenTheyShrinkOrGrow) {
  const gui::Bounds visible{{0, 30}, {1920, 1050}};
  constexpr auto bottom = DropdownEdge::Bottom;
  struct Case {
    gui::Bounds frame;
    gui::Size size;
    gui::Bounds want;
  } const cases[] = {
      // A home list that arrives short: 248 high to 104, the bottom stays at 900.
      {{{400, 652}, {280, 248}}, {280, 104}, {{400, 796}, {280, 104}}},
      // Growing: the top moves up.
      {{{400, 748}, {300, 152}}, {300, 180}, {{400, 720}, {300, 180}}},
      // Growing past the top of the area: stops 8 points below it.
      {{{400, 100}, {300, 100}}, {300, 400}, {{400, 38}, {300, 400}}},
      // Wider at the right edge: moved left, bottom kept.
      {{{1700, 760}, {320, 140}}, {574, 140}, {{1338, 760}, {574, 140}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fitted_dropdown_frame(c.frame, visible, c.size, bottom), c.want);
}

TEST(Bars, FittedAroundTheirCentreAndOnlyWhenHalfAPointOff) {
  struct Case {
    const char* name;
    gui::Size frame, content, size;
    std::optional<gui::Bounds> moved_to;
    bool resized;
  };
  const Case cases[] = {
      {"grows 56 to 82", {400, 56}, {400, 56}, {400, 82}, gui::Bounds{{100, 187}, {400, 82}}, true},
      {"shrinks and narrows", {400, 82}, {400, 82}, {360, 56}, gui::Bounds{{120, 200}, {360, 56}}, true},
      {"within half a point", {400, 56}, {400, 56}, {400.4f, 55.6f}, std::nullopt, false},
      {"half a point is off", {400, 56}, {400, 56}, {400, 56.5f}, gui::Bounds{{100, 199.75f}, {400, 56.5f}}, true},
      {"only the content differs", {400, 82}, {400, 56}, {400, 82}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames whose centre is (300, 228).
    const gui::Bounds frame{{300 - c.frame.width / 2, 228 - c.frame.height / 2}, c.frame};
    const BarFit fit = fit_bar_frame(frame, c.content, c.size);
    EXPECT_EQ(fit.frame, c.moved_to);
    EXPECT_EQ(fit.resize_content, c.resized);
  }
}

// A bar off its screen (an Alt-drag, a monitor gone or shrunk) goes back
// whole onto the work area it is most on.
TEST(Bars, AFrameOffItsScreenGoesBackWhole) {
  const std::vector<gui::Bounds> two{{{0, 0}, {1920, 1040}}, {{1920, 0}, {1280, 1024}}};
  struct Case {
    const char* name;
    gui::Bounds frame;
    std::optional<gui::Point> want;
  } const cases[] = {
      {"whole on the first", {{660, 976}, {600, 64}}, std::nullopt},
      {"half off the bottom right", {{1700, 1010}, {600, 64}}, gui::Point{1320, 976}},
      {"mostly on the second, past its bottom", {{2400, 1000}, {600, 64}}, gui::Point{2400, 960}},
      {"left of every display", {{-500, 400}, {600, 64}}, gui::Point{0, 400}},
      {"its screen gone: on the nearest one", {{3400, 200}, {600, 64}}, gui::Point{2600, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(origin_on_screen(c.frame, two), c.want);
  }
  EXPECT_EQ(origin_on_screen({{5, 5}, {10, 10}}, {}), std::nullopt) << "no display: left where it is";
}

TEST(Holes, EdgesOnTheRightAndBottomAreOutside) {
  const HoleRect hole{100, 100, 200, 100};
  const std::tuple<double, double, bool> cases[] = {
      {150, 120, true}, {50, 50, false}, {300, 150, false}, {100, 100, true}, {299.9, 199.9, true}, {200, 200, false}};
  for (auto [x, y, in] : cases) EXPECT_EQ(hole_contains(hole, x, y), in) << x << "," << y;
}

TEST(ColourPanel, ReadsAndWritesColourTexts) {
  const QColor violet = QColor::fromRgbF(0.545f, 0.486f, 0.965f);
  const std::pair<const char*, QColor> cases[] = {
      {"#8b7cf6", QColor(0x8b, 0x7c, 0xf6)}, {"8B7CF6", QColor(0x8b, 0x7c, 0xf6)},
      {"  ##8B7CF6 ", QColor(0x8b, 0x7c, 0xf6)}, {"#fff", violet}, {"#8b7cg6", violet}, {"", violet},
  };
  for (auto [text, want] : cases) EXPECT_EQ(panel_colour_of(text).rgb(), want.rgb()) << text;
  EXPECT_EQ(colour_text_of(1.0, 0.5, 0.0), "#FF8000");
  EXPECT_EQ(colour_text_of(1.2, -0.1, 0.998), "#FF00FE");  // wide-gamut components clamped
}

TEST(Taskbar, HiddenOnlyWithoutWindowsThatNeedIt) {
  const std::pair<DockInputs, bool> cases[] = {
      {{.hide_dock_icon = true}, true},
      {{.hide_dock_icon = false}, false},
      {{.hide_dock_icon = true, .open_dialog_count = 1}, false},
      {{.hide_dock_icon = true, .shot_pickers_active = true}, false},
      {{.hide_dock_icon = true, .annotate_window_count = 2}, false},
      {{.hide_dock_icon = true, .editor_front = true}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(dock_icon_hidden_for(cases[i].first), cases[i].second) << i;
}

TEST(DialogList, OneEntryPerWindowAndPrunedInOrder) {
  DialogList list;
  list.remember(1);
  list.remember(2);
  list.remember(3);
  list.remember(1);  // again: moves to the end
  EXPECT_EQ(list.snapshot(), (std::vector<std::uint32_t>{2, 3, 1}));
  EXPECT_EQ(list.prune([](std::uint32_t id) { return id != 3; }), (std::vector<std::uint32_t>{2, 1}));
  list.forget(2);
  list.forget(7);
  EXPECT_EQ(list.snapshot(), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(list.contains(1));
  EXPECT_FALSE(list.contains(2));
}

}  // namespace
}  // namespace pivra::x11_win
