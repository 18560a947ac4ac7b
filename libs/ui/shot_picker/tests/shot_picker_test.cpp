// The area picker over its frozen screen: which handle a point grabs, what
// edge and corner drags and nudges leave, the selection in screen points and
// its frozen pixels, the pointer's press, drag and release (with window
// snapping and the click on a window), the keys, and the overlay's tree.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QWidget>

#include "gui/clipboard.h"
#include "gui/tree.h"
#include "i18n/manager.h"
#include "ui/pickers/tests/picker_fakes.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/shot_picker/tests/picker_harness.h"

namespace pivra::shot_picker {
namespace {

using namespace std::chrono_literals;
using E = SelectionEdge;

// ---------------------------------------------------------------- geometry

TEST(ShotPickerGeometryTest, TheNearestEdgeWithin10PointsIsGrabbedTiesToTheEarlier) {
  const gui::Bounds r{{100, 100}, {200, 100}};
  const gui::Bounds thin{{100, 100}, {10, 100}};
  struct Row {
    gui::Bounds rect;
    gui::Point p;
    E edge;
  } rows[] = {
      {r, {90, 150}, E::Left},        {r, {89.99f, 150}, E::None},  // exactly 10 grabs, beyond does not
      {r, {305, 150}, E::Right},      {r, {200, 95}, E::Top},       {r, {200, 207}, E::Bottom},
      {thin, {105, 150}, E::Left},    // 5 from Left and Right: Left
      {thin, {108, 150}, E::Right},   // strictly nearer Right
      {r, {105, 105}, E::Left},       // as near Top as Left: Left
      {{{100, 100}, {200, 10}}, {200, 105}, E::Top},  // as near Top as Bottom: Top
      {r, {200, 150}, E::None},       {r, {50, 50}, E::None},
  };
  for (const Row& row : rows)
    EXPECT_EQ(selection_edge_at(row.p, row.rect), row.edge) << row.p.x << "," << row.p.y;
  // The handles take the corners before the edges.
  struct Corner {
    gui::Point p;
    E edge;
  } corners[] = {{{102, 98}, E::TopLeft}, {{298, 104}, E::TopRight}, {{96, 205}, E::BottomLeft},
                 {{300, 200}, E::BottomRight}, {{200, 100}, E::Top}, {{90, 150}, E::Left}};
  for (const Corner& c : corners) EXPECT_EQ(selection_handle_at(c.p, r), c.edge) << c.p.x << "," << c.p.y;
}

TEST(ShotPickerGeometryTest, EachOfTheEightHandlesResizesKeepingAMinimumAndTheView) {
  const gui::Bounds r{{100, 100}, {200, 100}};
  const gui::Size view{400, 300};
  struct Row {
    E edge;
    gui::Point to;
    gui::Bounds want;
  } rows[] = {
      {E::Left, {50, 0}, {{50, 100}, {250, 100}}},
      {E::Right, {350, 0}, {{100, 100}, {250, 100}}},
      {E::Top, {0, 60}, {{100, 60}, {200, 140}}},
      {E::Bottom, {0, 250}, {{100, 100}, {200, 150}}},
      {E::TopLeft, {90, 80}, {{90, 80}, {210, 120}}},
      {E::TopRight, {320, 90}, {{100, 90}, {220, 110}}},
      {E::BottomLeft, {120, 210}, {{120, 100}, {180, 110}}},
      {E::BottomRight, {400, 250}, {{100, 100}, {300, 150}}},
      {E::Left, {500, 0}, {{292, 100}, {8, 100}}},        // past the right edge: 8 short of it
      {E::Right, {20, 0}, {{100, 100}, {8, 100}}},        // past the left edge: 8 wide
      {E::Left, {-40, 0}, {{0, 100}, {300, 100}}},        // stops at the view, the right edge stays
      {E::BottomRight, {900, 900}, {{100, 100}, {300, 200}}},
      {E::Left, {100, 0}, r},                             // to where it is: unchanged
  };
  for (const Row& row : rows)
    EXPECT_EQ(drag_edge_to(row.edge, r, row.to, view), row.want) << int(row.edge) << " to " << row.to.x;
}

TEST(ShotPickerGeometryTest, NudgesMoveOneEdgeAndAcrossItsDirectionNothing) {
  const gui::Bounds r{{10, 10}, {100, 50}};
  const gui::Size view{120, 80};
  struct Row {
    E edge;
    gui::Point by;
    gui::Bounds want;
  } rows[] = {
      {E::Top, {-8, 0}, r},  // across the edge's direction
      {E::Left, {0, 8}, r},
      {E::Top, {0, -8}, {{10, 2}, {100, 58}}},
      {E::Bottom, {0, 8}, {{10, 10}, {100, 58}}},
      {E::Right, {8, 0}, {{10, 10}, {108, 50}}},
      {E::Right, {-200, 0}, {{10, 10}, {8, 50}}},
      {E::Left, {-16, 0}, {{0, 10}, {110, 50}}},   // clamped to the view's left
      {E::Bottom, {0, 40}, {{10, 10}, {100, 70}}},  // and its bottom
  };
  for (const Row& row : rows)
    EXPECT_EQ(nudge_selection_edge(row.edge, view, r, row.by), row.want) << int(row.edge);
}

TEST(ShotPickerGeometryTest, TheConfirmButtonStaysInsideAndSnappingFindsWindowEdges) {
  // A selection ending at the view's corner: the button's corner 36 from both borders.
  EXPECT_EQ(confirm_button_origin({{100, 100}, {300, 200}}, {400, 300}), (gui::Point{364, 264}));
  EXPECT_TRUE(confirm_button_hit(gui::Point{100, 100}, gui::Point{400, 300}, {358, 258}, {400, 300}));
  EXPECT_FALSE(confirm_button_hit(gui::Point{100, 100}, gui::Point{400, 300}, {357, 258}, {400, 300}));
  EXPECT_FALSE(confirm_button_hit(std::nullopt, gui::Point{400, 300}, {380, 280}, {400, 300}));

  const std::vector<gui::Bounds> windows{{{50, 50}, {100, 80}}, {{0, 0}, {400, 300}}};
  EXPECT_EQ(snap_to_window_edges({53, 97}, windows), (gui::Point{50, 97}));
  EXPECT_EQ(snap_to_window_edges({148, 133}, windows), (gui::Point{150, 130}));
  EXPECT_EQ(snap_to_window_edges({60, 100}, windows), (gui::Point{60, 100}));  // 10 away: stays
  EXPECT_EQ(window_at({60, 60}, windows), windows[0]);                         // the front-most
  EXPECT_EQ(window_at({300, 200}, windows), windows[1]);
}

TEST(ShotPickerGeometryTest, TheToolbarGoesUnderTheSelectionElseAboveElseInsideAndStaysOnTheDisplay) {
  const gui::Size view{1000, 600};
  const float w = toolbar_size().width;
  struct Row {
    const char* what;
    gui::Bounds selection;
    gui::Point want;
  } rows[] = {
      {"below", {{300, 100}, {400, 100}}, {500 - w / 2, 208}},
      {"above near the bottom", {{300, 500}, {400, 90}}, {500 - w / 2, 448}},
      {"inside a full-display selection", {{0, 0}, {1000, 600}}, {500 - w / 2, 548}},
      {"kept on the left", {{0, 100}, {10, 50}}, {8, 158}},
      {"kept on the right", {{990, 100}, {10, 50}}, {1000 - 8 - w, 158}},
  };
  for (const Row& row : rows) EXPECT_EQ(toolbar_origin(row.selection, view), row.want) << row.what;
}

TEST(ShotPickerGeometryTest, ColourValuesInTheirThreeFormats) {
  struct Row {
    ColorFormat f;
    std::uint8_t r, g, b;
    const char* text;
  } rows[] = {{ColorFormat::Rgb, 255, 128, 0, "rgb(255, 128, 0)"}, {ColorFormat::Hex, 255, 128, 0, "#FF8000"},
              {ColorFormat::Hsl, 255, 128, 0, "hsl(30, 100%, 50%)"}, {ColorFormat::Hsl, 0, 0, 255, "hsl(240, 100%, 50%)"},
              {ColorFormat::Hsl, 128, 128, 128, "hsl(0, 0%, 50%)"},  {ColorFormat::Hsl, 255, 0, 128, "hsl(330, 100%, 50%)"}};
  for (const Row& row : rows) EXPECT_EQ(format_color_value(row.f, row.r, row.g, row.b), row.text);
}

// ---------------------------------------------------------------- the view

TEST(ShotAreaPickerTest, TheSelectionIsInScreenPointsAndCropsTheFrozenPixels) {
  PickerHarness h;
  h.drag({60, 40}, {20, 10});  // dragged up and to the left
  EXPECT_TRUE(h.view().selection_ready);
  EXPECT_EQ(h.view().selection_rect_px(h.size()), (settings::CaptureArea{1020, 10, 40, 30}));
  const auto crop = h.view().crop_selection_bgra(h.size());
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->width, 80u);
  EXPECT_EQ(crop->height, 60u);
  EXPECT_EQ((*crop->pixels)[1], 5);   // the first row is the frozen screen's row 20
  EXPECT_EQ((*crop->pixels)[2], 10);  // and its first column the still's column 40
  EXPECT_EQ(h.view().selection_size(h.size()), (gui::Size{80, 60}));
  EXPECT_EQ(h.view().color_under_point(h.size(), {30, 20}), (std::array<std::uint8_t, 3>{15, 10, 0}));

  // Rounded halves away from zero, the corner and the size each on their own.
  h.edit([](ShotAreaPickerView& v, gui::Window&, auto&) {
    v.anchor = gui::Point{10.4f, 10.4f};
    v.current = gui::Point{20.6f, 20.6f};
  });
  EXPECT_EQ(h.view().selection_rect_px(h.size()), (settings::CaptureArea{1010, 10, 10, 10}));
  // A screen rectangle set narrower than 8 becomes 8 wide, placed.
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto&) { v.set_selection_px(w.viewport_size(), 1050, 20, 3, 30); });
  EXPECT_EQ(h.view().selection_rect_px(h.size()), (settings::CaptureArea{1050, 20, 8, 30}));
  EXPECT_TRUE(h.view().placed);
}

// The texts of the toasts shown now.
std::vector<std::string> shown_toasts(gui::App& app) {
  std::vector<std::string> out;
  for (gui::Window* w : app.windows()) {
    if (!w->qt_widget()->isVisible()) continue;
    w->draw();
    if (const gui::Node* n = w->tree().find("stand-in-toast-text")) out.push_back(n->text);
  }
  return out;
}

TEST(ShotAreaPickerTest, SavingOrCopyingAFrameOutsideTheStillSaysWhyAndKeepsThePickerOpen) {
  // The overlay (400 × 300 points) larger than its display's still (300 × 200
  // pixels at one per point): a frame below the still has no pixels to cut,
  // one inside it goes on as ever.
  struct Row {
    const char* key;
    gui::Point from, to;
    bool inside;
  } rows[] = {{"s", {20, 240}, {120, 290}, false},
              {"c", {20, 240}, {120, 290}, false},
              {"s", {20, 20}, {120, 120}, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} at {},{}", row.key, row.from.x, row.from.y));
    PickerHarness h;
    h.edit([](ShotAreaPickerView& v, gui::Window&, auto&) {
      v.frozen_bgra = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(300) * 200 * 4, 0x80);
      v.frozen_width = 300;
      v.frozen_height = 200;
    });
    h.drag(row.from, row.to);
    ASSERT_TRUE(h.view().is_idle());
    ASSERT_EQ(bool(h.view().crop_selection_bgra(h.size())), row.inside);
    h.key(row.key);
    EXPECT_EQ(h.view().hidden, row.inside);
    if (row.inside) continue;
    ASSERT_TRUE(h.until([&] { return !shown_toasts(h.app).empty(); }));
    EXPECT_EQ(shown_toasts(h.app), std::vector<std::string>{manager::t("shot-area-outside-picture")});
  }
}

TEST(ShotAreaPickerTest, PressDragAndReleaseMakeAndAdjustASelection) {
  PickerHarness h;
  h.drag({100, 30}, {150, 80});  // away from the window's edges
  EXPECT_EQ(h.selection(), (gui::Bounds{{100, 30}, {50, 50}}));
  EXPECT_TRUE(h.view().selection_ready);
  EXPECT_TRUE(h.view().annotate.armed);  // released: the edit stage
  EXPECT_FALSE(h.view().hidden);

  struct Row {
    gui::Point from, to;
    gui::Bounds want;
  } rows[] = {
      {{150, 80}, {170, 90}, {{100, 30}, {70, 60}}},  // the bottom-right corner
      {{100, 60}, {90, 60}, {{90, 30}, {80, 60}}},    // the left edge
      {{130, 30}, {130, 20}, {{90, 20}, {80, 70}}},   // the top edge
      {{170, 90}, {199, 99}, {{90, 20}, {109, 79}}},  // the corner again
  };
  for (const Row& row : rows) {
    h.drag(row.from, row.to);
    EXPECT_EQ(h.selection(), row.want) << row.from.x << "," << row.from.y;
    EXPECT_FALSE(h.view().edge_dragging);
  }
  // The last handle stays selected for the arrows: Shift nudges by 1.
  EXPECT_EQ(h.view().active_edge, E::BottomRight);
  h.key("left", true);
  EXPECT_EQ(h.selection(), (gui::Bounds{{90, 20}, {108, 79}}));
  // Escape deselects the handle first, then the arrows move the whole selection, even off the view.
  h.key("escape");
  EXPECT_EQ(h.view().active_edge, E::None);
  EXPECT_FALSE(pickers::fakes::Harness::text_of(h.window(), "shot-picker-size").empty());
  h.key("right");
  h.key("right");
  EXPECT_EQ(h.selection(), (gui::Bounds{{106, 20}, {108, 79}}));

  // A press elsewhere in the edit stage neither confirms nor starts anew.
  h.drag({10, 90}, {12, 92});
  EXPECT_EQ(h.selection(), (gui::Bounds{{106, 20}, {108, 79}}));
  EXPECT_FALSE(h.view().hidden);
}

TEST(ShotAreaPickerTest, AClickWithoutADragTakesTheWindowAndDrawnCornersSnapToItsEdges) {
  PickerHarness h;
  h.drag({40, 30}, {41, 31});  // a click over the window at (20, 10) 60 × 40
  EXPECT_EQ(h.selection(), (gui::Bounds{{20, 10}, {60, 40}}));
  EXPECT_EQ(h.view().selection_rect_px(h.size()), (settings::CaptureArea{1020, 10, 60, 40}));
  EXPECT_EQ(h.system->lists, 1);

  PickerHarness bare;
  bare.system->windows.clear();
  bare.drag({150, 80}, {151, 80});  // on the bare desktop: nothing is selected
  EXPECT_FALSE(bare.selection());
  EXPECT_FALSE(bare.view().selection_ready);

  PickerHarness snap;
  snap.drag({120, 90}, {82, 48});  // 2 from the window's right and bottom edges
  EXPECT_EQ(snap.selection(), (gui::Bounds{{80, 50}, {40, 40}}));
}

TEST(ShotAreaPickerTest, ShiftKeepsTheRatioAndReturnConfirmsOrDropsTheSelection) {
  PickerHarness h;
  h.window().draw();
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {100, 20}});
  h.window().dispatch_mouse_move({{140, 40}, gui::MouseButton::Left, {}});
  h.window().dispatch_mouse_move({{160, 40}, gui::MouseButton::Left, {false, false, true, false}});  // 60 × 20: 3:1
  h.window().dispatch_mouse_move({{190, 90}, gui::MouseButton::Left, {false, false, true, false}});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, {190, 90}, 1, {false, false, true, false}});
  EXPECT_EQ(h.selection(), (gui::Bounds{{100, 20}, {90, 30}}));

  PickerHarness small;
  small.drag({120, 30}, {125, 70});
  small.key("enter");
  small.app.run_until([] { return false; }, 20ms);
  EXPECT_FALSE(small.view().anchor);
  EXPECT_FALSE(small.view().hidden);
  EXPECT_FALSE(small.read().settings.screenshot.last_area);

  h.key("return");
  h.app.run_until([] { return false; }, 20ms);
  EXPECT_TRUE(h.view().hidden);
  EXPECT_EQ(h.read().settings.screenshot.last_area, (settings::CaptureArea{1100, 20, 90, 30}));
  EXPECT_TRUE(h.node("shot-area-picker-closing"));
}

TEST(ShotAreaPickerTest, ASeedSelectionIsPlacedMovesWhenDraggedAndOtherDisplaysDropIt) {
  PickerHarness h(PickerPurpose::Area, PendingArea{1030, 20, 100, 60, true, 0});
  h.window().draw();
  EXPECT_EQ(h.selection(), (gui::Bounds{{30, 20}, {100, 60}}));
  EXPECT_TRUE(h.view().placed);
  h.drag({70, 45}, {100, 55});  // inside: moved, not redrawn
  EXPECT_EQ(h.selection(), (gui::Bounds{{60, 30}, {100, 60}}));
  EXPECT_FALSE(h.view().hidden);
  // Its check at the bottom-right corner confirms it: the root leaves a
  // press on the button (not its margin) to the button's own handler.
  ASSERT_TRUE(h.node("shot-fixed-check"));
  EXPECT_EQ(h.node("shot-fixed-check")->bounds.origin, (gui::Point{144, 74}));
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {160, 80}});
  EXPECT_TRUE(h.view().hidden);
  EXPECT_EQ(h.read().settings.screenshot.last_area, (settings::CaptureArea{1060, 30, 100, 60}));

  // Centred exactly on the display's right border: another display's.
  PickerHarness other(PickerPurpose::Area, PendingArea{1380, 20, 40, 30, true, 0});
  other.window().draw();
  EXPECT_FALSE(other.selection());
  EXPECT_EQ(other.view().pending_area.kind, 2);
}

// The hint keeps to a corner of the display where it covers none of what
// the picker shows beside the selection and the pointer (the size label, the
// magnifier, the colour chip): near the top left corner it goes to the bottom.
TEST(ShotAreaPickerTest, TheHintMovesAwayFromTheLabelsAtTheDisplaysTopLeft) {
  struct Case {
    const char* what;
    std::optional<std::pair<gui::Point, gui::Point>> drag;
    gui::Point pointer;
    bool hint_at_top;
  } cases[] = {
      {"a selection from the corner", std::pair(gui::Point{0, 0}, gui::Point{60, 40}), {200, 200}, false},
      {"a selection under the hint", std::pair(gui::Point{40, 40}, gui::Point{120, 90}), {300, 250}, false},
      {"a selection below the hint", std::pair(gui::Point{40, 120}, gui::Point{120, 180}), {350, 250}, true},
      {"a selection in the middle", std::pair(gui::Point{150, 150}, gui::Point{250, 220}), {350, 280}, true},
      {"a selection of the whole display", std::pair(gui::Point{0, 0}, gui::Point{399, 299}), {200, 150}, false},
      {"the pointer near the corner", std::nullopt, {20, 20}, false},
      {"the pointer low in the middle", std::nullopt, {300, 290}, true},
  };
  const char* beside[] = {"shot-picker-size", "shot-picker-magnifier", "shot-picker-selection-color"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickerHarness h;
    if (c.drag) h.drag(c.drag->first, c.drag->second);
    h.window().dispatch_mouse_move({c.pointer, std::nullopt, {}});
    const gui::Node* hint = h.node("shot-picker-hint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->bounds.top() < h.size().height / 2, c.hint_at_top) << hint->bounds.top();
    int shown = 0;
    for (const char* id : beside) {
      const gui::Node* n = h.node(id);
      if (!n) continue;
      ++shown;
      const gui::Bounds a = hint->bounds, b = n->bounds;
      const bool overlap = a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
      EXPECT_FALSE(overlap) << id << " at " << b.left() << "," << b.top() << " under the hint at " << a.left() << ","
                            << a.top();
    }
    EXPECT_GT(shown, 0) << "something beside the selection or the pointer";
  }
}

// In the edit stage the size and the colour under the pointer stay readable
// wherever the toolbar goes: under the selection, or above it where the
// selection reaches the bottom.
TEST(ShotAreaPickerTest, TheSizeLabelKeepsClearOfTheEditToolbar) {
  struct Case {
    const char* what;
    gui::Point from, to;
    bool label_above;  // else inside the selection's top
  } cases[] = {
      {"the toolbar below", {40, 60}, {360, 200}, true},
      {"the toolbar above: the selection reaches the bottom", {40, 120}, {360, 299}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickerHarness h;
    h.drag(c.from, c.to);
    ASSERT_TRUE(h.view().is_annotating());
    h.window().dispatch_mouse_move({{c.from.x + 20, c.from.y + 20}, std::nullopt, {}});
    const gui::Node* label = h.node("shot-picker-size");
    const gui::Node* bar = h.node("shot-picker-annotate-bar");
    ASSERT_TRUE(label && bar && h.node("shot-picker-selection-color"));
    for (const char* id : {"shot-picker-size", "shot-picker-selection-color"}) {
      const gui::Bounds both = h.node(id)->bounds.intersect(bar->bounds);
      EXPECT_TRUE(both.size.width == 0 || both.size.height == 0)
          << id << " at " << h.node(id)->bounds.top() << " under the toolbar at " << bar->bounds.top();
    }
    EXPECT_EQ(label->bounds.bottom() <= c.from.y, c.label_above) << label->bounds.top();
    EXPECT_EQ(pickers::fakes::Harness::text_of(h.window(), "shot-picker-size"),
              fmt::format("{}×{}", int(c.to.x - c.from.x), int(c.to.y - c.from.y)));
  }
}

TEST(ShotAreaPickerTest, TheOverlayDimsAroundTheSelectionWithHandlesAndItsSize) {
  PickerHarness h;
  // Nothing selected: the still under the lighter dimming, the hint, the magnifier at the pointer.
  h.window().dispatch_mouse_move({{100, 50}, std::nullopt, {}});
  ASSERT_TRUE(h.node("shot-picker-dim"));
  EXPECT_FLOAT_EQ(h.node("shot-picker-dim")->children.back()->style.background->a, kPickerDim);
  EXPECT_EQ(pickers::fakes::Harness::text_of(h.window(), "shot-picker-hint"), manager::t("shot-picker-hint"));
  EXPECT_TRUE(h.node("shot-picker-magnifier"));

  // A selection touching the top: the label inside it at 4, the dimming in four pieces around it.
  h.drag({100, 0}, {150, 40});
  EXPECT_EQ(pickers::fakes::Harness::text_of(h.window(), "shot-picker-size"), "50×40");
  EXPECT_FLOAT_EQ(h.node("shot-picker-size")->bounds.top(), 4);
  struct Piece {
    const char* id;
    gui::Bounds bounds;
  } pieces[] = {{"shot-picker-dim-top", {{0, 0}, {400, 0}}},
                {"shot-picker-dim-left", {{0, 0}, {100, 40}}},
                {"shot-picker-dim-right", {{150, 0}, {250, 40}}},
                {"shot-picker-dim-bottom", {{0, 40}, {400, 260}}}};
  for (const Piece& piece : pieces) {
    const gui::Node* n = h.node(piece.id);
    ASSERT_TRUE(n) << piece.id;
    EXPECT_EQ(n->bounds, piece.bounds) << piece.id;
  }
  EXPECT_FALSE(h.node("shot-picker-dim"));
  // Outside, the still pre-dimmed in the background once it is ready.
  ASSERT_TRUE(h.until([&] { return h.view().frozen_selected_dim != nullptr; }));
  EXPECT_EQ(h.node("shot-picker-dim-left")->children.size(), 1u);
  EXPECT_EQ(h.node("shot-picker-frozen")->bounds, (gui::Bounds{{100, 0}, {50, 40}}));
  // The handles sit on the corners and the edges' middles.
  const gui::Point centres[] = {{100, 0}, {150, 0}, {100, 40}, {150, 40}, {125, 0}, {125, 40}, {100, 20}, {150, 20}};
  for (int i = 0; i < 8; ++i) {
    const gui::Node* n = h.node("shot-picker-handle-" + std::to_string(i));
    ASSERT_TRUE(n) << i;
    EXPECT_EQ(n->bounds.center(), centres[i]) << i;
  }
  // The edge under the pointer shows as a strip; the magnifier gives way to the colour chip.
  h.window().dispatch_mouse_move({{149, 20}, std::nullopt, {}});
  EXPECT_EQ(h.node("shot-picker-edge-hover")->bounds, (gui::Bounds{{148.5f, 0}, {3, 40}}));
  EXPECT_FALSE(h.node("shot-picker-magnifier"));
  EXPECT_TRUE(h.node("shot-picker-selection-color"));
}

// The magnifier while choosing and the colour chip in the edit stage read
// the screen under the pointer: while the preset manager is up the pointer
// is on its panel, and neither is drawn.
TEST(ShotAreaPickerTest, NoColourReadoutWhileThePresetManagerIsUp) {
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "selected " << selected);
    PickerHarness h;
    if (selected) h.drag({100, 40}, {300, 200});
    h.window().dispatch_mouse_move({{200, 120}, std::nullopt, {}});
    ASSERT_TRUE(h.node(selected ? "shot-picker-selection-color" : "shot-picker-magnifier"));
    h.edit([](ShotAreaPickerView& v, gui::Window&, auto& cx) {
      v.fixed_manager_open = true;
      cx.notify();
    });
    h.window().dispatch_mouse_move({{210, 130}, std::nullopt, {}});
    EXPECT_TRUE(h.node("fs-ov-done"));
    EXPECT_FALSE(h.node("shot-picker-magnifier"));
    EXPECT_FALSE(h.node("shot-picker-selection-color"));
  }
}

TEST(ShotAreaPickerTest, HintsFollowThePurposeAndEscapeGoesInnermostFirst) {
  struct Row {
    PickerPurpose purpose;
    const char* id;
  } rows[] = {{PickerPurpose::Ocr, "shot-picker-ocr-hint"},
              {PickerPurpose::Barcodes, "shot-picker-qr-hint"},
              {PickerPurpose::Scrolling, "shot-picker-scroll-hint"},
              {PickerPurpose::AnnotateAppend, "shot-picker-append-banner"}};
  for (const Row& row : rows) {
    PickerHarness h(row.purpose);
    EXPECT_EQ(pickers::fakes::Harness::text_of(h.window(), "shot-picker-hint"), manager::t(row.id));
  }
  PickerHarness tr(PickerPurpose::Translate);
  tr.update([](state::AppState& s, auto&) { s.settings.screenshot.translate_target_lang = settings::TranslateLang::ja; });
  EXPECT_NE(pickers::fakes::Harness::text_of(tr.window(), "shot-picker-hint").find("Japanese"), std::string::npos);

  PickerHarness h;
  h.drag({100, 30}, {150, 80});
  h.drag({150, 60}, {160, 60});  // the right edge, kept selected
  h.edit([](ShotAreaPickerView& v, auto&, auto&) { v.dwell = DwellPanelState{{120, 50}, DwellPage::DelayList, false, std::nullopt}; });
  h.key("escape");
  EXPECT_EQ(h.view().active_edge, E::None);
  EXPECT_TRUE(h.view().dwell);
  h.key("escape");
  EXPECT_EQ(h.view().dwell->page, DwellPage::Main);  // back to the main page
  h.key("escape");
  EXPECT_FALSE(h.view().dwell);
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) { EXPECT_FALSE(v.on_escape(w, cx)); });
}

// The key badge of a toolbar button: the text beneath it; "" when it has none.
std::string badge_of(gui::Window& w, std::string_view id) {
  w.draw();
  const gui::Node* button = w.tree().find(id);
  if (!button) return "badge of a button not shown";
  std::vector<const gui::Node*> stack{button};
  while (!stack.empty()) {
    const gui::Node* n = stack.back();
    stack.pop_back();
    if (n->kind == gui::NodeKind::Text) return n->text;
    for (const auto& c : n->children) stack.push_back(c.get());
  }
  return "";
}

// With the pause menu up beside the toolbar, a badge on the bar names a key
// the menu leaves to the bar; the menu's own letters show only on the menu.
TEST(ShotAreaPickerTest, WithThePauseMenuUpEveryBadgeOnTheBarDoesWhatItSays) {
  const struct {
    const char* name;
    bool flyout;
  } panels[] = {{"main page", false}, {"text recognition flyout open", true}};
  for (const auto& panel : panels) {
    SCOPED_TRACE(panel.name);
    PickerHarness h;
    h.drag({100, 30}, {150, 80});
    ASSERT_TRUE(h.view().is_idle());
    h.edit([&](ShotAreaPickerView& v, auto&, auto& cx) {
      v.dwell = DwellPanelState{{120, 50}, DwellPage::Main, panel.flyout, std::nullopt};
      cx.notify();
    });
    std::size_t badges = 0;
    for (const auto& [id, rect] : toolbar_button_rects(*h.selection(), h.size())) {
      const std::string badge = badge_of(h.window(), id);
      if (badge.empty()) continue;
      ++badges;
      gui::KeyDownEvent e;
      e.key = std::string(1, char(std::tolower(static_cast<unsigned char>(badge[0]))));
      EXPECT_EQ(shot_dwell::route_dwell_key(*h.view().dwell, e, "", ""), DwellCode::None)
          << id << " shows " << badge << ", which the menu takes";
    }
    EXPECT_GT(badges, 0u) << "the letters the menu leaves alone keep their badges";
  }
  // Without the menu the bar shows its letters again.
  PickerHarness h;
  h.drag({100, 30}, {150, 80});
  EXPECT_EQ(badge_of(h.window(), "picker-annotate-copy"), "C");
}

TEST(ShotAreaPickerTest, ShiftAdvancesTheColourFormatOncePerPressButNotWhileDragging) {
  PickerHarness h;
  auto shift_press = [&] {
    h.window().dispatch_key_down({"shift", "", {false, false, true, false}});
    h.window().dispatch_key_down({"shift", "", {false, false, true, false}, true});  // held: repeats
    h.window().dispatch_key_up({"shift", {}});
  };
  shift_press();
  EXPECT_EQ(h.view().color_format, ColorFormat::Hex);
  shift_press();
  shift_press();
  EXPECT_EQ(h.view().color_format, ColorFormat::Rgb);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {100, 30}});
  shift_press();  // drawing: Shift locks the aspect instead
  EXPECT_EQ(h.view().color_format, ColorFormat::Rgb);
}

TEST(ShotAreaPickerTest, TheEditStageKeysHandTheSelectionOnAndTheColourKeysCopyThePixel) {
  struct Row {
    gui::KeyDownEvent key;
    bool closes;
  } rows[] = {{{"c", "c"}, true},
              {{"s", "s"}, true},
              {{"c", "c", {.control = true}}, true},
              {{"s", "s", {.control = true}}, true},
              {{"z", "z"}, false},
              {{"x", "x"}, false},
              {{"q", "q"}, false}};
  for (const Row& row : rows) {
    PickerHarness h;
    h.drag({100, 30}, {150, 80});
    ASSERT_TRUE(h.view().is_idle());
    // The buttons where the toolbar's geometry says they are.
    for (const auto& [id, rect] : toolbar_button_rects(*h.selection(), h.size())) {
      const gui::Node* n = h.node(id);
      ASSERT_TRUE(n) << id;
      EXPECT_EQ(n->bounds, rect) << id;
    }
    h.window().dispatch_key_down(row.key);
    EXPECT_EQ(h.view().hidden, row.closes) << row.key.key << (row.key.modifiers.control ? " with Ctrl" : "");
  }
  // Tab in the edit stage copies the pixel under the pointer as hex, and the readout says so.
  PickerHarness h;
  h.drag({100, 30}, {150, 80});
  h.window().dispatch_mouse_move({{120, 40}, std::nullopt, {}});
  gui::clear_clipboard();
  h.key("tab");
  EXPECT_EQ(gui::read_clipboard_text(), "#3C1400");  // column 240 and row 80, quartered
  EXPECT_TRUE(h.view().copied_at);
  // Outside the edit stage "c" copies it in the chosen format, under the moving corner while drawing.
  PickerHarness ocr(PickerPurpose::Ocr);
  ocr.window().draw();
  ocr.window().dispatch_mouse_down({gui::MouseButton::Left, {10, 10}});
  ocr.window().dispatch_mouse_move({{60, 20}, gui::MouseButton::Left, {}});
  ocr.key("c");
  EXPECT_EQ(gui::read_clipboard_text(), "rgb(30, 10, 0)");
}

TEST(ShotAreaPickerTest, ARightPressAsksForTheCancelAndStartsNothing) {
  PickerHarness h;
  h.window().draw();
  h.window().dispatch_mouse_down({gui::MouseButton::Right, {100, 30}});
  EXPECT_FALSE(h.view().dragging);
  EXPECT_FALSE(h.view().anchor);
}

}  // namespace
}  // namespace pivra::shot_picker
