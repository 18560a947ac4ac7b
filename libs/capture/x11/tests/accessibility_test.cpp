#include "capture/x11/accessibility.h"

#include <gtest/gtest.h>

#include "capture/x11/scroll_target.h"

namespace pivra::capture {
namespace {

const CaptureRect kWindow{0, 0, 1000, 800};

TEST(ElementChain, FilterAndRounding) {
  struct Case {
    const char* name;
    std::vector<UiElementInfo> chain;
    std::optional<ElementChain> want;
  };
  const Case cases[] = {
      {"95 % of the window is dropped, the window ends the chain",
       {{{10, 10, 100, 40}, "AXButton"},
        {{0, 0, 980, 780}, "AXGroup"},
        {kWindow, "AXWindow"},
        {{5, 5, 50, 50}, "AXGroup"}},
       ElementChain{{{10, 10, 100, 40}}, 0}},
      {"only huge elements give nothing",
       {{{0, 0, 1000, 790}, "AXGroup"}, {kWindow, "AXWindow"}},
       std::nullopt},
      {"frames within 1.5 points keep the inner one",
       {{{10, 10, 100, 40}, "AXButton"}, {{9, 9, 101, 41}, "AXGroup"}},
       ElementChain{{{10, 10, 100, 40}}, 0}},
      {"all tiny: kept, preferred 0",
       {{{1, 1, 4, 4}, "AXImage"}, {{0.4, 0.6, 5.5, 1.2}, "AXGroup"}},
       ElementChain{{{1, 1, 4, 4}, {0, 1, 6, 2}}, 0}},
      {"preferred is the first big enough, skipped roles dropped",
       {{{1, 1, 4, 4}, "AXImage"}, {{0, 0, 8, 8}, "AXSplitter"}, {{0, 0, 20, 20}, "AXGroup"}},
       ElementChain{{{1, 1, 4, 4}, {0, 0, 20, 20}}, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_element_chain(c.chain, kWindow), c.want) << c.name;
}

TEST(ElementChain, PointOutsideTheWindowGivesNothing) {
  EXPECT_FALSE(ui_element_chain_at(1, 5, kWindow, 1000, 10));
  EXPECT_FALSE(ui_element_chain_at(0, 5, kWindow, 10, 10));
}

TEST(WheelSteps, ButtonsAndLines) {
  EXPECT_EQ(wheel_steps(3, false).button, 4);
  EXPECT_EQ(wheel_steps(3, false).clicks, 3u);
  EXPECT_EQ(wheel_steps(-1, false).button, 5);
  EXPECT_EQ(wheel_steps(2, true).button, 6);
  EXPECT_EQ(wheel_steps(-2, true).button, 7);
}

TEST(ClickThrough, NestedUsesSwitchOnceAndOffOnce) {
  std::vector<bool> calls;
  set_click_through_handler([&](bool on) { calls.push_back(on); });
  set_own_overlays_click_through(true);
  set_own_overlays_click_through(false);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  set_click_through_handler(nullptr);
}

}  // namespace
}  // namespace pivra::capture
