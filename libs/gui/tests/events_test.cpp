#include <gtest/gtest.h>

#include <QKeyEvent>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include "gui/tests/harness.h"
#include "gui/text.h"

namespace pivra::gui {
namespace {

using namespace std::chrono_literals;
using testing::open;

MouseDownEvent down(float x, float y, int count = 1, MouseButton b = MouseButton::Left) { return {b, {x, y}, count, {}}; }
MouseUpEvent up(float x, float y, int count = 1, MouseButton b = MouseButton::Left) { return {b, {x, y}, count, {}}; }
MouseMoveEvent move(float x, float y, bool pressed = false) {
  return {{x, y}, pressed ? std::optional<MouseButton>(MouseButton::Left) : std::nullopt, {}};
}

// root 300x200 with a panel (0,0 200x100) holding a button (10,10 50x30).
Element panel(std::vector<std::string>& log, bool stop_at_root_capture = false) {
  auto note = [&log](std::string s) { return [&log, s](auto&, Window&, App&) { log.push_back(s); }; };
  return div().id("root").size_full()
      .capture_any_mouse_down([&log, stop_at_root_capture](const MouseDownEvent& e, Window& w, App&) {
        log.push_back("root capture");
        // A press that belongs to a child is left to the child.
        auto ids = w.element_ids_at(e.position);
        if (stop_at_root_capture && std::find(ids.begin(), ids.end(), "button") == ids.end()) w.stop_propagation();
      })
      .on_any_mouse_down(note("root bubble"))
      .child(div().id("panel").w(200).h(100).p(10).on_any_mouse_down(note("panel bubble"))
                 .child(div().id("button").w(50).h(30).on_any_mouse_down(note("button bubble"))
                            .on_click([&log](const ClickEvent& c, Window&, App&) {
                              log.push_back("click " + std::to_string(c.up.click_count));
                            })));
}

TEST(EventsTest, PressRunsCaptureFromTheRootThenBubblesFromTheTarget) {
  App app;
  std::vector<std::string> log;
  Window& w = open(app, [&](Window&, auto&) { return panel(log); });
  w.dispatch_mouse_down(down(20, 20));
  w.dispatch_mouse_up(up(20, 20));
  EXPECT_EQ(log, (std::vector<std::string>{"root capture", "button bubble", "panel bubble", "root bubble", "click 1"}));
}

TEST(EventsTest, StopInCaptureLeavesAChildPressToTheChild) {
  struct Row {
    Point at;
    std::vector<std::string> expected;
  };
  for (const auto& row : {Row{{20, 20}, {"root capture", "button bubble", "panel bubble", "root bubble"}},
                          Row{{150, 50}, {"root capture"}}}) {
    App app;
    std::vector<std::string> log;
    Window& w = open(app, [&](Window&, auto&) { return panel(log, true); });
    w.dispatch_mouse_down(down(row.at.x, row.at.y));
    EXPECT_EQ(log, row.expected) << row.at.x;
  }
}

TEST(EventsTest, ClickNeedsPressAndReleaseOnTheElement) {
  struct Row {
    Point press, release;
    bool clicked;
  };
  for (auto [press, release, clicked] : {Row{{20, 20}, {25, 25}, true}, Row{{20, 20}, {150, 80}, false},
                                        Row{{150, 80}, {20, 20}, false}}) {
    App app;
    std::vector<std::string> log;
    Window& w = open(app, [&](Window&, auto&) { return panel(log); });
    w.dispatch_mouse_down(down(press.x, press.y));
    w.dispatch_mouse_up(up(release.x, release.y));
    bool got = std::find(log.begin(), log.end(), "click 1") != log.end();
    EXPECT_EQ(got, clicked) << press.x << "," << press.y << " -> " << release.x << "," << release.y;
  }
}

// A click handler that opens a dialog over the window takes the pointer
// from it (the window's leave event reads the hits anew) or redraws: the
// handlers of the elements under the pointer still run, each once.
TEST(EventsTest, EveryClickHandlerRunsOnceWhenOneOfThemLeavesOrRedrawsTheWindow) {
  for (const bool redraw : {false, true}) {
    SCOPED_TRACE(redraw ? "redraws" : "leaves");
    App app;
    std::vector<std::string> log;
    Window& w = open(app, [&](Window&, auto&) {
      return div().id("outer").size_full().on_click([&log](const ClickEvent&, Window&, App&) { log.push_back("outer"); })
          .child(div().id("inner").w(50).h(30).on_click([&log, redraw](const ClickEvent&, Window& win, App&) {
            log.push_back("inner");
            if (redraw) {
              win.refresh();
              win.draw();
            } else {
              win.dispatch_mouse_leave();
            }
          }));
    });
    w.dispatch_mouse_down(down(20, 20));
    w.dispatch_mouse_up(up(20, 20));
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer"}));
  }
}

TEST(EventsTest, ClickCounterCountsWithinIntervalAndDistance) {
  struct Row {
    MouseButton button;
    Point at;
    int ms;
    int expected;
  };
  ClickCounter counter(400ms, 4);
  std::vector<Row> rows = {
      {MouseButton::Left, {10, 10}, 0, 1},    {MouseButton::Left, {11, 12}, 200, 2},  // close: double
      {MouseButton::Left, {10, 10}, 500, 3},                                            // within 400 of the last
      {MouseButton::Left, {10, 10}, 1000, 1},                                           // too late
      {MouseButton::Left, {30, 10}, 1100, 1},                                           // too far
      {MouseButton::Right, {30, 10}, 1200, 1},                                          // other button
  };
  for (const auto& r : rows) EXPECT_EQ(counter.press(r.button, r.at, std::chrono::milliseconds(r.ms)), r.expected) << r.ms;
}

TEST(EventsTest, HoverListenersAndHoverStylesFollowThePointer) {
  App app;
  std::vector<std::string> log;
  Window& w = open(app, [&](Window&, auto&) {
    return div().id("root").size_full().child(
        div().id("chip").w(40).h(40).bg(rgb(0x000000)).hover([](StyleRefinement& s) { s.bg(rgb(0xFFFFFF)); })
            .on_hover([&log](bool on, Window&, App&) { log.push_back(on ? "enter" : "leave"); }));
  });
  EXPECT_EQ(w.tree().find("chip")->style.background, rgb(0x000000));
  w.dispatch_mouse_move(move(10, 10));
  w.draw();
  EXPECT_TRUE(w.is_hovered("chip"));
  EXPECT_EQ(w.tree().find("chip")->style.background, rgb(0xFFFFFF));
  w.dispatch_mouse_move(move(20, 20));  // still inside: no new event
  w.dispatch_mouse_move(move(100, 100));
  w.draw();
  EXPECT_EQ(w.tree().find("chip")->style.background, rgb(0x000000));
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
}

TEST(EventsTest, ActiveStyleHoldsWhilePressed) {
  App app;
  Window& w = open(app, [&](Window&, auto&) {
    return div().id("root").size_full().child(
        div().id("b").w(40).h(40).opacity(1).active([](StyleRefinement& s) { s.opacity(0.5f); }));
  });
  w.dispatch_mouse_down(down(10, 10));
  w.draw();
  EXPECT_EQ(w.tree().find("b")->style.opacity, 0.5f);
  w.dispatch_mouse_up(up(10, 10));
  w.draw();
  EXPECT_EQ(w.tree().find("b")->style.opacity, 1.f);
}

struct Chip {
  int index;
};
struct Model {
  std::vector<int> order{0, 1, 2};
  std::vector<Point> moves;
};

TEST(EventsTest, DragPastThresholdDropsTypedPayloadOnTarget) {
  App app;
  auto model = app.new_entity<Model>([] { return Model{}; });
  auto chips = [&](Window&, Context<testing::Harness>&) {
    auto m = *model.read(app);
    Element row = div().id("root").size_full().flex_row();
    for (int i = 0; i < 3; ++i) {
      row.child(div().id("chip", static_cast<std::size_t>(i)).w(50).h(50)
                    .on_drag<Chip>(Chip{i}, [](const Chip& c, Point, Window&, App& a) {
                      return AnyView(a.new_entity<testing::Harness>([index = c.index] {
                        return testing::Harness{[index](Window&, auto&) { return div().id("ghost", index).size(20); }};
                      }));
                    })
                    .on_drop<Chip>([&, i](const Chip& c, Window&, App& a) {
                      (void)model.update(a, [&](Model& md, Context<Model>& cx) {
                        std::swap(md.order[static_cast<std::size_t>(c.index)], md.order[static_cast<std::size_t>(i)]);
                        cx.notify();
                      });
                    })
                    .on_drag_move<Chip>([&](const DragMoveEvent<Chip>& e, Window&, App& a) {
                      if (e.payload.index == 0)
                        (void)model.update(a, [&](Model& md, Context<Model>&) { md.moves.push_back(e.position); });
                    }));
    }
    return row;
  };
  Window& w = open(app, chips);
  // A move under the threshold is no drag, and the release is a plain click.
  w.dispatch_mouse_down(down(10, 10));
  w.dispatch_mouse_move(move(12, 11, true));
  EXPECT_FALSE(w.has_active_drag());
  w.dispatch_mouse_up(up(12, 11));
  EXPECT_EQ(model.read(app)->order, (std::vector<int>{0, 1, 2}));

  w.dispatch_mouse_down(down(10, 10));
  w.dispatch_mouse_move(move(60, 10, true));
  ASSERT_TRUE(w.has_active_drag());
  ASSERT_NE(w.active_drag<Chip>(), nullptr);
  EXPECT_EQ(w.active_drag<Chip>()->index, 0);
  w.dispatch_mouse_move(move(120, 10, true));
  w.draw();
  // The preview follows the pointer above everything else.
  const Node* ghost = w.tree().find("ghost-0");
  ASSERT_NE(ghost, nullptr) << w.tree().dump();
  EXPECT_EQ(ghost->bounds.origin, (Point{120, 10}));
  EXPECT_EQ(w.tree().hit_test({125, 15}).front(), ghost);
  w.dispatch_mouse_up(up(120, 10));
  EXPECT_FALSE(w.has_active_drag());
  EXPECT_EQ(model.read(app)->order, (std::vector<int>{2, 1, 0}));
  // Each of the three chips hears the moves; only chip 0 logged them here.
  EXPECT_EQ(model.read(app)->moves.size(), 6u);
}

struct Handle {};

// The end of a drag reaches every element listening for its type, once,
// wherever the pointer is let go (over no element that takes a drop, off
// the listener) and when the window ends the drag itself; a press that
// never became a drag, and a drag of another type, end none.
TEST(EventsTest, ADragsEndIsHeardOnceByEveryListenerWhereverItEnds) {
  const struct {
    const char* name;
    bool handle;          // the drag is of the type listened for
    float to_x;           // the pointer moves there, pressed
    bool window_ends_it;  // by Window::end_drag rather than a release
    int heard;            // by each of the two listeners
  } cases[] = {
      {"let go over the listener", true, 40, false, 1},
      {"let go far from both", true, 280, false, 1},
      {"ended by the window", true, 120, true, 1},
      {"a press under the threshold: a click", true, 12, false, 0},
      {"a drag of another type", false, 120, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    int heard_a = 0, heard_b = 0;
    auto build = [&](Window&, Context<testing::Harness>&) {
      Element source = div().id("source").w(50).h(50);
      if (c.handle) source.on_drag<Handle>(Handle{}, {});
      else source.on_drag<Chip>(Chip{0}, {});
      return div()
          .id("root")
          .size_full()
          .flex_row()
          .child(div().id("a").w(100).h(100).on_drag_end<Handle>([&](Window&, App&) { ++heard_a; }).child(std::move(source)))
          .child(div().id("b").w(50).h(50).on_drag_end<Handle>([&](Window&, App&) { ++heard_b; }));
    };
    Window& w = open(app, build);
    w.dispatch_mouse_down(down(10, 10));
    w.dispatch_mouse_move(move(c.to_x, 10, true));
    if (c.window_ends_it) w.end_drag();
    w.dispatch_mouse_up(up(c.to_x, 10));
    EXPECT_EQ(heard_a, c.heard);
    EXPECT_EQ(heard_b, c.heard);
    EXPECT_FALSE(w.has_active_drag());
  }
}

// A release the window never hears (a menu or another program held the
// pointer when the button came up) ends a drag under way at the next move
// the window system reports without the button: the drag's end is heard
// once, and the moves after it move nothing.
TEST(EventsTest, ADragWhoseReleaseWentElsewhereEndsAtTheNextMoveWithoutTheButton) {
  App app;
  int heard = 0, moved = 0;
  Window& w = open(app, [&](Window&, Context<testing::Harness>&) {
    return div()
        .id("root")
        .size_full()
        .on_drag_end<Handle>([&](Window&, App&) { ++heard; })
        .on_drag_move<Handle>([&](const DragMoveEvent<Handle>&, Window&, App&) { ++moved; })
        .child(div().id("source").w(50).h(50).on_drag<Handle>(Handle{}, {}));
  });
  const auto qt_move = [&](float x, Qt::MouseButtons held) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, 10), QPointF(x, 10), Qt::NoButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w.qt_widget(), &e);
  };
  w.dispatch_mouse_down(down(10, 10));
  qt_move(60, Qt::LeftButton);
  ASSERT_TRUE(w.has_active_drag());
  EXPECT_EQ(moved, 1);
  qt_move(80, Qt::NoButton);
  EXPECT_FALSE(w.has_active_drag());
  EXPECT_EQ(heard, 1);
  qt_move(120, Qt::NoButton);
  w.dispatch_mouse_up(up(120, 10));
  EXPECT_EQ(moved, 1) << "nothing follows the pointer once the button is up";
  EXPECT_EQ(heard, 1);
}

// Keys held when the window loses the keyboard (another window raised, a
// menu opened) are let go then, each once, as at a release: the window
// system gives their release to the new owner. A key let go before is not
// told again, nor anything when no key is held. A repeat of a key not held
// here (Qt's reading of the next press after the key was let go elsewhere)
// is a press.
TEST(EventsTest, KeysHeldWhenTheWindowLosesTheKeyboardAreLetGo) {
  App app;
  std::vector<std::string> let_go, pressed;
  Window& w = open(app, [&](Window&, auto&) {
    return div()
        .id("root")
        .size_full()
        .on_key_down([&](const KeyDownEvent& e, Window&, App&) { pressed.push_back(e.key + (e.is_repeat ? " repeat" : "")); })
        .on_key_up([&](const KeyUpEvent& e, Window&, App&) { let_go.push_back(e.key); });
  });
  const auto lose_keyboard = [&] {
    QFocusEvent e(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(w.qt_widget(), &e);
  };
  w.dispatch_key_down({"left", "", {}, false});
  w.dispatch_key_down({"left", "", {}, true});  // held: the window's repeat
  w.dispatch_key_down({"shift", "", {.shift = true}, false});
  w.dispatch_key_down({"a", "a", {}, false});
  w.dispatch_key_up({"a", {}});
  lose_keyboard();
  EXPECT_EQ(let_go, (std::vector<std::string>{"a", "left", "shift"}));
  lose_keyboard();
  EXPECT_EQ(let_go.size(), 3u) << "nothing held any more";
  // Back, a key pressed and let go is heard as before, its first press as a press.
  pressed.clear();
  w.dispatch_key_down({"left", "", {}, true});
  w.dispatch_key_down({"left", "", {}, true});
  w.dispatch_key_up({"left", {}});
  EXPECT_EQ(pressed, (std::vector<std::string>{"left", "left repeat"}));
  lose_keyboard();
  EXPECT_EQ(let_go, (std::vector<std::string>{"a", "left", "shift", "left"}));
}

// A held key's repeat comes from the X server as a release and a press at
// the same moment; Qt, finding no press queued behind the release (a busy
// machine), hands both on as a real release and press. The press at the
// moment of the release is the key's repeat still; one at any other moment
// is a press.
TEST(EventsTest, APressAtTheMomentOfItsKeysReleaseIsARepeat) {
  App app;
  std::vector<std::string> pressed;
  Window& w = open(app, [&](Window&, auto&) {
    return div().id("root").size_full().on_key_down(
        [&](const KeyDownEvent& e, Window&, App&) { pressed.push_back(e.key + (e.is_repeat ? " repeat" : "")); });
  });
  const auto send = [&](QEvent::Type type, int key, std::uint64_t at, bool autorepeat = false) {
    QKeyEvent e(type, key, Qt::NoModifier, {}, autorepeat);
    e.setTimestamp(at);
    QCoreApplication::sendEvent(w.qt_widget(), &e);
  };
  send(QEvent::KeyPress, Qt::Key_Left, 1000);
  send(QEvent::KeyRelease, Qt::Key_Left, 1600);  // the first repeat, its press not seen queued
  send(QEvent::KeyPress, Qt::Key_Left, 1600);
  send(QEvent::KeyRelease, Qt::Key_Left, 1640, true);  // one Qt saw
  send(QEvent::KeyPress, Qt::Key_Left, 1640, true);
  send(QEvent::KeyRelease, Qt::Key_Left, 1680);
  send(QEvent::KeyPress, Qt::Key_Left, 1680);
  send(QEvent::KeyRelease, Qt::Key_Left, 1700);  // let go
  send(QEvent::KeyPress, Qt::Key_Right, 1700);   // another key at that moment
  send(QEvent::KeyRelease, Qt::Key_Right, 1750);
  send(QEvent::KeyPress, Qt::Key_Left, 2400);    // pressed again
  EXPECT_EQ(pressed, (std::vector<std::string>{"left", "left repeat", "left repeat", "left repeat", "right", "left"}));
}

TEST(EventsTest, WheelScrollsTheInnermostContainerWithRoom) {
  App app;
  ScrollHandle outer_handle;
  Window& w = open(app, [&](Window&, auto&) {
    return div().id("outer").w(100).h(100).flex_col().overflow_y_scroll().track_scroll(outer_handle)
        .child(div().id("inner").h(50).flex_shrink_0().flex_col().overflow_y_scroll()
                   .child(div().id("tall").h(80).flex_shrink_0()))
        .child(div().id("filler").h(200).flex_shrink_0());
  });
  struct Row {
    Point at;
    float dy;
    float inner_y, outer_y;
  };
  for (const auto& r : {Row{{10, 10}, -20, 20, 0}, Row{{10, 10}, -100, 30, 0},  // inner clamps at 30
                        Row{{10, 80}, -60, 30, 60}, Row{{10, 80}, 1000, 30, 0}}) {
    w.dispatch_scroll({r.at, {0, r.dy}, {}});
    w.draw();
    EXPECT_EQ(w.tree().find("tall")->bounds.origin.y, -r.inner_y - r.outer_y) << r.dy;
    EXPECT_EQ(outer_handle.offset().y, r.outer_y) << r.dy;
  }
}

// A notch of a mouse's wheel scrolls a list 48 px however the device tells
// it: as a plain notch (what xdotool sends), with the pixel delta an X11
// driver adds (libinput's 15 a notch), or in the four 30-unit steps of a
// high-resolution wheel. A touchpad goes by its pixels.
TEST(EventsTest, AWheelNotchScrollsAListTheSameWhateverPixelsItsDriverAdds) {
  App app;
  ScrollHandle list;
  Window& w = open(app, [&](Window&, auto&) {
    return div().id("list").w(100).h(100).flex_col().overflow_y_scroll().track_scroll(list).child(
        div().id("rows").h(30'000).flex_shrink_0());
  });
  const QPointingDevice pad("touchpad", 77, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 2, 0);
  struct Step {
    QPoint pixels, angle;
    Qt::ScrollPhase phase = Qt::NoScrollPhase;
    const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    float moved;
  } cases[] = {
      {"a plain notch", {{{}, {0, -120}}}, 48},
      {"a notch with the driver's 15 px", {{{0, -15}, {0, -120}}}, 48},
      {"a high-resolution wheel's four steps", std::vector<Step>(4, Step{{0, -4}, {0, -30}}), 48},
      {"a touchpad's stroke", {{{0, -15}, {0, -120}, Qt::ScrollUpdate, &pad}}, 15},
      {"a touchpad without a phase", {{{0, -15}, {0, -120}, Qt::NoScrollPhase, &pad}}, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list.set_offset({});
    w.draw();
    for (const Step& s : c.steps) {
      QWheelEvent e(QPointF(50, 50), QPointF(50, 50), s.pixels, s.angle, Qt::NoButton, Qt::NoModifier, s.phase, false,
                    Qt::MouseEventNotSynthesized, s.device);
      QCoreApplication::sendEvent(w.qt_widget(), &e);
    }
    w.draw();
    EXPECT_FLOAT_EQ(list.offset().y, c.moved);
  }
}

// A bar that scrolls only sideways (a toolbar wider than the window) moves
// under a wheel turned up or down, so that a mouse with one wheel reaches its
// end; where anything under the pointer scrolls up and down the wheel is
// that panel's, as before, even at the panel's end.
TEST(EventsTest, AWheelTurnedDownMovesABarThatOnlyScrollsSideways) {
  App app;
  ScrollHandle bar, panel;
  Window& w = open(app, [&](Window&, auto&) {
    const auto wide_bar = [](std::string id, ScrollHandle& h) {
      return div().id(std::move(id)).w(100).h(20).flex_row().flex_shrink_0().overflow_x_scroll().track_scroll(h)
          .child(div().w(300).h(20).flex_shrink_0());
    };
    return div().w(200).h(200).flex_col()
        .child(wide_bar("bar", bar))
        .child(div().id("panel").w(100).h(60).flex_col().flex_shrink_0().overflow_y_scroll().track_scroll(panel)
                   .child(div().h(100).flex_shrink_0()));
  });
  w.draw();
  struct Turn {
    const char* name;
    Point at, delta;
    float bar_x, panel_y;
  };
  for (const Turn& t : {Turn{"down over the bar moves it sideways", {50, 10}, {0, -60}, 60, 0},
                        Turn{"past its end it stops there", {50, 10}, {0, -500}, 200, 0},
                        Turn{"up brings it back", {50, 10}, {0, 80}, 120, 0},
                        Turn{"a sideways turn moves it as before", {50, 10}, {-30, 0}, 150, 0},
                        Turn{"over the panel the panel scrolls", {50, 50}, {0, -25}, 150, 25},
                        Turn{"at the panel's end nothing moves sideways", {50, 50}, {0, -500}, 150, 40}}) {
    SCOPED_TRACE(t.name);
    w.dispatch_scroll({t.at, t.delta, {}});
    w.draw();
    EXPECT_EQ(bar.offset().x, t.bar_x);
    EXPECT_EQ(panel.offset().y, t.panel_y);
  }
}

TEST(EventsTest, UniformListBuildsOnlyVisibleRowsAndScrollsToRow) {
  App app;
  ScrollHandle list_state;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  Window& w = open(app, [&](Window&, auto&) {
    return div().size_full().child(
        uniform_list("list", 1000,
                     [&](std::size_t first, std::size_t last, Window&, App&) {
                       ranges.emplace_back(first, last);
                       std::vector<Element> rows;
                       for (std::size_t i = first; i < last; ++i) rows.push_back(div().id("row", i).h(20));
                       return rows;
                     })
            .h(100).w_full().track_scroll(list_state));
  });
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.back(), (std::pair<std::size_t, std::size_t>{0, 5}));
  EXPECT_EQ(w.tree().find("row-4")->bounds.origin.y, 80);
  list_state.scroll_to_item(500);
  w.refresh();
  w.draw();
  const Node* row = w.tree().find("row-500");
  ASSERT_NE(row, nullptr) << w.tree().dump();
  EXPECT_EQ(row->bounds.origin.y, 80);  // brought in at the bottom edge
  EXPECT_EQ(list_state.offset().y, 500 * 20 - 80);
  EXPECT_EQ(w.tree().find("row-0"), nullptr);
}

// A list without a height of its own, in a scrolling panel below other
// controls: as tall as its 100,000 rows, it builds only those the panel
// shows, and the panel's scrolling brings the right ones in.
TEST(EventsTest, UniformListInAScrollingPanelBuildsTheRowsThePanelShows) {
  App app;
  ScrollHandle panel;
  constexpr std::size_t kRows = 100'000;
  Window& w = open(app, [&](Window&, auto&) {
    return div().size_full().child(
        div().id("panel").w_full().h(200).flex_col().overflow_y_scroll().track_scroll(panel)
            .child(div().id("head").flex_none().h(50))
            .child(uniform_list("list", kRows,
                                [](std::size_t first, std::size_t last, Window&, App&) {
                                  std::vector<Element> rows;
                                  for (std::size_t i = first; i < last; ++i) rows.push_back(div().id("row", i).h(20));
                                  return rows;
                                })
                       .w_full()));
  });
  const auto rows_built = [&] {
    const Node* list = w.tree().find("list");
    return list ? list->children.size() : std::size_t{0};
  };
  EXPECT_EQ(w.tree().find("list")->bounds.size.height, 20.f * kRows);
  struct Row {
    float offset;
    std::size_t first, last;  // the rows in view, last exclusive
  };
  for (const Row& r : {Row{0, 0, 8}, Row{50, 0, 10}, Row{1'000'010, 49'998, 50'008},
                       Row{20.f * kRows + 50 - 200, kRows - 10, kRows}}) {
    panel.set_offset({0, r.offset});
    w.refresh();
    w.draw();
    EXPECT_EQ(rows_built(), r.last - r.first) << r.offset;
    const Node* first = w.tree().find(fmt::format("row-{}", r.first));
    ASSERT_NE(first, nullptr) << r.offset;
    EXPECT_NE(w.tree().find(fmt::format("row-{}", r.last - 1)), nullptr) << r.offset;
    EXPECT_EQ(w.tree().find(fmt::format("row-{}", r.last)), nullptr) << r.offset;
    // Where the panel shows it: below the head, moved up by the offset.
    EXPECT_FLOAT_EQ(first->bounds.origin.y, 50 + 20.f * r.first - r.offset) << r.offset;
  }
  // The wheel over the panel scrolls the list along.
  panel.set_offset({0, 0});
  w.refresh();
  w.draw();
  w.dispatch_scroll({{10, 100}, {0, -400}, {}});
  w.draw();
  EXPECT_EQ(panel.offset().y, 400);
  EXPECT_NE(w.tree().find("row-17"), nullptr);
  EXPECT_EQ(w.tree().find("row-16"), nullptr);
}

struct Tip {
  Element render(Window&, Context<Tip>&) { return div().id("tip").w(60).h(20).child(text("tip")); }
};

TEST(EventsTest, TooltipIsBuiltLazilyAfterTheDelayAndStaysInside) {
  App app;
  int built = 0;
  Window& w = open(app, [&](Window&, auto&) {
    return div().id("root").size_full().child(
        div().id("chip").absolute().right(0).top(0).w(20).h(20).tooltip([&](Window&, App& a) {
          built++;
          return AnyView(a.new_entity<Tip>([] { return Tip{}; }));
        }));
  });
  w.set_tooltip_delay(20ms);
  w.dispatch_mouse_move(move(290, 5));
  EXPECT_EQ(built, 0);
  ASSERT_TRUE(app.run_until([&] { return w.tooltip_visible(); }, 30s));
  EXPECT_EQ(built, 1);
  w.draw();
  const Node* tip = w.tree().find("tip");
  ASSERT_NE(tip, nullptr) << w.tree().dump();
  EXPECT_LE(tip->bounds.right(), 300);
  // Leaving the element hides it.
  w.dispatch_mouse_move(move(100, 100));
  w.draw();
  EXPECT_EQ(w.tree().find("tip"), nullptr);
}

TEST(EventsTest, EachPartOfAnElementHasItsOwnTooltip) {
  App app;
  std::vector<float> built_at;
  Window& w = open(app, [&](Window&, auto&) {
    // Two halves of one element, told apart by the pointer's x.
    return div().id("root").size_full().child(
        div()
            .id("strip")
            .absolute()
            .left(0)
            .top(0)
            .w(100)
            .h(20)
            .tooltip([&](Window& win, App& a) {
              built_at.push_back(win.mouse_position().x);
              return AnyView(a.new_entity<Tip>([] { return Tip{}; }));
            })
            .tooltip_part([](Point p) -> std::uint64_t { return p.x < 50 ? 0 : 1; }));
  });
  w.set_tooltip_delay(20ms);
  w.dispatch_mouse_move(move(10, 5));
  ASSERT_TRUE(app.run_until([&] { return w.tooltip_visible(); }, 30s));
  // Within the same part the tip stays.
  w.dispatch_mouse_move(move(30, 5));
  EXPECT_TRUE(w.tooltip_visible());
  // The other part: closed, then built again for it after the delay.
  w.dispatch_mouse_move(move(70, 5));
  EXPECT_FALSE(w.tooltip_visible());
  ASSERT_TRUE(app.run_until([&] { return w.tooltip_visible(); }, 30s));
  EXPECT_EQ(built_at, (std::vector<float>{10, 70}));
}

TEST(EventsTest, ATooltipClosesWhenItsPanelScrollsAway) {
  App app;
  Window& w = open(app, [&](Window&, auto&) {
    Element rows = div().id("list").flex_col().w_full().h(100).overflow_y_scroll();
    for (int i = 0; i < 20; ++i)
      rows.child(div().id("row", std::size_t(i)).h(20).flex_shrink_0().tooltip([](Window&, App& a) {
        return AnyView(a.new_entity<Tip>([] { return Tip{}; }));
      }));
    return div().id("root").size_full().child(std::move(rows));
  });
  w.set_tooltip_delay(20ms);
  w.dispatch_mouse_move(move(50, 10));
  ASSERT_TRUE(app.run_until([&] { return w.tooltip_visible(); }, 2s));
  // A wheel turn that does not scroll (the list is at its top) leaves it.
  w.dispatch_scroll({{50, 10}, {0, 30}, {}});
  EXPECT_TRUE(w.tooltip_visible());
  w.dispatch_scroll({{50, 10}, {0, -45}, {}});
  EXPECT_FALSE(w.tooltip_visible()) << "the row it named moved away";
  w.draw();
  EXPECT_EQ(w.tree().find("tip"), nullptr);
  // The next move over a row opens that row's tip.
  w.dispatch_mouse_move(move(52, 12));
  EXPECT_TRUE(app.run_until([&] { return w.tooltip_visible(); }, 2s));
}

TEST(EventsTest, KeysFollowTheFocusPathAndTabMovesFocus) {
  App app;
  std::vector<std::string> log;
  FocusHandle a, b;
  Window& w = open(app, [&](Window&, auto&) {
    auto logger = [&log](std::string who) {
      return [&log, who](const KeyDownEvent& e, Window&, App&) { log.push_back(who + " " + e.key); };
    };
    return div().id("root").size_full().on_key_down(logger("root")).capture_key_down(logger("root-capture"))
        .child(div().id("a").w(20).h(20).track_focus(a).tab_index(1).on_key_down(logger("a")))
        .child(div().id("b").w(20).h(20).track_focus(b).tab_index(0).on_key_down(
            [&log](const KeyDownEvent& e, Window& win, App&) {
              log.push_back("b " + e.key);
              if (e.key == "escape") win.stop_propagation();
            }));
  });
  w.dispatch_key_down({"x", "x", {}, false});
  EXPECT_EQ(log, (std::vector<std::string>{"root-capture x", "root x"}));
  log.clear();
  w.dispatch_key_down({"tab", "", {}, false});  // first in tab order: b (index 0)
  EXPECT_TRUE(w.is_focused(b));
  w.dispatch_key_down({"tab", "", {}, false});
  EXPECT_TRUE(w.is_focused(a));
  w.dispatch_key_down({"tab", "", {.shift = true}, false});
  EXPECT_TRUE(w.is_focused(b));
  log.clear();
  w.dispatch_key_down({"escape", "", {}, false});
  EXPECT_EQ(log, (std::vector<std::string>{"root-capture escape", "b escape"}));
  // A press on a focusable element focuses it.
  w.dispatch_mouse_down(down(5, 5));
  EXPECT_TRUE(w.is_focused(a));
}

TEST(EventsTest, FileDropsAskThePredicate) {
  App app;
  std::vector<std::string> dropped;
  Window& w = open(app, [&](Window&, auto&) {
    return div().id("root").size_full().child(
        div().id("zone").w(100).h(100)
            .can_drop([](const ExternalPaths& p) { return p.paths.size() == 1 && p.paths[0].extension() == ".cobrune"; })
            .on_file_drop([&](const ExternalPaths& p, Window&, App&) { dropped.push_back(p.paths[0].string()); }));
  });
  struct Row {
    Point at;
    std::string path;
    bool accepted;
  };
  for (const auto& r : {Row{{10, 10}, "/tmp/a.cobrune", true}, Row{{10, 10}, "/tmp/a.txt", false},
                        Row{{200, 150}, "/tmp/b.cobrune", false}}) {
    ExternalPaths paths{{r.path}};
    EXPECT_EQ(w.dispatch_file_drag(r.at, paths), r.accepted) << r.path;
    EXPECT_EQ(w.dispatch_file_drop(r.at, paths), r.accepted) << r.path;
  }
  EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/a.cobrune"});
}

TEST(EventsTest, KeyedAnimationRunsOnTimersToTheEndAndReplaysWhenRecreated) {
  App app;
  bool show = true;
  Window& w = open(app, [&](Window&, auto&) {
    Element root = div().id("root").size_full();
    if (show)
      root.child(div().id("menu").w(50).h(50).with_animation(
          "menu-in", Animation{100ms, &ease_out_quint, 0, {0, -8}}));
    return root;
  });
  const Node* menu = w.tree().find("menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_LT(menu->paint_opacity, 0.5f);
  EXPECT_LT(menu->paint_offset.y, -4);
  EXPECT_TRUE(w.tree().animating());
  // The window's own frame timer drives it to the end.
  ASSERT_TRUE(app.run_until([&] {
    w.draw();
    return !w.tree().animating();
  }, 30s));
  EXPECT_EQ(w.tree().find("menu")->paint_opacity, 1.f);
  EXPECT_EQ(w.tree().find("menu")->paint_offset.y, 0);
  show = false;
  w.refresh();
  w.draw();
  show = true;
  w.refresh();
  w.draw();
  EXPECT_LT(w.tree().find("menu")->paint_opacity, 0.5f);
}

TEST(EventsTest, WindowRedrawsWhenItsViewNotifies) {
  App app;
  auto model = app.new_entity<Model>([] { return Model{}; });
  struct Shows {
    Entity<Model> model;
    Subscription sub;
    Element render(Window&, Context<Shows>& cx) {
      return div().id(fmt::format("count-{}", model.read(cx)->order.size()));
    }
  };
  auto handle = open_window<Shows>(app, testing::test_options(), [&](Window&, App& a) {
    return a.new_entity<Shows>([&](Context<Shows>& cx) {
      Shows s{model, {}};
      s.sub = cx.observe(model, [](Shows&, Entity<Model>, Context<Shows>& cx) { cx.notify(); });
      return s;
    });
  });
  Window& w = *handle->window(app);
  w.draw();
  EXPECT_NE(w.tree().find("count-3"), nullptr);
  (void)model.update(app, [](Model& m, Context<Model>& cx) {
    m.order.push_back(3);
    cx.notify();
  });
  EXPECT_TRUE(w.draw());
  EXPECT_NE(w.tree().find("count-4"), nullptr);
  EXPECT_FALSE(w.draw());  // nothing changed since
}

}  // namespace
}  // namespace pivra::gui

namespace pivra::gui {
namespace {

// Listeners a canvas registers while the frame is built last for that frame
// and sit in paint order with the elements' own.
TEST(FrameListenerTest, CanvasPrepaintListenersHearBothPhasesForOneFrame) {
  App app;
  std::vector<std::string> log;
  bool with_canvas = true;
  Window& w = testing::open(app, [&](Window&, auto&) {
    Element root = div().id("root").size_full().on_any_mouse_down([&](auto&, Window&, App&) { log.push_back("root"); });
    if (with_canvas)
      root.child(canvas([](Bounds, CanvasPainter&) {},
                        [&](Bounds b, Window& win, App&) {
                          win.on_mouse_down([&log, b](const MouseDownEvent& e, DispatchPhase phase, Window&, App&) {
                            if (b.contains(e.position))
                              log.push_back(phase == DispatchPhase::Capture ? "canvas capture" : "canvas bubble");
                          });
                        })
                     .w(50).h(50));
    return root;
  });
  w.dispatch_mouse_down({MouseButton::Left, {10, 10}, 1, {}});
  EXPECT_EQ(log, (std::vector<std::string>{"canvas capture", "canvas bubble", "root"}));
  with_canvas = false;
  w.refresh();
  w.draw();
  log.clear();
  w.dispatch_mouse_down({MouseButton::Left, {10, 10}, 1, {}});
  EXPECT_EQ(log, std::vector<std::string>{"root"});
}

TEST(TextElementTest, LayoutQueriesAnswerInWindowCoordinates) {
  App app;
  Window& w = testing::open(app, [&](Window&, auto&) {
    return div().id("root").size_full().p(20).child(
        text("caf\xC3\xA9 bar").id("label").text_size(16).line_height(20));
  });
  const Node* label = w.tree().find("label");
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->text_layout);
  const TextLayout& t = *label->text_layout;
  EXPECT_EQ(t.origin, (Point{20, 20}));
  EXPECT_EQ(t.line_height(), 20);
  EXPECT_EQ(t.index_for_point({0, 0}), 0u);
  EXPECT_EQ(t.index_for_point({1000, 25}), 9u);  // UTF-8 length of "café bar"
  auto space = t.position_for_index(5);          // after the two-byte é
  ASSERT_TRUE(space);
  EXPECT_GT(space->x, 20);
  EXPECT_FALSE(t.position_for_index(4));  // inside é
}

struct Plain {
  Element render(Window&, Context<Plain>&) { return div().id("plain").size_full(); }
};

TEST(WindowTest, OptionsShapeTheNativeWindow) {
  App app;
  WindowOptions o;
  o.title = "Pivra Overlay";
  o.kind = WindowKind::Overlay;
  o.size = {320, 120};
  o.resizable = false;
  o.transparent = true;
  o.decorated = false;
  o.centered = false;
  o.origin = {30, 40};
  auto handle = open_window<Plain>(app, o, [](Window&, App& a) { return a.new_entity<Plain>([] { return Plain{}; }); });
  ASSERT_TRUE(handle);
  Window& w = *handle->window(app);
  EXPECT_EQ(w.title(), "Pivra Overlay");
  EXPECT_EQ(w.viewport_size(), (Size{320, 120}));
  Bounds screen = displays().at(0).bounds;
  // The window's frame sits at the origin; the offscreen platform adds a thin fake frame.
  EXPECT_NEAR(w.native_bounds().origin.x, screen.origin.x + 30, 3);
  EXPECT_NEAR(w.native_bounds().origin.y, screen.origin.y + 40, 3);
  EXPECT_EQ(w.native_window_id(), 0u);  // no X11 window on the offscreen platform
  w.resize({200, 100});
  EXPECT_EQ(w.viewport_size(), (Size{320, 120}));  // not resizable
  w.draw();
  EXPECT_EQ(w.tree().find("plain")->bounds.size, (Size{320, 120}));
}

TEST(WindowTest, RefreshWindowsRedrawsEveryWindowAndCloseReleasesTheView) {
  App app;
  int renders = 0;
  auto open_one = [&] {
    return open_window<testing::Harness>(app, testing::test_options(), [&](Window&, App& a) {
      return a.new_entity<testing::Harness>([&] {
        return testing::Harness{[&](Window&, auto&) {
          renders++;
          return div();
        }};
      });
    });
  };
  auto a = open_one(), b = open_one();
  ASSERT_TRUE(a && b);
  for (Window* w : app.windows()) w->draw();
  int after_first = renders;
  app.refresh_windows();
  for (Window* w : app.windows()) w->draw();
  EXPECT_EQ(renders, after_first + 2);
  std::size_t before = app.entity_count();
  bool should_close_asked = false;
  a->window(app)->on_should_close([&](Window&, App&) {
    should_close_asked = true;
    return false;  // the user's close is refused
  });
  EXPECT_FALSE(a->window(app)->request_close());
  EXPECT_TRUE(should_close_asked);
  EXPECT_TRUE(a->is_open(app));
  a->window(app)->close();
  app.run_until([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_FALSE(a->is_open(app));
  EXPECT_EQ(app.entity_count(), before - 1);
  EXPECT_EQ(windows_of<testing::Harness>(app).size(), 1u);
}

// ---- element identity ----

// The first element with `id` inside the element with `scope` (ids repeat across scopes).
const Node* inside(const Tree& tree, std::string_view scope, std::string_view id) {
  for (const Node* n : tree.paint_order())
    if (n->id == id)
      for (const Node* p = n->parent; p; p = p->parent)
        if (p->id == scope) return n;
  return nullptr;
}

TEST(ElementIdentityTest, RowsWithTheSameIdsInTwoListsHoverAndScrollApart) {
  App app;
  // Two panels side by side, each a scrolling list of rows with the same ids.
  auto list = [](std::string panel) {
    Element rows = div().id("list").flex_col().w_full().h(100).overflow_y_scroll();
    for (std::size_t i = 0; i < 10; ++i)
      rows.child(div().id("row", i).h(30).flex_shrink_0().bg(rgb(0x000000)).hover([](StyleRefinement& s) {
        s.bg(rgb(0xFFFFFF));
      }));
    return div().id(std::move(panel)).w(100).h(100).child(std::move(rows));
  };
  Window& w = open(app, [&](Window&, auto&) { return div().size_full().flex_row().child(list("a")).child(list("b")); });
  auto bg = [&](std::string_view panel) { return inside(w.tree(), panel, "row-0")->style.background; };
  w.dispatch_mouse_move(move(10, 10));  // over a's row-0
  w.draw();
  EXPECT_EQ(bg("a"), rgb(0xFFFFFF));
  EXPECT_EQ(bg("b"), rgb(0x000000));
  w.dispatch_scroll({{150, 10}, {0, -45}, {}});  // b's list
  w.draw();
  EXPECT_EQ(inside(w.tree(), "b", "row-0")->bounds.origin.y, -45);
  EXPECT_EQ(inside(w.tree(), "a", "row-0")->bounds.origin.y, 0);
  // The wheel moved the pointer onto b's row-0; a's is left alone.
  EXPECT_EQ(bg("b"), rgb(0xFFFFFF));
  EXPECT_EQ(bg("a"), rgb(0x000000));
  // Now over b's row-1 (10 + 45 into the content); a's row-1 stays as it was.
  w.dispatch_mouse_move(move(150, 11));
  w.draw();
  EXPECT_EQ(bg("b"), rgb(0x000000));
  EXPECT_EQ(inside(w.tree(), "b", "row-1")->style.background, rgb(0xFFFFFF));
  EXPECT_EQ(inside(w.tree(), "a", "row-1")->style.background, rgb(0x000000));
}

// A view's own kind of element state, beside the framework's.
struct Caret {
  std::size_t at = 0;
};

TEST(ElementIdentityTest, StateStaysWithThePathAndIsDroppedWhenThePathGoes) {
  // Where the scrolled element (a text box with a caret) sits in the next frames.
  enum class Place : std::uint8_t { InA, InAAfterANewSibling, InB, Gone, Anonymous, AnonymousShifted };
  struct Row {
    std::string name;
    std::vector<Place> frames;  // after the first, scrolled frame InA
    bool keeps;
  };
  const std::vector<Row> rows = {
      {"stays", {Place::InA}, true},
      {"a sibling is added before it", {Place::InAAfterANewSibling}, true},
      {"moves to another parent", {Place::InB}, false},
      {"moves away and back", {Place::InB, Place::InA}, false},
      {"leaves for a frame and returns", {Place::Gone, Place::InA}, false},
  };
  for (const auto& row : rows) {
    App app;
    Place place = Place::InA;
    Window& w = open(app, [&](Window&, auto&) {
      auto box = [] {
        return div().id("box").w(50).h(40).flex_col().overflow_y_scroll().child(div().h(200).flex_shrink_0());
      };
      Element a = div().id("a").w(60).h(60), b = div().id("b").w(60).h(60);
      if (place == Place::InAAfterANewSibling) a.child(div().id("new").h(5));
      if (place == Place::InA || place == Place::InAAfterANewSibling) a.child(box());
      if (place == Place::InB) b.child(box());
      return div().size_full().flex_row().child(std::move(a)).child(std::move(b));
    });
    const Node* box = w.tree().find("box");
    ASSERT_NE(box, nullptr);
    w.element_state<Caret>(box->key).at = 7;
    w.dispatch_scroll({{box->bounds.origin.x + 5, box->bounds.origin.y + 5}, {0, -30}, {}});
    w.draw();
    for (Place p : row.frames) {
      place = p;
      w.refresh();
      w.draw();
    }
    box = w.tree().find("box");
    ASSERT_NE(box, nullptr) << row.name;
    const Caret* caret = w.find_element_state<Caret>(box->key);
    const Node* content = box->children.front().get();
    EXPECT_EQ(content->bounds.origin.y - box->bounds.origin.y, row.keeps ? -30 : 0) << row.name;
    EXPECT_EQ(caret != nullptr && caret->at == 7, row.keeps) << row.name;
  }
}

TEST(ElementIdentityTest, ElementsWithoutIdsAreKnownByTheirIndex) {
  App app;
  bool shifted = false;
  Window& w = open(app, [&](Window&, auto&) {
    Element root = div().size_full().flex_col();
    if (shifted) root.child(div().h(10));
    root.child(div().h(20));
    root.child(div().id("named").h(20));
    return root;
  });
  const auto& order = w.tree().paint_order();
  ElementKey first = order[1]->key, named = w.tree().find("named")->key;
  shifted = true;
  w.refresh();
  w.draw();
  // The same element is now the second child: another identity; the named one keeps its own.
  EXPECT_NE(w.tree().paint_order()[2]->key, first);
  EXPECT_EQ(w.tree().paint_order()[1]->key, first);
  EXPECT_EQ(w.tree().find("named")->key, named);
}

TEST(EntityLifetimeTest, EntityOutlivingTheAppIsDroppedWithoutItsHooks) {
  bool hook_ran = false;
  Entity<Model> survivor;
  {
    App app;
    survivor = app.new_entity<Model>([&](Context<Model>& cx) {
      cx.on_release([&](Model&, App&) { hook_ran = true; });
      return Model{};
    });
  }
  survivor = Entity<Model>();
  EXPECT_FALSE(hook_ran);
}

TEST(EntityLifetimeTest, RootViewReleaseHookRunsWhenItsWindowCloses) {
  // Closed first, or still open when the app goes: either way the view saves its state.
  for (bool close_first : {true, false}) {
    std::vector<std::string> log;
    {
      App app;
      auto handle = open_window<testing::Harness>(app, testing::test_options(), [&](Window&, App& a) {
        return a.new_entity<testing::Harness>([&](Context<testing::Harness>& cx) {
          cx.on_release([&log](testing::Harness&, App& a) {
            // The app still answers inside the hook.
            log.push_back(a.windows().empty() ? "released" : "released with a window listed");
          });
          return testing::Harness{[](Window&, auto&) { return div(); }};
        });
      });
      ASSERT_TRUE(handle);
      if (close_first) {
        handle->window(app)->close();
        app.run_until([] { return false; }, 20ms);
        EXPECT_EQ(log.size(), 1u);
      }
    }
    EXPECT_EQ(log, std::vector<std::string>{"released"}) << close_first;
  }
}

}  // namespace
}  // namespace pivra::gui
