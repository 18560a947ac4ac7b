#include <gtest/gtest.h>

#include <functional>

#include "gui/app.h"
#include "gui/text.h"
#include "gui/tree.h"

namespace pivra::gui {
namespace {

struct Expect {
  std::string id;
  Bounds bounds;
};

struct FlexCase {
  std::string name;
  std::function<Element()> build;
  std::vector<Expect> expect;
};

Element box(std::string id, float w, float h) { return div().id(std::move(id)).w(w).h(h); }
Bounds B(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

const std::vector<FlexCase>& cases() {
  static const std::vector<FlexCase> table = {
      {"row places children in order",
       [] { return div().id("r").flex_row().child(box("a", 10, 20)).child(box("b", 30, 10)); },
       {{"r", B(0, 0, 400, 300)}, {"a", B(0, 0, 10, 20)}, {"b", B(10, 0, 30, 10)}}},
      {"column with gap and padding",
       [] { return div().flex_col().p(8).gap(4).child(box("a", 10, 10)).child(box("b", 10, 10)); },
       {{"a", B(8, 8, 10, 10)}, {"b", B(8, 22, 10, 10)}}},
      {"padding per side",
       [] { return div().flex_row().pl(5).pt(7).child(box("a", 10, 10)); },
       {{"a", B(5, 7, 10, 10)}}},
      {"equal grow shares the free space",
       [] {
         return div().w(300).h(50).flex_row().child(div().id("a").flex_1()).child(div().id("b").flex_1());
       },
       {{"a", B(0, 0, 150, 50)}, {"b", B(150, 0, 150, 50)}}},
      {"grow ratio with a fixed sibling and gap",
       [] {
         return div().w(260).h(10).flex_row().gap(5).child(box("f", 50, 10))
             .child(div().id("g1").flex_grow(1)).child(div().id("g2").flex_grow(3));
       },
       {{"f", B(0, 0, 50, 10)}, {"g1", B(55, 0, 50, 10)}, {"g2", B(110, 0, 150, 10)}}},
      {"shrink weighs by basis",
       [] { return div().w(300).h(10).flex_row().child(box("a", 100, 10)).child(box("b", 300, 10)); },
       {{"a", B(0, 0, 75, 10)}, {"b", B(75, 0, 225, 10)}}},
      {"flex_shrink_0 keeps its size",
       [] {
         return div().w(300).h(10).flex_row().child(box("a", 200, 10).flex_shrink_0()).child(box("b", 200, 10));
       },
       {{"a", B(0, 0, 200, 10)}, {"b", B(200, 0, 100, 10)}}},
      {"basis overrides width",
       [] { return div().w(300).h(10).flex_row().child(box("a", 10, 10).flex_basis(120)); },
       {{"a", B(0, 0, 120, 10)}}},
      {"max width freezes and the rest grows on",
       [] {
         return div().w(300).h(10).flex_row().child(div().id("a").flex_1().max_w(50)).child(div().id("b").flex_1());
       },
       {{"a", B(0, 0, 50, 10)}, {"b", B(50, 0, 250, 10)}}},
      {"min width holds against shrinking",
       [] { return div().w(100).h(10).flex_row().child(box("a", 80, 10).min_w(70)).child(box("b", 80, 10)); },
       {{"a", B(0, 0, 70, 10)}, {"b", B(70, 0, 30, 10)}}},
      {"justify center, items center",
       [] { return div().w(100).h(50).flex_row().justify_center().items_center().child(box("a", 20, 10)); },
       {{"a", B(40, 20, 20, 10)}}},
      {"justify end, items end",
       [] { return div().w(100).h(50).flex_row().justify_end().items_end().child(box("a", 20, 10)); },
       {{"a", B(80, 40, 20, 10)}}},
      {"justify between",
       [] {
         return div().w(100).h(10).flex_row().justify_between().child(box("a", 10, 10)).child(box("b", 10, 10))
             .child(box("c", 10, 10));
       },
       {{"a", B(0, 0, 10, 10)}, {"b", B(45, 0, 10, 10)}, {"c", B(90, 0, 10, 10)}}},
      {"justify around",
       [] { return div().w(100).h(10).flex_row().justify_around().child(box("a", 10, 10)).child(box("b", 30, 10)); },
       {{"a", B(15, 0, 10, 10)}, {"b", B(55, 0, 30, 10)}}},
      {"justify evenly",
       [] { return div().w(100).h(10).flex_row().justify_evenly().child(box("a", 20, 10)).child(box("b", 20, 10)); },
       {{"a", B(20, 0, 20, 10)}, {"b", B(60, 0, 20, 10)}}},
      {"column stretches children across",
       [] { return div().w(120).h(80).flex_col().p(10).child(div().id("a").h(10)); },
       {{"a", B(10, 10, 100, 10)}}},
      {"align self overrides align items",
       [] {
         return div().w(100).h(40).flex_row().items_start().child(box("a", 10, 10))
             .child(box("b", 10, 10).self_end()).child(div().id("c").w(10).self_stretch());
       },
       {{"a", B(0, 0, 10, 10)}, {"b", B(10, 30, 10, 10)}, {"c", B(20, 0, 10, 40)}}},
      {"percent sizes of the parent's content box",
       [] { return div().w(220).h(100).p(10).flex_row().child(div().id("a").w(Length::percent(50)).h_full()); },
       {{"a", B(10, 10, 100, 80)}}},
      {"negative margin pulls a child out",
       [] { return div().w(100).h(20).flex_row().p(10).child(box("a", 10, 10).ml(-15).mt(-5)); },
       {{"a", B(-5, 5, 10, 10)}}},
      {"auto margins centre",
       [] { return div().w(100).h(10).flex_row().child(box("a", 20, 10).mx_auto()); },
       {{"a", B(40, 0, 20, 10)}}},
      {"margins add space between",
       [] { return div().flex_row().child(box("a", 10, 10).mr(6)).child(box("b", 10, 10).ml(4)); },
       {{"b", B(20, 0, 10, 10)}}},
      {"absolute child with right and bottom insets",
       [] { return div().w(200).h(100).relative().child(box("a", 20, 20).absolute().right(10).bottom(10)); },
       {{"a", B(170, 70, 20, 20)}}},
      {"absolute child stretched by left and right",
       [] { return div().w(200).h(100).child(div().id("a").absolute().left(10).right(30).top(5).h(8)); },
       {{"a", B(10, 5, 160, 8)}}},
      {"absolute child takes no space in the flow",
       [] {
         return div().w(200).h(100).flex_row().child(box("abs", 50, 50).absolute().top(0).left(0))
             .child(box("a", 10, 10));
       },
       {{"a", B(0, 0, 10, 10)}, {"abs", B(0, 0, 50, 50)}}},
      {"relative insets offset after layout",
       [] { return div().flex_row().child(box("a", 10, 10).relative().top(5).left(3)).child(box("b", 10, 10)); },
       {{"a", B(3, 5, 10, 10)}, {"b", B(10, 0, 10, 10)}}},
      {"wrap breaks lines",
       [] {
         return div().w(300).flex_row().flex_wrap().gap_x(10).gap_y(5).child(box("a", 120, 20))
             .child(box("b", 120, 30)).child(box("c", 120, 20));
       },
       {{"a", B(0, 0, 120, 20)}, {"b", B(130, 0, 120, 30)}, {"c", B(0, 35, 120, 20)}}},
      {"hidden child takes no space",
       [] { return div().flex_row().child(box("a", 10, 10).hidden()).child(box("b", 10, 10)); },
       {{"b", B(0, 0, 10, 10)}}},
      {"borders inset the content",
       [] { return div().w(50).h(50).border(2).border_l(5).flex_row().child(box("a", 10, 10)); },
       {{"a", B(5, 2, 10, 10)}}},
      {"auto-sized row in a column sums its children",
       [] {
         return div().flex_col().items_start().child(
             div().id("row").flex_row().gap(2).px(3).child(box("a", 10, 10)).child(box("b", 20, 15)));
       },
       {{"row", B(0, 0, 38, 15)}, {"b", B(15, 0, 20, 15)}}},
      {"min and max on the container",
       [] {
         return div().flex_col().items_start().child(div().id("small").flex_row().min_w(40).min_h(12).child(box("a", 10, 5)))
             .child(div().id("big").flex_row().max_w(15).child(box("b", 30, 5)));
       },
       {{"small", B(0, 0, 40, 12)}, {"big", B(0, 12, 15, 5)}, {"b", B(0, 12, 15, 5)}}},
      {"scroll container lays children at full size",
       [] {
         return div().w(100).h(50).flex_col().overflow_y_scroll().child(box("a", 10, 40)).child(box("b", 10, 40));
       },
       {{"a", B(0, 0, 10, 40)}, {"b", B(0, 40, 10, 40)}}},
      // A row scrolling vertically: its stretched child keeps its content's
      // height (and scrolls) where that is taller, and fills it where shorter.
      {"a row scrolling across keeps its stretched child's content height",
       [] {
         return div().w(100).h(50).overflow_y_scroll().child(
             div().id("c").w_full().flex_col().child(box("a", 10, 40)).child(box("b", 10, 40)));
       },
       {{"c", B(0, 0, 100, 80)}, {"b", B(0, 40, 10, 40)}}},
      {"a row scrolling across stretches a short child to its height",
       [] { return div().w(100).h(50).overflow_y_scroll().child(div().id("c").w_full().child(box("a", 10, 20))); },
       {{"c", B(0, 0, 100, 50)}}},
      {"a row that does not scroll still cuts its stretched child to its height",
       [] {
         return div().w(100).h(50).overflow_hidden().child(
             div().id("c").w_full().flex_col().child(box("a", 10, 40)).child(box("b", 10, 40)));
       },
       {{"c", B(0, 0, 100, 50)}}},
  };
  return table;
}

class LayoutTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  static void SetUpTestSuite() { app_ = new App(); }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static App* app_;
};
App* LayoutTest::app_ = nullptr;

TEST_P(LayoutTest, BoundsMatch) {
  const FlexCase& c = cases()[GetParam()];
  Tree tree = Tree::build(c.build(), {400, 300});
  for (const auto& e : c.expect) {
    const Node* n = tree.find(e.id);
    ASSERT_NE(n, nullptr) << c.name << ": no element " << e.id << "\n" << tree.dump();
    EXPECT_EQ(n->bounds, e.bounds) << c.name << ": element " << e.id << "\n" << tree.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(FlexCases, LayoutTest, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& info) {
                           std::string name = cases()[info.param].name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(TreeTest, DumpShowsIdsBoundsAndHandlers) {
  App app;
  Tree tree = Tree::build(div().id("root").w(100).h(40).flex_row().child(
                              div().id("btn").w(20).h(20).bg(rgb(0xFF0000)).on_click([](auto&, auto&, auto&) {})),
                          {100, 40});
  EXPECT_EQ(tree.dump(),
            "div#root [0,0 100x40]\n"
            "  div#btn [0,0 20x20] bg=rgba(1,0,0,1) on_click\n");
}

TEST(TreeTest, DeferredLayersPaintAndHitTestAboveTheFlowInPriorityOrder) {
  App app;
  Tree tree = Tree::build(div().id("root").size_full()
                              .child(deferred(box("menu", 50, 50).absolute().top(0).left(0), 2))
                              .child(deferred(box("popover", 50, 50).absolute().top(0).left(0), 1))
                              .child(box("flow", 50, 50)),
                          {100, 100});
  std::vector<std::string> order;
  for (const Node* n : tree.paint_order()) order.push_back(n->id);
  EXPECT_EQ(order, (std::vector<std::string>{"root", "flow", "popover", "menu"}));
  auto hits = tree.hit_test({10, 10});
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front()->id, "menu");
}

TEST(TreeTest, OccludingElementHidesWhatLiesBeneath) {
  App app;
  Tree tree = Tree::build(div().id("root").size_full()
                              .child(box("under", 50, 50))
                              .child(box("shield", 50, 50).absolute().top(0).left(0).occlude()),
                          {100, 100});
  std::vector<std::string> ids;
  for (const Node* n : tree.hit_test({5, 5})) ids.push_back(n->id);
  EXPECT_EQ(ids, std::vector<std::string>{"shield"});
  ids.clear();
  for (const Node* n : tree.hit_test({70, 70})) ids.push_back(n->id);
  EXPECT_EQ(ids, std::vector<std::string>{"root"});
}

TEST(TreeTest, OverflowHiddenClipsHitboxes) {
  App app;
  Tree tree = Tree::build(div().id("root").size_full().child(
                              div().id("clip").w(20).h(20).overflow_hidden().child(box("wide", 80, 10))),
                          {100, 100});
  std::vector<std::string> ids;
  for (const Node* n : tree.hit_test({50, 5})) ids.push_back(n->id);
  EXPECT_EQ(ids, std::vector<std::string>{"root"});
}

// An absolute box that sizes itself (a toast in a corner, its message
// beside a button) and is held to its largest width wraps its text there:
// its height holds every line, and it grows up from the inset it keeps
// from the bottom.
TEST(TreeTest, AnAbsoluteBoxHeldToItsMaxWidthIsAsTallAsItsWrappedText) {
  App app;
  const std::string words =
      "The folder /media/usb/Exports/Screen recordings of the quarterly product review is read-only: choose another "
      "folder for the export";
  Tree tree = Tree::build(div().id("root").size_full().child(
                              div().id("box").absolute().right(20).bottom(20).max_w(300).p(6).flex_row().items_start().gap(8)
                                  .child(div().flex_1().min_w(0).child(text(words).id("t").text_size(13)))
                                  .child(box("button", 150, 22).flex_none())),
                          {800, 600});
  const Node* b = tree.find("box");
  const Node* t = tree.find("t");
  ASSERT_TRUE(b && t);
  EXPECT_EQ(b->bounds.size.width, 300);
  EXPECT_GE(b->bounds.size.height, t->bounds.size.height + 12) << "every line inside the box\n" << tree.dump();
  EXPECT_FLOAT_EQ(b->bounds.top() + b->bounds.size.height, 580) << "20 above the bottom";
}

TEST(TreeTest, TextInheritsAndResolvesStyle) {
  App app;
  Tree tree = Tree::build(div().text_color(rgb(0x112233)).text_size(20).child(text("hi").id("t").font_weight(700)),
                          {200, 100});
  const Node* t = tree.find("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text_style.size, 20);
  EXPECT_EQ(t->text_style.weight, 700);
  EXPECT_EQ(t->text_style.color, rgb(0x112233));
  EXPECT_GT(t->bounds.size.width, 0);
}

// ---- layout caches ----

// Rows and columns with wrapping text, percentages, gaps, min/max and an
// absolute child: enough for most changes to move something.
Element cache_sample() {
  return div().id("root").flex_col().p(6).gap(4).text_size(14)
      .child(div().id("head").flex_row().gap(8).items_center()
                 .child(text("Title").id("title"))
                 .child(div().id("spacer").flex_1())
                 .child(box("badge", 30, 16)))
      .child(div().id("body").flex_row().flex_wrap().gap(5).flex_1()
                 .child(div().id("card-0").w(120).p(4).child(text("a card with some words").id("card-0-text")))
                 .child(div().id("card-1").w_full().max_w(200).p(4).child(text("second").id("card-1-text")))
                 .child(div().id("card-2").flex_1().min_w(60).h(40)))
      .child(div().id("foot").flex_row().justify_between().relative()
                 .child(text("left").id("foot-left"))
                 .child(text("right").id("foot-right"))
                 .child(box("float", 10, 10).absolute().right(2).top(1)));
}

Node* find_in(Node& n, std::string_view id) {
  if (n.id == id) return &n;
  for (auto& c : n.children)
    if (Node* f = find_in(*c, id)) return f;
  return nullptr;
}

struct CacheCase {
  std::string name;
  std::string id;
  std::function<void(Node&)> change;
};

std::function<void(Node&)> restyle(std::function<void(StyleRefinement&)> fn) {
  return [fn](Node& n) {
    StyleRefinement r(n.style);
    fn(r);
  };
}

const std::vector<CacheCase>& cache_cases() {
  static const std::vector<CacheCase> table = {
      {"nothing", "root", [](Node&) {}},
      {"longer text wraps", "card-0-text", [](Node& n) { n.text = "a card with many more words than fit on one line"; }},
      {"shorter text", "title", [](Node& n) { n.text = "T"; }},
      {"text in a percent box", "card-1-text", [](Node& n) { n.text = "second, now rather longer"; }},
      {"fixed width", "badge", restyle([](StyleRefinement& s) { s.w(80); })},
      {"padding of a container", "card-0", restyle([](StyleRefinement& s) { s.p(12); })},
      {"gap of a row", "head", restyle([](StyleRefinement& s) { s.gap(30); })},
      {"direction", "foot", restyle([](StyleRefinement& s) { s.flex_col(); })},
      {"hidden child", "card-1", restyle([](StyleRefinement& s) { s.hidden(); })},
      {"inherited font size", "body", restyle([](StyleRefinement& s) { s.text_size(22); })},
      {"grow", "spacer", restyle([](StyleRefinement& s) { s.flex_grow(0).w(5); })},
      {"min width", "card-2", restyle([](StyleRefinement& s) { s.min_w(300); })},
      {"absolute inset", "float", restyle([](StyleRefinement& s) { s.right(40).top(5); })},
      {"paint only", "card-2", restyle([](StyleRefinement& s) { s.bg(rgb(0xFF0000)); })},
  };
  return table;
}

// Every node's bounds, and the size of every text layout, against a tree built fresh.
void expect_same_layout(const Tree& got, const Tree& fresh, const std::string& name) {
  ASSERT_EQ(got.paint_order().size(), fresh.paint_order().size()) << name << "\n" << got.dump() << fresh.dump();
  for (std::size_t i = 0; i < fresh.paint_order().size(); ++i) {
    const Node* a = got.paint_order()[i];
    const Node* b = fresh.paint_order()[i];
    EXPECT_EQ(a->bounds, b->bounds) << name << ": " << b->id << "\n" << got.dump() << "fresh:\n" << fresh.dump();
    EXPECT_EQ(a->content_size, b->content_size) << name << ": " << b->id;
    ASSERT_EQ(a->text_layout != nullptr, b->text_layout != nullptr) << name << ": " << b->id;
    if (b->text_layout) {
      EXPECT_EQ(a->text_layout->size(), b->text_layout->size()) << name << ": " << b->id;
      EXPECT_EQ(a->text_layout->origin, b->text_layout->origin) << name << ": " << b->id;
    }
  }
}

TEST(LayoutCacheTest, AChangeAfterACachedLayoutLaysOutAsAFreshTree) {
  App app;
  const Size viewport{420, 260};
  for (const auto& c : cache_cases()) {
    Element changed = cache_sample();
    Node* target = find_in(changed.node(), c.id);
    ASSERT_NE(target, nullptr) << c.name;
    c.change(*target);
    Tree fresh = Tree::build(std::move(changed), viewport);

    // In place: the node changes in a laid-out tree, which lays out again.
    Tree in_place = Tree::build(cache_sample(), viewport);
    in_place.relayout(viewport);
    Node* node = in_place.find_mut(c.id);
    ASSERT_NE(node, nullptr) << c.name;
    c.change(*node);
    in_place.changed(*node);
    in_place.relayout(viewport);
    expect_same_layout(in_place, fresh, c.name + " (in place)");

    // Across frames: a new render with the change, against the last frame.
    Tree previous = Tree::build(cache_sample(), viewport);
    Element next = cache_sample();
    c.change(*find_in(next.node(), c.id));
    Tree rebuilt = Tree::build(std::move(next), viewport, nullptr, nullptr, nullptr, &previous);
    expect_same_layout(rebuilt, fresh, c.name + " (next frame)");

    // And both at another size afterwards.
    Element resized = cache_sample();
    c.change(*find_in(resized.node(), c.id));
    Tree fresh_resized = Tree::build(std::move(resized), {300, 200});
    rebuilt.relayout({300, 200});
    expect_same_layout(rebuilt, fresh_resized, c.name + " (next frame, resized)");
  }
}

TEST(LayoutCacheTest, UnchangedSubtreesKeepTheLastFramesTextLayouts) {
  App app;
  Tree previous = Tree::build(cache_sample(), {420, 260});
  Element next = cache_sample();
  find_in(next.node(), "card-0-text")->text = "changed";
  Tree rebuilt = Tree::build(std::move(next), {420, 260}, nullptr, nullptr, nullptr, &previous);
  // The changed text and the rows around it lay out again; the head's title is taken over.
  EXPECT_EQ(rebuilt.find("title")->text_layout, previous.find("title")->text_layout);
  EXPECT_EQ(rebuilt.find("foot-left")->text_layout, previous.find("foot-left")->text_layout);
  EXPECT_NE(rebuilt.find("card-0-text")->text_layout, previous.find("card-0-text")->text_layout);
  EXPECT_EQ(rebuilt.find("card-0-text")->text_layout->text(), "changed");
}

// A bar of labels that do not wrap beside a time that changes every frame,
// in a row that scrolls: the labels keep their layouts from frame to frame
// (they were shaped again, several times, in every frame, measured within
// limits that moved with the time's width), and every node lands where a
// tree built fresh puts it.
Element time_bar(const char* time) {
  auto label = [](const char* id, const char* words) {
    return div().flex_row().flex_none().gap(6).px(8).child(box(std::string(id) + "-icon", 15, 15))
        .child(text(words).id(id).whitespace_nowrap());
  };
  return div().id("bar").flex_row().items_center().w_full().overflow_x_scroll().h(36).px(12).text_size(12)
      .child(div().flex_row().flex_none().gap(6).child(label("zooms", "Zoom & Pan")).child(label("typing", "Speed Up Typing")))
      .child(div().flex_row().flex_1().justify_center().gap(8)
                 .child(text(time).id("time").whitespace_nowrap())
                 .child(text("0:22.00").id("total").whitespace_nowrap()))
      .child(div().flex_row().flex_none().child(label("quality", "High")));
}

TEST(LayoutCacheTest, LabelsBesideAChangingTimeKeepTheirLayouts) {
  App app;
  const Size viewport{420, 36};
  Tree previous = Tree::build(time_bar("0:01.00"), viewport);
  for (const char* time : {"0:01.02", "0:11.04", "0:01.1"}) {
    SCOPED_TRACE(time);
    Tree next = Tree::build(time_bar(time), viewport, nullptr, nullptr, nullptr, &previous);
    for (const char* id : {"zooms", "typing", "total", "quality"})
      EXPECT_EQ(next.find(id)->text_layout.get(), previous.find(id)->text_layout.get()) << id;
    expect_same_layout(next, Tree::build(time_bar(time), viewport), time);
    previous = std::move(next);
  }
}

}  // namespace
}  // namespace pivra::gui
