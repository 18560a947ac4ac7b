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

#include "gui/app.h"
#include "gui/resources.h"
#include "gui/tree.h"

namespace {

using namespace pivra::gui;

constexpr int kRows = 25;
constexpr int kCells = 19;  // 25 rows + 25 * 19 cells = 500 elements

Element tree_500(float radius = 6) {
  Element root = div().flex_col().size_full().p(8).gap(4).bg(rgb(0x101014));
  for (int r = 0; r < kRows; ++r) {
    Element row = div().id("row", static_cast<std::size_t>(r)).flex_row().gap(4).flex_1();
    for (int c = 0; c < kCells; ++c)
      row.child(div().flex_1().rounded(radius).bg(rgb(0x25252C)).border(1).border_color(rgb(0x3A3A44)));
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
