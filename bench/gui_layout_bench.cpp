// Layout and paint of a 500-element tree by the UI framework, beside the same
// rows and columns laid out by Qt's own box layouts of plain widgets.
// Run: build/bench/gui_layout_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>

#include "gui/app.h"
#include "gui/resources.h"
#include "gui/tree.h"

namespace {

using namespace pivra::gui;

constexpr int kRows = 25;
constexpr int kCells = 19;  // 25 rows + 25 * 19 cells = 500 elements

// `labels`: the first cell of each row holds a text ("label-<row>"), and
// `changed_row`'s reads differently.
Element tree_500(float radius = 6, bool labels = false, int changed_row = -1) {
  Element root = div().flex_col().size_full().p(8).gap(4).bg(rgb(0x101014));
  for (int r = 0; r < kRows; ++r) {
    Element row = div().id("row", static_cast<std::size_t>(r)).flex_row().gap(4).flex_1();
    for (int c = 0; c < kCells; ++c) {
      Element cell = div().flex_1().rounded(radius).bg(rgb(0x25252C)).border(1).border_color(rgb(0x3A3A44));
      if (labels && c == 0)
        cell.child(text(r == changed_row ? "Changed" : "Row " + std::to_string(r)).id("label", static_cast<std::size_t>(r)));
      row.child(std::move(cell));
    }
    root.child(std::move(row));
  }
  return root;
}

void BM_GuiBuildElements(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tree_500());
}
BENCHMARK(BM_GuiBuildElements)->Unit(benchmark::kMicrosecond);

// Element construction plus style resolution, flex layout and hitboxes.
void BM_GuiBuildAndLayout(benchmark::State& state) {
  bool odd = false;
  for (auto _ : state) {
    Tree tree = Tree::build(tree_500(), {odd ? 1279.f : 1280.f, 800});
    odd = !odd;
    benchmark::DoNotOptimize(tree.root());
  }
}
BENCHMARK(BM_GuiBuildAndLayout)->Unit(benchmark::kMicrosecond);

// Layout alone: the flex layout, window coordinates and hitboxes of a built tree.
void BM_GuiLayout(benchmark::State& state) {
  bool odd = false;
  Tree tree = Tree::build(tree_500(), {1280, 800});
  for (auto _ : state) {
    tree.relayout({odd ? 1279.f : 1280.f, 800});
    odd = !odd;
  }
}
BENCHMARK(BM_GuiLayout)->Unit(benchmark::kMicrosecond);

// The same with a text in the first cell of every row (25 texts, measured anew).
void BM_GuiLayoutWithTexts(benchmark::State& state) {
  bool odd = false;
  Tree tree = Tree::build(tree_500(6, true), {1280, 800});
  for (auto _ : state) {
    tree.relayout({odd ? 1279.f : 1280.f, 800});
    odd = !odd;
  }
}
BENCHMARK(BM_GuiLayoutWithTexts)->Unit(benchmark::kMicrosecond);

// After one text changed in place: the unchanged rows keep their measurements.
void BM_GuiRelayoutAfterOneText(benchmark::State& state) {
  Tree tree = Tree::build(tree_500(6, true), {1280, 800});
  Node* label = tree.find_mut("label-12");
  const std::string texts[] = {"Changed", "Row 12"};
  bool odd = false;
  for (auto _ : state) {
    label->text = texts[odd];
    odd = !odd;
    tree.changed(*label);
    tree.relayout({1280, 800});
  }
}
BENCHMARK(BM_GuiRelayoutAfterOneText)->Unit(benchmark::kMicrosecond);

// A window's frame after one text changed: render, resolve against the last
// frame, layout; beside the same frame built without a last frame.
void BM_GuiRebuild(benchmark::State& state) {
  bool with_previous = state.range(0) != 0;
  Tree previous = Tree::build(tree_500(6, true), {1280, 800});
  bool odd = false;
  for (auto _ : state) {
    Tree next = Tree::build(tree_500(6, true, odd ? 12 : -1), {1280, 800}, nullptr, nullptr, nullptr,
                            with_previous ? &previous : nullptr);
    odd = !odd;
    previous = std::move(next);
  }
}
BENCHMARK(BM_GuiRebuild)->ArgName("previous")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Arg: the corner radius of every cell (0: square boxes).
void BM_GuiPaint1280x800(benchmark::State& state) {
  Tree tree = Tree::build(tree_500(static_cast<float>(state.range(0))), {1280, 800});
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  PaintResources resources;
  for (auto _ : state) {
    QPainter p(&image);
    tree.paint(p, resources);
  }
}
BENCHMARK(BM_GuiPaint1280x800)->Arg(6)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_QtBoxLayouts(benchmark::State& state) {
  QWidget root;
  auto* column = new QVBoxLayout(&root);  // owned by `root`, as Qt layouts are
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(4);
  for (int r = 0; r < kRows; ++r) {
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    for (int c = 0; c < kCells; ++c) row->addWidget(new QWidget(&root), 1);
    column->addLayout(row, 1);
  }
  bool odd = false;
  for (auto _ : state) {
    column->invalidate();
    column->setGeometry(QRect(0, 0, odd ? 1279 : 1280, 800));
    odd = !odd;
  }
}
BENCHMARK(BM_QtBoxLayouts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  App app;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
