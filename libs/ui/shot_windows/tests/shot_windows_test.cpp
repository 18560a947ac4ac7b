// The screenshot windows' geometry and pixels: the overlay card's size,
// stack step and corner, its thumbnail cut from tall shots and its frosted
// backdrop; the toast's place on the display under the pointer; the two
// pop-ups cut to what they draw where no compositing manager runs; and the
// takeover prompt's answer.

#include <gtest/gtest.h>

#include <QWidget>

#include <cmath>

#include "ui/shot_windows/overlay_view.h"
#include "ui/shot_windows/takeover_view.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/state/tests/fakes.h"

namespace pivra::shot_windows {
namespace {

using settings::ShotOverlayCorner;

state::ShotRecord shot_of(std::uint32_t w, std::uint32_t h, double points_wide = 0) {
  state::ShotRecord s;
  s.width = w;
  s.height = h;
  s.capture_rect = {0, 0, points_wide ? points_wide : double(w), double(h)};
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(w) * h * 4, 0x40);
  return s;
}

TEST(ShotOverlayTest, TheCardFollowsTheThumbnailOfTheShot) {
  struct Case {
    std::uint32_t w, h;
    gui::Size thumb;
    float card, step;
  };
  const Case cases[] = {
      {400, 100, {200, 50}, 156, 166},       // low thumbnail
      {1600, 1000, {200, 125}, 141, 151},    // wide enough and high enough
      {100, 100, {100, 100}, 156, 166},      // narrower than 176
      {2000, 1000, {200, 100}, 116, 126},
      {1000, 2000, {70, 140}, 156, 166},
      {3000, 9000, {46.666668f, 140}, 156, 166},
      {1, 1, {24, 24}, 156, 166},            // at least 24 each way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const gui::Size t = overlay_thumbnail_size(c.w, c.h);
    EXPECT_NEAR(t.width, c.thumb.width, 0.001);
    EXPECT_NEAR(t.height, c.thumb.height, 0.001);
    EXPECT_FLOAT_EQ(overlay_card_height(c.w, c.h), c.card);
    EXPECT_FLOAT_EQ(overlay_stack_step(c.w, c.h), c.step);
  }
}

TEST(ShotOverlayTest, CardsSitSixteenPointsFromTheCornerAndTheStackMovesAwayFromIt) {
  const gui::Bounds d{{1920, 0}, {2560, 1440}};
  struct Case {
    ShotOverlayCorner corner;
    float offset;
    gui::Point at;
  };
  const Case cases[] = {
      {ShotOverlayCorner::top_left, 0, {1936, 16}},
      {ShotOverlayCorner::top_right, 0, {1920 + 2560 - 248, 16}},
      {ShotOverlayCorner::bottom_left, 30, {1936, 1440 - 141 - 16 - 30}},
      {ShotOverlayCorner::bottom_right, -5, {1920 + 2560 - 248, 1440 - 141 - 16}},  // negative counts as 0
  };
  for (const Case& c : cases) {
    const gui::Point p = overlay_origin(d, c.corner, 141, c.offset);
    EXPECT_FLOAT_EQ(p.x, c.at.x);
    EXPECT_FLOAT_EQ(p.y, c.at.y);
  }
  // The window opens on the display holding the shot's centre, relative to it.
  const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, {1920, 1080}}, 1, true},
                                               {1, "b", {{1920, 0}, {2560, 1440}}, 1, false}};
  const auto o = ShotOverlayView::window_options({2500, 700}, 0, 1600, 1000, ShotOverlayCorner::top_right, displays);
  EXPECT_EQ(o.display, 1u);
  EXPECT_FLOAT_EQ(o.origin.x, 2560 - 248);
  EXPECT_FLOAT_EQ(o.size.height, 141);
  EXPECT_FALSE(o.focus);
  // A centre on no display: the primary one.
  EXPECT_EQ(ShotOverlayView::window_options({-500, -500}, 0, 10, 10, ShotOverlayCorner::top_left, displays).display, 0u);
}

// A card keeps clear of the bar at the foot of the screen (centred, 28
// points up, as the capture bar opens) wherever the work area has room for
// it above the bar, or below a bar moved to the top for a top corner; the
// stack goes on from there. Where the bar is clear of the corner, or the
// screen too low for a card beside it, the card sits at its corner.
TEST(ShotOverlayTest, ACardKeepsClearOfTheBarWhereTheScreenHasRoom) {
  constexpr float kCard = 156, kStep = 166;
  struct Case {
    const char* name;
    std::vector<gui::DisplayInfo> displays;
    gui::Size bar;
    bool bar_on_top;
    ShotOverlayCorner corner;
    bool moved;
  };
  const auto one = [](float w, float h) { return std::vector<gui::DisplayInfo>{{0, "a", {{0, 0}, {w, h}}, 1, true}}; };
  const std::vector<gui::DisplayInfo> side_by_side{{0, "a", {{0, 0}, {683, 768}}, 1, true},
                                                   {1, "b", {{683, 0}, {683, 768}}, 1, false}};
  const Case cases[] = {
      {"1366 x 768 at 200 %", one(683, 384), {560, 64}, false, ShotOverlayCorner::bottom_right, true},
      {"1366 x 768 at 200 %, bottom left", one(683, 384), {560, 64}, false, ShotOverlayCorner::bottom_left, true},
      {"1366 x 768 at 200 %, a labelled bar", one(683, 384), {670, 80}, false, ShotOverlayCorner::bottom_right, true},
      {"1366 x 768 at 200 %, top left", one(683, 384), {560, 64}, false, ShotOverlayCorner::top_left, false},
      {"1366 x 768 at 200 %, the bar at the top", one(683, 384), {560, 64}, true, ShotOverlayCorner::top_right, true},
      {"two 683-point monitors, the second", side_by_side, {560, 64}, false, ShotOverlayCorner::bottom_left, true},
      {"1366 x 768", one(1366, 768), {560, 64}, false, ShotOverlayCorner::bottom_right, false},
      {"1920 x 1080", one(1920, 1080), {670, 80}, false, ShotOverlayCorner::bottom_left, false},
      {"too low for a card above the bar", one(683, 260), {560, 64}, false, ShotOverlayCorner::bottom_right, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gui::Bounds d = c.displays.back().bounds;
    const float bar_y = c.bar_on_top ? d.top() + 28 : d.bottom() - 28 - c.bar.height;
    const gui::Bounds bar{{d.left() + (d.size.width - c.bar.width) / 2, bar_y}, c.bar};
    const OverlayPlace first = overlay_place(d.center(), kCard, 0, c.corner, c.displays, bar);
    const OverlayPlace second = overlay_place(d.center(), kCard, kStep, c.corner, c.displays, bar);
    EXPECT_EQ(first.display, c.displays.back().index);
    const gui::Point corner = overlay_origin(d, c.corner, kCard, 0);
    EXPECT_FLOAT_EQ(first.origin.x, corner.x) << "the card stays on its side";
    // The stack steps on from the first card, away from the corner.
    const bool top = c.corner == ShotOverlayCorner::top_left || c.corner == ShotOverlayCorner::top_right;
    EXPECT_FLOAT_EQ(second.origin.y - first.origin.y, top ? kStep : -kStep);
    if (!c.moved) {
      EXPECT_FLOAT_EQ(first.origin.y, corner.y);
      continue;
    }
    const gui::Bounds card{first.origin, {kOverlayWidth, kCard}};
    EXPECT_FLOAT_EQ(card.intersect(bar).size.height, 0) << "clear of the bar";
    EXPECT_FLOAT_EQ(top ? card.top() - bar.bottom() : bar.top() - card.bottom(), kOverlayMargin);
    EXPECT_GE(card.top(), d.top() + kOverlayMargin);
    EXPECT_LE(card.bottom(), d.bottom() - kOverlayMargin);
  }
  // Without a bar, or with one on another display, the corner as it is.
  const std::vector<gui::DisplayInfo> small = one(683, 384);
  EXPECT_EQ(overlay_place({10, 10}, kCard, 0, ShotOverlayCorner::bottom_right, small).origin,
            overlay_origin(small[0].bounds, ShotOverlayCorner::bottom_right, kCard, 0));
  EXPECT_EQ(overlay_place({10, 10}, kCard, 0, ShotOverlayCorner::bottom_left, side_by_side,
                          gui::Bounds{{745, 676}, {560, 64}})
                .origin,
            overlay_origin(side_by_side[0].bounds, ShotOverlayCorner::bottom_left, kCard, 0));
}

// The after-shot thumbnail and the quick-export card (360 × 150, 16 points
// inside the bottom right corner) stack, the thumbnail above the card in the
// same corner, never over its buttons; in another corner each keeps its own.
TEST(ShotOverlayTest, TheThumbnailStacksBesideAnotherCardInItsCorner) {
  constexpr float kCard = 156, kStep = 166;  // a thumbnail's card and the stack's step
  const struct {
    const char* name;
    gui::Size screen;
    ShotOverlayCorner corner;
    bool with_bar;
  } cases[] = {
      {"1366 x 768", {1366, 768}, ShotOverlayCorner::bottom_right, false},
      {"1366 x 768 at 200 %", {683, 384}, ShotOverlayCorner::bottom_right, false},
      {"1920 x 1080 with the bar", {1920, 1080}, ShotOverlayCorner::bottom_right, true},
      {"bottom left: its own corner", {1366, 768}, ShotOverlayCorner::bottom_left, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, c.screen}, 1, true}};
    const gui::Bounds d{{0, 0}, c.screen};
    const gui::Bounds card{{c.screen.width - 16 - 360, c.screen.height - 16 - 150}, {360, 150}};
    const std::optional<gui::Bounds> bar =
        c.with_bar ? std::optional(gui::Bounds{{(c.screen.width - 600) / 2, c.screen.height - 92}, {600, 64}})
                   : std::nullopt;
    const std::vector<gui::Bounds> cards{card};
    const auto apart = [](const gui::Bounds& a, const gui::Bounds& b) {
      const gui::Bounds both = a.intersect(b);
      return both.size.width <= 0 || both.size.height <= 0;
    };
    for (const float offset : {0.0f, kStep}) {
      const gui::Bounds thumb{overlay_place(d.center(), kCard, offset, c.corner, displays, bar, cards).origin,
                              {kOverlayWidth, kCard}};
      EXPECT_TRUE(apart(thumb, card)) << "off the card, offset " << offset;
      if (bar) {
        EXPECT_TRUE(apart(thumb, *bar)) << "off the bar, offset " << offset;
      }
      if (offset == 0) {
        EXPECT_GE(thumb.top(), 0);
      }
      EXPECT_EQ(thumb.left(), overlay_origin(d, c.corner, kCard, 0).x) << "on its side";
      if (offset == 0 && c.corner == ShotOverlayCorner::bottom_right) {
        EXPECT_FLOAT_EQ(card.top() - thumb.bottom(), kOverlayMargin) << "right above the card";
      }
      if (c.corner == ShotOverlayCorner::bottom_left) {
        EXPECT_EQ(thumb.origin, overlay_origin(d, c.corner, kCard, offset)) << "its own corner";
      }
    }
  }
}

TEST(ShotOverlayTest, TallShotsShowTheirTopAndPreviewsStayWithin2048Points) {
  auto tall = overlay_preview_pixels(shot_of(3000, 9000), false);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->width, 2048u);
  EXPECT_NEAR(double(tall->height), 2100.0 * 2048 / 3000, 2);
  auto wide = overlay_preview_pixels(shot_of(700, 490), false);  // exactly 10:7: kept whole
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->height, 490u);
  // One pixel per point when asked for and the shot has more.
  auto retina = overlay_preview_pixels(shot_of(800, 400, 400), true);
  ASSERT_TRUE(retina);
  EXPECT_EQ(retina->width, 400u);
  auto short_buffer = shot_of(10, 10);
  short_buffer.pixels = std::make_shared<const std::vector<std::uint8_t>>(12);
  EXPECT_FALSE(overlay_preview_pixels(short_buffer, false));
}

TEST(ShotOverlayTest, TheBackdropIsAtMost360WideAndLightened) {
  OverlayPixels px{std::vector<std::uint8_t>(720 * 100 * 4, 0), 720, 100};
  for (std::size_t i = 3; i < px.bgra.size(); i += 4) px.bgra[i] = 200;
  const OverlayPixels b = frosted_backdrop(px);
  EXPECT_EQ(b.width, 360u);
  EXPECT_EQ(b.height, 50u);
  EXPECT_EQ(b.bgra[0], 162);   // black lightened: round(161.84)
  EXPECT_EQ(b.bgra[3], 200);   // alpha as it was
}

TEST(ShotToastTest, TheToastSitsAtTheBottomOfTheDisplayUnderThePointer) {
  const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, {1920, 1080}}, 1, true},
                                               {1, "b", {{1920, 0}, {2560, 1440}}, 1, false}};
  const auto on_second = ShotToastView::window_options(gui::Point{2000, 10}, displays);
  EXPECT_EQ(on_second.display, 1u);
  // (3020, 1300) in global points.
  EXPECT_FLOAT_EQ(on_second.origin.x + 1920, 3020);
  EXPECT_FLOAT_EQ(on_second.origin.y, 1300);
  EXPECT_EQ(ShotToastView::window_options(gui::Point{1920, 500}, displays).display, 0u);  // on the edge: the first
  // A message longer than the pill widens the window, still centred, never past the display's margins.
  const auto wide = ShotToastView::window_options(gui::Point{10, 10}, displays, 900);
  EXPECT_FLOAT_EQ(wide.size.width, 900 + 2 * 16 + 4);
  EXPECT_FLOAT_EQ(wide.origin.x, (1920 - wide.size.width) / 2);
  EXPECT_FLOAT_EQ(ShotToastView::window_options(gui::Point{10, 10}, displays, 5000).size.width, 1840);
  EXPECT_FLOAT_EQ(ShotToastView::window_options(gui::Point{10, 10}, displays, 40).size.width, 360);
  const auto none = ShotToastView::window_options(std::nullopt, {});
  EXPECT_FALSE(none.display);
  EXPECT_FLOAT_EQ(none.origin.x, 780);
  EXPECT_FLOAT_EQ(none.origin.y, 940);
  EXPECT_EQ(none.role, "Pivra Shot Toast");
}

// No compositing manager here (no X server at all): the windows' transparent
// parts are cut away, or an X server would paint them black.
TEST(ShotPopupTest, TheToastIsCutToItsPillAndTheCardToItsRoundedCorners) {
  state::fakes::Harness h;
  h.desktop->stored.general.locale = "en-US";
  h.build();
  auto toast = gui::open_window<ShotToastView>(h.app, ShotToastView::window_options(std::nullopt, {}),
                                               [&](gui::Window&, gui::App& a) {
                                                 return a.new_entity<ShotToastView>([&](gui::Context<ShotToastView>& cx) {
                                                   return ShotToastView(h.state, "Copied", cx);
                                                 });
                                               });
  ASSERT_TRUE(toast);
  gui::Window* t = toast->window(h.app);
  t->draw();
  const gui::Node* pill = t->tree().find("shot-toast-pill");
  ASSERT_TRUE(pill);
  const QRegion toast_mask = t->qt_widget()->mask();
  const auto inside = [](const QRegion& r, gui::Point p) { return r.contains(QPoint(int(p.x), int(p.y))); };
  EXPECT_TRUE(inside(toast_mask, pill->bounds.center()));
  EXPECT_FALSE(inside(toast_mask, {2, 22})) << "the window's left end, beside the pill";
  EXPECT_FALSE(inside(toast_mask, {pill->bounds.left() + 1, 1})) << "the pill's rounded end";
  // The pill's own text is not cut.
  EXPECT_TRUE(inside(toast_mask, {pill->bounds.left() + 18, 22}));
  EXPECT_TRUE(inside(toast_mask, {pill->bounds.right() - 18, 22}));

  const state::ShotRecord shot = shot_of(800, 600);
  auto card = gui::open_window<ShotOverlayView>(
      h.app, ShotOverlayView::window_options({0, 0}, 0, 800, 600, ShotOverlayCorner::bottom_right, gui::displays()),
      [&](gui::Window&, gui::App& a) {
        return a.new_entity<ShotOverlayView>(
            [&](gui::Context<ShotOverlayView>& cx) { return ShotOverlayView(h.state, shot, 1, cx); });
      });
  ASSERT_TRUE(card);
  gui::Window* c = card->window(h.app);
  c->draw();
  const QRegion card_mask = c->qt_widget()->mask();
  const gui::Size size = c->native_bounds().size;
  EXPECT_TRUE(inside(card_mask, {size.width / 2, size.height / 2}));
  EXPECT_TRUE(inside(card_mask, {size.width / 2, 1}));
  for (gui::Point corner : {gui::Point{1, 1}, gui::Point{size.width - 2, 1}, gui::Point{1, size.height - 2},
                            gui::Point{size.width - 2, size.height - 2}})
    EXPECT_FALSE(inside(card_mask, corner)) << corner.x << "," << corner.y;
}

TEST(ShotTakeoverTest, EitherAnswerIsStoredAndSavedAndThePromptCloses) {
  for (bool take_over : {true, false}) {
    state::fakes::Harness h;
    h.desktop->stored.general.locale = "en-US";
    h.build();
    auto opened = gui::open_window<ShotTakeoverView>(h.app, ShotTakeoverView::window_options(), [&](gui::Window&, gui::App& a) {
      return a.new_entity<ShotTakeoverView>([&](gui::Context<ShotTakeoverView>& cx) { return ShotTakeoverView(h.state, cx); });
    });
    ASSERT_TRUE(opened);
    h.update([&](state::AppState& s, auto&) { s.window_slots.takeover_prompt = *opened; });
    gui::Window* w = opened->window(h.app);
    w->draw();
    ASSERT_TRUE(w->tree().find(ShotTakeoverView::kAccept));
    (void)opened->update(h.app, [&](ShotTakeoverView& v, gui::Window& win, gui::Context<ShotTakeoverView>& cx) {
      v.answer(take_over, win, cx);
    });
    h.app.run_until([&] { return !opened->is_open(h.app); }, std::chrono::seconds(2));
    EXPECT_FALSE(opened->is_open(h.app));
    EXPECT_TRUE(h.desktop->stored.screenshot.takeover_prompted);
    EXPECT_EQ(h.desktop->stored.screenshot.hotkey_takeover, take_over);
    EXPECT_FALSE(h.read().window_slots.takeover_prompt);
  }
}

// The prompt is as tall as what it says: with and without the input hint,
// no empty band above its buttons, nothing cut off under them.
TEST(ShotTakeoverTest, ThePromptIsAsTallAsItsTexts) {
  for (bool granted : {false, true}) {
    SCOPED_TRACE(granted ? "input monitoring granted" : "no input monitoring");
    state::fakes::Harness h;
    h.desktop->stored.general.locale = "en-US";
    h.build();
    h.update([&](state::AppState& s, auto&) {
      s.permissions.input_monitoring = granted ? capture::PermissionState::Granted : capture::PermissionState::Denied;
    });
    auto opened = gui::open_window<ShotTakeoverView>(h.app, ShotTakeoverView::window_options(), [&](gui::Window&, gui::App& a) {
      return a.new_entity<ShotTakeoverView>([&](gui::Context<ShotTakeoverView>& cx) { return ShotTakeoverView(h.state, cx); });
    });
    ASSERT_TRUE(opened);
    gui::Window* w = opened->window(h.app);
    w->draw();
    h.app.run_until([&] { return std::abs(w->viewport_size().height - ShotTakeoverView::content_height(!granted)) < 1; },
                    std::chrono::seconds(2));
    w->draw();
    const gui::Node* text = w->tree().find(granted ? "takeover-body" : ShotTakeoverView::kInputHint);
    const gui::Node* button = w->tree().find(ShotTakeoverView::kAccept);
    ASSERT_TRUE(text && button);
    EXPECT_EQ(w->tree().find(ShotTakeoverView::kInputHint) != nullptr, !granted);
    EXPECT_LE(button->bounds.top() - text->bounds.bottom(), 24.0f) << "an empty band above the buttons";
    EXPECT_LE(button->bounds.bottom(), w->viewport_size().height - 16) << "the buttons cut off";
    EXPECT_LE(w->viewport_size().height - button->bounds.bottom(), 32.0f);
    w->close();
  }
}

}  // namespace
}  // namespace pivra::shot_windows
