// The dwell panel: the rest detection on a scripted clock and pointer path,
// where the panel and its flyout stand, the key routing, what each action
// leaves in the picker and the state, and the panel's rows.

#include <gtest/gtest.h>

#include "ui/shot_picker/dwell/dwell.h"
#include "ui/shot_picker/tests/picker_harness.h"
#include "ui/x11_win/monitors.h"

namespace pivra::shot_picker {
namespace {

using namespace std::chrono_literals;
using shot_dwell::Clock;
using C = DwellCode;

// ---------------------------------------------------------------- rules

TEST(DwellRulesTest, TheRestGrowsWithin6PointsAndALargerStepRestartsIt) {
  const Clock::time_point t0{};
  shot_dwell::DwellRestTracker t;
  struct Step {
    gui::Point p;
    std::chrono::milliseconds at, rested;
  } path[] = {
      {{100, 100}, 0ms, 0ms},        // first sight: anchored
      {{103, 104}, 400ms, 400ms},    // 5 points away: still resting
      {{106, 100}, 900ms, 900ms},    // exactly 6: still resting
      {{106.01f, 100}, 950ms, 0ms},  // 6.01: restarts here
      {{106.01f, 100}, 1950ms, 1000ms},
  };
  for (const Step& s : path)
    EXPECT_EQ(shot_dwell::track_pointer_rest(t, s.p, t0 + s.at), s.rested) << s.at.count();
  // A clock reading before the anchor gives zero, not a wrapped time.
  EXPECT_EQ(shot_dwell::track_pointer_rest(t, {106.01f, 100}, t0), Clock::duration::zero());
}

TEST(DwellRulesTest, TheDelaySettingSnapsToHalfSecondsTiesToTheSmaller) {
  const std::pair<std::uint32_t, std::uint32_t> rows[] = {
      {0, 0}, {249, 0}, {250, 0}, {251, 500}, {750, 500}, {1000, 1000}, {1249, 1000}, {1751, 2000}, {3000, 2000}};
  for (const auto& [in, out] : rows) EXPECT_EQ(shot_dwell::snap_dwell_ms(in), out) << in;
}

TEST(DwellRulesTest, TheLettersTheChordsAndTheFlyoutRouteTheirCodes) {
  const DwellPanelState main{{0, 0}, DwellPage::Main, false};
  const DwellPanelState flyout{{0, 0}, DwellPage::Main, true};
  const gui::Modifiers none{}, shift{.shift = true}, ctrl{.control = true}, alt{.alt = true};
  struct Row {
    const char* what;
    const DwellPanelState& panel;
    gui::KeyDownEvent key;
    const char* ocr_copy;
    const char* pin;
    C code;
  } rows[] = {
      {"c", main, {"c", "c", none}, "shift-c", "cmd-2", C::SendToOverlay},
      {"a", main, {"a", "a", none}, "shift-c", "cmd-2", C::Annotate},
      {"shift+a", main, {"a", "A", shift}, "shift-c", "cmd-2", C::Annotate},
      {"ctrl+a", main, {"a", "a", ctrl}, "shift-c", "cmd-2", C::None},
      {"alt+d", main, {"d", "d", alt}, "shift-c", "cmd-2", C::None},
      {"d", main, {"d", "d", none}, "shift-c", "cmd-2", C::CaptureDelayed},
      {"f", main, {"f", "f", none}, "shift-c", "cmd-2", C::ApplyDefaultPreset},
      {"l", main, {"l", "l", none}, "shift-c", "cmd-2", C::Translate},
      {"q", main, {"q", "q", none}, "shift-c", "cmd-2", C::ScanQr},
      {"s", main, {"s", "s", none}, "shift-c", "cmd-2", C::ScrollCapture},
      {"t", main, {"t", "t", none}, "shift-c", "cmd-2", C::RecognizeText},
      {"p: no letter of the panel", main, {"p", "p", none}, "shift-c", "cmd-2", C::None},
      {"u: past the table", main, {"u", "u", none}, "shift-c", "cmd-2", C::None},
      {"a named key", main, {"enter", "", none}, "shift-c", "cmd-2", C::None},
      {"shift+c is the recognise-and-copy chord", main, {"c", "C", shift}, "shift-c", "cmd-2", C::RecognizeAndCopy},
      {"ctrl+2 is the pin chord", main, {"2", "2", ctrl}, "shift-c", "cmd-2", C::Pin},
      {"a chord with spaces around it", main, {"2", "2", ctrl}, "shift-c", "  cmd-2 ", C::Pin},
      {"ctrl+shift+2 is not ctrl+2", main, {"2", "@", {.control = true, .shift = true}}, "shift-c", "cmd-2", C::None},
      {"a double tap never matches", main, {"c", "C", shift}, "double-shift", "", C::SendToOverlay},
      {"an empty chord never matches", main, {"c", "C", shift}, "", "", C::SendToOverlay},
      {"the flyout's r", flyout, {"r", "r", none}, "shift-c", "cmd-2", C::RecognizeRemote},
      {"the flyout's first character: right", flyout, {"right", "", none}, "shift-c", "cmd-2", C::RecognizeRemote},
      {"the flyout's first character: home", flyout, {"home", "", none}, "shift-c", "cmd-2", C::RecognizeChemistry},
      {"b and m in the flyout", flyout, {"m", "m", none}, "shift-c", "cmd-2", C::RecognizeMath},
      {"r without the flyout", main, {"r", "r", none}, "shift-c", "cmd-2", C::None},
  };
  for (const Row& r : rows)
    EXPECT_EQ(shot_dwell::route_dwell_key(r.panel, r.key, r.ocr_copy, r.pin), r.code) << r.what;
  // Pages other than the first take only the translation's codes.
  EXPECT_FALSE(shot_dwell::acts_on_page(DwellPage::DelayList, C::ScrollCapture));
  EXPECT_TRUE(shot_dwell::acts_on_page(DwellPage::DelayList, C::Translate));
  // The monitors take the panel's letters, and the flyout's while it is open.
  const auto bit = [](char c) { return 1u << (c - 'a'); };
  EXPECT_EQ(shot_dwell::dwell_letter_mask(main),
            bit('a') | bit('c') | bit('d') | bit('f') | bit('l') | bit('q') | bit('s') | bit('t'));
  EXPECT_EQ(shot_dwell::dwell_letter_mask(flyout) & (bit('r') | bit('b') | bit('m') | bit('h')),
            bit('r') | bit('b') | bit('m') | bit('h'));
}

TEST(DwellRulesTest, ThePanelAndItsFlyoutStandBesideTheAnchorAndStayOnTheWindow) {
  const gui::Size big{1440, 900};
  auto main_at = [](float x, float y) { return DwellPanelState{{x, y}, DwellPage::Main, true, std::nullopt}; };
  struct Row {
    const char* what;
    DwellPanelState s;
    gui::Size window;
    gui::Bounds panel, ocr, flyout;
  } rows[] = {
      {"beside the anchor", main_at(100, 100), big, {{116, 116}, {268, 236}}, {{116, 250}, {268, 32}},
       {{388, 250}, {236, 172}}},
      {"flipped left near the right edge, flyout still right", main_at(1200, 100), big, {{920, 116}, {268, 236}},
       {{920, 250}, {268, 32}}, {{1192, 250}, {236, 172}}},
      {"flyout flipped left too", main_at(1300, 100), big, {{1020, 116}, {268, 236}}, {{1020, 250}, {268, 32}},
       {{780, 250}, {236, 172}}},
      {"above near the bottom", main_at(150, 820), big, {{166, 572}, {268, 236}}, {{166, 706}, {268, 32}},
       {{438, 706}, {236, 172}}},
      {"flyout moved up to stay on the window", main_at(150, 600), big, {{166, 616}, {268, 236}},
       {{166, 750}, {268, 32}}, {{438, 720}, {236, 172}}},
      {"never left of 8", main_at(100, 100), {200, 900}, {{8, 116}, {268, 236}}, {{8, 250}, {268, 32}},
       {{8, 250}, {236, 172}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(shot_dwell::panel_rect(r.s, 0, r.window), r.panel);
    EXPECT_EQ(shot_dwell::ocr_row_rect(r.s, r.window), r.ocr);
    EXPECT_EQ(shot_dwell::flyout_rect(r.s, r.window), r.flyout);
  }
  const DwellPanelState s = main_at(100, 100);
  EXPECT_EQ(shot_dwell::bridge_rect(s, big), (gui::Bounds{{116, 250}, {508, 32}}));
  EXPECT_TRUE(shot_dwell::panel_or_menu_contains_point(s, 0, {384, 200}, big));  // the right edge counts
  EXPECT_TRUE(shot_dwell::panel_or_menu_contains_point(s, 0, {386, 260}, big));  // in the gap, on the bridge
  EXPECT_TRUE(shot_dwell::panel_or_menu_contains_point(s, 0, {500, 400}, big));  // on the flyout
  DwellPanelState closed = s;
  closed.ocr_flyout_open = false;
  EXPECT_FALSE(shot_dwell::panel_or_menu_contains_point(closed, 0, {500, 400}, big));
  EXPECT_TRUE(shot_dwell::panel_contains_point(closed, {500, 400}, big));  // the flyout's place, open or not
  DwellPanelState delay = s;
  delay.page = DwellPage::DelayList;
  EXPECT_FALSE(shot_dwell::panel_or_menu_contains_point(delay, 0, {500, 400}, big));
  EXPECT_FALSE(shot_dwell::panel_contains_point(delay, {200, 260}, big));
  // Page heights: the preset list grows by a row a preset.
  EXPECT_EQ(shot_dwell::page_height(DwellPage::LanguageList, 0), 204);
  EXPECT_EQ(shot_dwell::page_height(DwellPage::DelayList, 0), 140);
  EXPECT_EQ(shot_dwell::page_height(DwellPage::PresetList, 0), 108);
  EXPECT_EQ(shot_dwell::page_height(DwellPage::PresetList, 5), 268);
}

TEST(DwellRulesTest, ChipLabelsKeepFourCharacters) {
  const std::pair<const char*, const char*> rows[] = {
      {"Square", "Squa\u2026"}, {"A4", "A4"}, {"Wide", "Wide"}, {"正方形图", "正方形图"}, {"正方形图片", "正方形图\u2026"}};
  for (const auto& [in, out] : rows) EXPECT_EQ(shot_dwell::short_chip_label(in), out) << in;
}

// ---------------------------------------------------------------- in the picker

// A picker on a scripted clock: the poll is called by hand.
struct DwellHarness : PickerHarness {
  Clock::time_point now{};
  DwellHarness() {
    edit([this](ShotAreaPickerView& v, auto&, auto&) { v.clock = [this] { return now; }; });
  }
  void at(std::chrono::milliseconds t) { now = Clock::time_point{} + t; }
  void poll() {
    edit([](ShotAreaPickerView& v, auto&, auto& cx) { v.poll_dwell(cx); });
  }
  // Polled at each time in turn: whether the panel is open after each.
  std::vector<bool> poll_at(std::initializer_list<std::chrono::milliseconds> times) {
    std::vector<bool> out;
    for (auto t : times) {
      at(t);
      poll();
      out.push_back(open());
    }
    return out;
  }
  void move(gui::Point p, bool held = false) {
    window().dispatch_mouse_move({p, held ? std::optional(gui::MouseButton::Left) : std::nullopt});
  }
  // A selection dragged from (100, 30) to (200, 130), released at `now`.
  void select(gui::Point to = {200, 130}) {
    window().draw();
    window().dispatch_mouse_down({gui::MouseButton::Left, {100, 30}});
    move(to, true);
    window().dispatch_mouse_up({gui::MouseButton::Left, to});
  }
  // A selection drawn from (100, 30) to `to`, held there for the dwell time.
  void rest_while_drawing(gui::Point to) {
    window().draw();
    window().dispatch_mouse_down({gui::MouseButton::Left, {100, 30}});
    move(to, true);
    poll();
    at(1000ms);
    poll();
  }
  bool open() { return view().dwell.has_value(); }
};

// The pointer at rest where a drag ended, on the selection's edge: the panel
// keeps off the selection and the edit toolbar under it, and stays on the window.
TEST(DwellRulesTest, ThePanelCoversNeitherTheSelectionNorItsToolbar) {
  const gui::Size big{1440, 900};
  struct Row {
    const char* what;
    gui::Bounds selection;
    gui::Point rest;
  } rows[] = {
      {"bottom right corner, room on the right", {{300, 200}, {500, 300}}, {800, 500}},
      {"bottom right corner at the right edge", {{700, 200}, {700, 400}}, {1400, 600}},
      {"top left corner", {{400, 300}, {600, 300}}, {400, 300}},
      {"inside a tall selection", {{500, 20}, {400, 860}}, {700, 400}},
      {"a wide one with room above", {{20, 400}, {1400, 200}}, {1420, 600}},
  };
  const auto overlap = [](const gui::Bounds& a, const gui::Bounds& b) {
    const gui::Bounds i = a.intersect(b);
    return i.size.width > 0 && i.size.height > 0;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const DwellPanelState s{r.rest, DwellPage::Main, false, r.selection};
    const gui::Bounds panel = shot_dwell::panel_rect(s, 0, big);
    const gui::Bounds bar{toolbar_origin(r.selection, big), toolbar_size()};
    EXPECT_FALSE(overlap(panel, r.selection));
    EXPECT_FALSE(overlap(panel, bar));
    EXPECT_GE(panel.left(), 8);
    EXPECT_GE(panel.top(), 8);
    EXPECT_LE(panel.right(), big.width - 8);
    EXPECT_LE(panel.bottom(), big.height - 8);
  }
  // A selection that leaves no room anywhere: the panel stands by the pointer.
  const DwellPanelState full{{100, 100}, DwellPage::Main, false, gui::Bounds{{0, 0}, big}};
  EXPECT_EQ(shot_dwell::panel_rect(full, 0, big), (gui::Bounds{{116, 116}, {268, 236}}));
}

TEST(DwellPickerTest, ThePanelOpensAfterTheDwellTimeAtRestAndAMoveRestartsIt) {
  DwellHarness h;
  h.select();
  // The first look anchors at the pointer; 999 ms later nothing, at 1000 the panel.
  ASSERT_EQ(h.poll_at({0ms, 999ms, 1000ms}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(*h.view().dwell, (DwellPanelState{{200, 130}, DwellPage::Main, false, h.selection()}));
  EXPECT_TRUE(h.view().selection_ready);

  // One Escape cancels the picker with the panel up, as the hint says (the
  // panel opened by itself: no step of the user's to take back), and the
  // monitors are not told to leave Escape to the picker for it. A page the
  // user opened on the panel steps back first.
  x11_win::picker_mailbox().active = true;
  x11_win::picker_mailbox().cancel_requested = false;
  h.window().draw();
  EXPECT_FALSE(x11_win::picker_mailbox().escape_steps_back.load());
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.apply_dwell({DwellCode::OpenPresetList}, w, cx); });
  h.window().draw();
  EXPECT_TRUE(x11_win::picker_mailbox().escape_steps_back.load());
  h.key("escape");
  ASSERT_TRUE(h.open());
  EXPECT_EQ(h.view().dwell->page, DwellPage::Main);
  EXPECT_FALSE(x11_win::picker_mailbox().cancel_requested.load());
  h.key("escape");
  ASSERT_FALSE(h.open());
  EXPECT_TRUE(x11_win::picker_mailbox().cancel_requested.load());
  EXPECT_EQ(h.poll_at({1100ms, 2100ms, 4000ms}), (std::vector<bool>{false, false, false}));
  x11_win::picker_mailbox().active = false;
  x11_win::picker_mailbox().cancel_requested = false;
  // A move of more than 6 points starts the wait anew.
  h.at(1500ms);
  h.move({210, 130});
  EXPECT_EQ(h.poll_at({1500ms, 2400ms, 2500ms}), (std::vector<bool>{false, false, true}));
  EXPECT_NE(h.node("shot-dwell-menu"), nullptr);
}

TEST(DwellPickerTest, NoPanelForTooSmallASelectionWhileAdjustingAnEdgeOrWhenTurnedOff) {
  struct Case {
    const char* what;
    gui::Point to;
    std::uint32_t dwell_ms;
    bool edge_drag;
    bool opens;
  } cases[] = {
      {"8 × 8 dwells", {108, 38}, 1000, false, true},
      {"7 × 100 does not", {107, 130}, 1000, false, false},
      {"turned off", {200, 130}, 0, false, false},
      {"249 ms snaps to off", {200, 130}, 249, false, false},
      {"half a second", {200, 130}, 500, false, true},
      {"an edge held still while dragged", {200, 130}, 1000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DwellHarness h;
    h.update([&](state::AppState& s, auto&) { s.settings.screenshot.picker_dwell_ms = c.dwell_ms; });
    h.select(c.to);
    if (c.edge_drag) {
      h.window().dispatch_mouse_down({gui::MouseButton::Left, {c.to.x, 80}});  // the right edge
      h.move({c.to.x + 20, 80}, true);
    }
    h.poll();
    h.at(2000ms);
    h.poll();
    EXPECT_EQ(h.open(), c.opens);
  }
  // An open panel closes when the setting turns it off.
  DwellHarness h;
  h.select();
  h.poll();
  h.at(1000ms);
  h.poll();
  ASSERT_TRUE(h.open());
  h.update([](state::AppState& s, auto&) { s.settings.screenshot.picker_dwell_ms = 0; });
  h.poll();
  EXPECT_FALSE(h.open());
}

TEST(DwellPickerTest, ADrawnSelectionDwellsAndDraggingOnPast28PointsClosesThePanel) {
  DwellHarness h;
  h.rest_while_drawing({300, 250});
  ASSERT_TRUE(h.open());  // still held: drawing dwells too
  // The panel stands above-left of the pointer at (20, 8); below it, off the panel:
  h.move({300, 278}, true);  // 28 points: stays
  EXPECT_TRUE(h.open());
  h.move({300, 278.01f}, true);
  EXPECT_FALSE(h.open());
}

// A drag that rests (the panel opens while it is held) and ends over the
// panel; from the panel the preset manager, then its Close: the release on
// Close is the manager's, and the selection stays as the drag left it.
TEST(DwellPickerTest, ClosingThePresetManagerLeavesTheDraggedSelection) {
  DwellHarness h;
  h.rest_while_drawing({300, 250});
  ASSERT_TRUE(h.open());
  h.window().draw();
  const gui::Point on_panel = h.node("shot-dwell-menu")->bounds.center();
  h.move(on_panel, true);
  h.window().dispatch_mouse_up({gui::MouseButton::Left, on_panel});
  const auto before = h.selection();
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.apply_dwell({DwellCode::ManagePresets}, w, cx); });
  ASSERT_TRUE(h.view().fixed_manager_open);
  h.window().draw();
  const gui::Node* close = h.node("fs-ov-done");
  ASSERT_NE(close, nullptr);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, close->bounds.center()});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, close->bounds.center()});
  EXPECT_FALSE(h.view().fixed_manager_open);
  EXPECT_EQ(h.selection(), before);
}

// The drag rests, the panel opens, and the drag is released on one of the
// panel's buttons (whose click keeps the release from the picker's root);
// then presses and releases on the panel's pages, the preset manager and
// its Close. None of them reaches the selection.
TEST(DwellPickerTest, PressesAndReleasesOnThePanelsNeverMoveTheSelection) {
  const struct {
    const char* name;
    std::vector<const char*> clicks;  // the drag is released on the first one
  } cases[] = {
      {"the preset chip, Manage presets…, Close",
       {"dwell-fixed-preset", "dwell-fixed-preset", "dwell-fixed-manage", "fs-ov-done"}},
      {"the preset chip, Back", {"dwell-fixed-preset", "dwell-fixed-preset", "dwell-fixed-back"}},
      {"the delay chip, Back", {"dwell-delay-secs", "dwell-delay-secs", "dwell-delay-back"}},
  };
  for (const auto& c : cases) {
    DwellHarness h;
    h.rest_while_drawing({300, 250});
    ASSERT_TRUE(h.open()) << c.name;
    std::optional<gui::Bounds> before;
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      const gui::Node* n = h.node(c.clicks[i]);
      ASSERT_NE(n, nullptr) << c.name << ": " << c.clicks[i];
      const gui::Point at = n->bounds.center();
      if (i == 0) {
        h.move(at, true);  // still held: the drag is the user's until the release here
        before = h.selection();
      } else {
        h.window().dispatch_mouse_down({gui::MouseButton::Left, at});
      }
      h.window().dispatch_mouse_up({gui::MouseButton::Left, at});
      h.move({at.x + 5, at.y + 3});
      EXPECT_EQ(h.selection(), before) << c.name << ": " << c.clicks[i];
    }
    EXPECT_FALSE(h.view().dragging) << c.name;
  }
}

TEST(DwellPickerTest, EachActionLeavesThePickerAndTheStateAsItSays) {
  using Action = url_scheme::UrlShotAction;
  struct Case {
    const char* key;
    bool shift;
    bool confirmed;  // the picker hid and handed the area on
    PickerPurpose purpose;
    std::uint8_t translate_target;
  } cases[] = {
      {"c", false, true, PickerPurpose::Area, 5},
      {"a", false, true, PickerPurpose::Area, 5},
      {"d", false, true, PickerPurpose::Area, 5},
      {"s", false, false, PickerPurpose::Scrolling, 5},  // kept, locked to the area
      {"t", false, true, PickerPurpose::Ocr, 5},
      {"q", false, true, PickerPurpose::Barcodes, 5},
      {"l", false, true, PickerPurpose::Translate, 5},
      {"c", true, true, PickerPurpose::TextToClipboard, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.shift ? " with shift" : ""));
    DwellHarness h;
    h.update([](state::AppState& s, auto&) {
      s.pending_shot_action = Action::copy;  // a leftover the overlay action clears
      s.translate_target = 2;
    });
    h.select();
    h.poll();
    h.at(1000ms);
    h.poll();
    ASSERT_TRUE(h.open());
    h.key(c.key, c.shift);
    EXPECT_FALSE(h.open());
    EXPECT_EQ(h.view().hidden, c.confirmed);
    EXPECT_EQ(h.view().purpose, c.purpose);
    EXPECT_EQ(h.view().active_edge, SelectionEdge::None);
    const state::AppState& st = *h.state.read(h.app);
    // Only the overlay, annotate and pin actions choose what follows the capture.
    if (std::string(c.key) == "c" && !c.shift) {
      EXPECT_EQ(st.pending_shot_action, std::nullopt);
    }
    if (std::string(c.key) == "a") {
      EXPECT_EQ(st.pending_shot_action, Action::annotate);
    }
    if (std::string(c.key) == "l") {
      EXPECT_EQ(st.translate_target, c.translate_target);
    }
    // The delay, scrolling and confirmations keep the area as the last one.
    EXPECT_EQ(st.settings.screenshot.last_area, (settings::CaptureArea{1100, 30, 100, 100}));
  }
  // Ctrl+2 (the pin chord) pins a plain area capture.
  DwellHarness h;
  h.select();
  h.poll();
  h.at(1000ms);
  h.poll();
  h.window().dispatch_key_down({"2", "2", {.control = true}});
  EXPECT_TRUE(h.view().hidden);
  EXPECT_EQ(h.state.read(h.app)->pending_shot_action, Action::pin);
}

TEST(DwellPickerTest, ThePagesTheirSettingsAndTheKeysThatTheyDrop) {
  DwellHarness h;
  h.update([](state::AppState& s, auto&) {
    s.settings.screenshot.timed_delay_secs = 60;
    s.settings.screenshot.fixed_size_presets = {{"p1", "Square", 500, 500}, {"p2", "A4", 595, 842}};
  });
  h.select();
  h.poll();
  h.at(1000ms);
  h.poll();
  ASSERT_TRUE(h.open());
  // The main page's rows in order, with their key caps and the settings shown.
  EXPECT_EQ(pickers::fakes::Harness::text_of(h.window(), "dwell-delay-secs"), "60s");
  const char* main_rows[] = {"dwell-now", "dwell-delay", "dwell-fixed", "dwell-scroll", "dwell-ocr", "dwell-qr"};
  float last_top = 0;
  for (const char* id : main_rows) {
    const gui::Node* n = h.node(id);
    ASSERT_NE(n, nullptr) << id;
    EXPECT_GT(n->bounds.top(), last_top) << id;
    EXPECT_EQ(n->bounds.size.height, 32) << id;
    last_top = n->bounds.top();
  }
  const gui::Node* menu = h.node("shot-dwell-menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->bounds, shot_dwell::panel_rect(*h.view().dwell, 2, h.size()));

  // The delay chip opens the delay page; S is swallowed there and does nothing.
  const gui::Node* chip = h.node("dwell-delay-secs");
  ASSERT_NE(chip, nullptr);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, chip->bounds.center()});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, chip->bounds.center()});
  ASSERT_TRUE(h.open());
  EXPECT_EQ(h.view().dwell->page, DwellPage::DelayList);
  EXPECT_FALSE(h.view().hidden);  // the chip's click is not the row's
  h.key("s");
  EXPECT_TRUE(h.open());
  EXPECT_EQ(h.view().purpose, PickerPurpose::Area);
  // A delay row stores its seconds and goes back to the main page.
  const gui::Node* five = h.node("dwell-delay-5");
  ASSERT_NE(five, nullptr);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, five->bounds.center()});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, five->bounds.center()});
  EXPECT_EQ(h.state.read(h.app)->settings.screenshot.timed_delay_secs, 5u);
  EXPECT_EQ(h.view().dwell->page, DwellPage::Main);
  // The delay clamps: 0 is 1 s and 90 s a minute.
  for (const auto& [secs, stored] : {std::pair{0u, 1u}, {90u, 60u}}) {
    DwellAction set{DwellCode::SetDelay};
    set.seconds = secs;
    h.edit([&](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.apply_dwell(set, w, cx); });
    EXPECT_EQ(h.state.read(h.app)->settings.screenshot.timed_delay_secs, stored);
  }
  // The preset list; an index past it does nothing; a row becomes the default.
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.apply_dwell({DwellCode::OpenPresetList}, w, cx); });
  EXPECT_NE(h.node("dwell-fixed-1"), nullptr);
  EXPECT_EQ(h.node("dwell-fixed-2"), nullptr);
  // Manage presets… ends the list, its height the page's.
  const gui::Node* manage = h.node("dwell-fixed-manage");
  ASSERT_NE(manage, nullptr);
  EXPECT_GT(manage->bounds.top(), h.node("dwell-fixed-1")->bounds.top());
  EXPECT_EQ(h.node("shot-dwell-menu")->bounds, shot_dwell::panel_rect(*h.view().dwell, 2, h.size()));
  DwellAction past{DwellCode::ApplyPreset};
  past.preset = 2;
  h.edit([&](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.apply_dwell(past, w, cx); });
  EXPECT_TRUE(h.open());
  DwellAction second{DwellCode::ApplyPreset};
  second.preset = 1;
  h.edit([&](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.apply_dwell(second, w, cx); });
  EXPECT_FALSE(h.open());
  EXPECT_EQ(h.state.read(h.app)->settings.screenshot.default_fixed_size_preset_id, "p2");
  // Manage presets… closes the panel for the preset manager.
  h.edit([](ShotAreaPickerView& v, gui::Window&, auto& cx) {
    v.dwell = DwellPanelState{};
    v.dwell->page = DwellPage::PresetList;
    cx.notify();
  });
  h.window().draw();
  const gui::Node* manage_again = h.node("dwell-fixed-manage");
  ASSERT_NE(manage_again, nullptr);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, manage_again->bounds.center()});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, manage_again->bounds.center()});
  EXPECT_FALSE(h.open());
  EXPECT_TRUE(h.view().fixed_manager_open);
}

TEST(DwellPickerTest, TheMonitorsTakeThePanelsLettersOnlyWhileItIsShown) {
  DwellHarness h;
  auto& box = x11_win::picker_mailbox();
  const x11_win::MonitorEvent c{x11_win::MonitorEvent::Kind::KeyDown, 8, 0, U'c'};
  h.select();
  h.window().draw();
  EXPECT_FALSE(x11_win::capture_dwell_letter(c));  // no panel: the picker's own C
  h.poll();
  h.at(1000ms);
  h.poll();
  h.window().draw();
  EXPECT_TRUE(x11_win::capture_dwell_letter({x11_win::MonitorEvent::Kind::KeyDown, 8, x11_win::kShift, U'C'}));
  EXPECT_EQ(box.dwell_letter.exchange(0), std::uint32_t(U'c'));
  EXPECT_FALSE(x11_win::capture_dwell_letter({x11_win::MonitorEvent::Kind::KeyDown, 8, x11_win::kCommand, U'c'}));
  EXPECT_FALSE(x11_win::capture_dwell_letter({x11_win::MonitorEvent::Kind::KeyDown, 8, 0, U'x'}));
  EXPECT_FALSE(x11_win::capture_dwell_letter({x11_win::MonitorEvent::Kind::Other, 8, 0, U'c'}));
  // What the pump hands on acts as the key would.
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.dwell_monitor_input(U'a', 0, w, cx); });
  EXPECT_TRUE(h.view().hidden);
  EXPECT_EQ(h.state.read(h.app)->pending_shot_action, url_scheme::UrlShotAction::annotate);
  h.window().draw();
  EXPECT_EQ(box.dwell_letters.load(), 0u);  // gone with the panel
}

}  // namespace
}  // namespace pivra::shot_picker
