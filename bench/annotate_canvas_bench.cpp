// The annotation window's canvas redrawn while one layer is dragged: a
// 3840x2160 capture shown at 1600x900 with 500 mixed layers (boxes,
// outlines, arrows, pen strokes, highlighter strokes, step badges, text
// and mosaics), one arrow moved a little every frame (target: under 8 ms a
// frame). Beside it the same frame drawn whole, without the kept base.
// Each frame ends as the image the stage paints.
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "gui/paint.h"
#include "three_runs.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace {

using pivra::overlay::OverlayColor;
using pivra::overlay::OverlayLayer;
using pivra::overlay::OverlayMode;
using pivra::shot_annotate::LayerList;
using pivra::shot_annotate::ShotLayer;

constexpr std::uint32_t kW = 3840, kH = 2160;
constexpr std::pair<std::uint32_t, std::uint32_t> kShown{1600, 900};
constexpr std::size_t kLayers = 500, kDragged = 251;

std::shared_ptr<const pivra::bgra::Image> capture() {
  pivra::bgra::Image img{std::vector<std::uint8_t>(std::size_t{kW} * kH * 4), kW, kH};
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * kW + x) * 4];
      const bool ink = (x / 7 + y / 11) % 5 == 0;
      p[0] = ink ? 30 : std::uint8_t(200 + (x >> 6) % 40);
      p[1] = ink ? 30 : std::uint8_t(210 + (y >> 6) % 30);
      p[2] = std::uint8_t(x ^ y);
      p[3] = 255;
    }
  return std::make_shared<const pivra::bgra::Image>(std::move(img));
}

// Layer i of the mixed set, spread over the canvas.
ShotLayer layer(std::size_t i) {
  static constexpr OverlayMode kModes[] = {OverlayMode::box,  OverlayMode::outline,     OverlayMode::arrow,
                                           OverlayMode::pen,  OverlayMode::highlighter, OverlayMode::step,
                                           OverlayMode::text, OverlayMode::mosaic};
  const OverlayMode mode = kModes[i % std::size(kModes)];
  ShotLayer l{mode, OverlayLayer::for_mode(mode), std::nullopt};
  const float x = 0.05f + 0.9f * float((i * 37) % 100) / 100, y = 0.05f + 0.9f * float((i * 53) % 97) / 97;
  l.layer.center = {x, y};
  l.layer.size = 0.04f;
  l.layer.aspect = 0.6f;
  l.layer.color = OverlayColor::rgb(0xE53935 + std::uint32_t(i) * 97);
  l.layer.stroke_px = 4;
  l.layer.opacity = 1;
  auto& c = l.layer.content_mut();
  switch (mode) {
    case OverlayMode::arrow:
      c.from = {x - 0.03f, y - 0.02f};
      c.to = {x + 0.03f, y + 0.02f};
      break;
    case OverlayMode::pen:
    case OverlayMode::highlighter:
      for (int k = 0; k < 12; ++k) c.points.push_back({x + 0.004f * float(k), y + 0.002f * float(k % 3)});
      break;
    case OverlayMode::step: c.text = std::to_string(i / 8 + 1); break;
    case OverlayMode::text: c.text = "Label " + std::to_string(i); break;
    case OverlayMode::mask:
    case OverlayMode::highlight:
    case OverlayMode::box:
    case OverlayMode::outline:
    case OverlayMode::circle:
    case OverlayMode::mosaic:
    case OverlayMode::blur:
    case OverlayMode::magnifier: break;
  }
  return l;
}

LayerList scene() {
  LayerList layers;
  for (std::size_t i = 0; i < kLayers; ++i) layers.push_back(layer(i));
  layers[kDragged] = layer(2);  // an arrow
  return layers;
}

void BM_DragFrame(benchmark::State& state) {
  const bool kept_base = state.range(0) == 1;
  const auto canvas = capture();
  const auto layers = std::make_shared<const LayerList>(scene());
  const std::vector<std::size_t> moving{kDragged};
  pivra::shot_annotate::PreviewComposer kept;
  int frame = 0;
  for (auto _ : state) {
    ShotLayer dragged = (*layers)[kDragged];
    dragged.layer.translate_sparse(0.0005f * float(++frame % 200), 0);
    dragged.layer.center[0] += 0.0005f * float(frame % 200);
    pivra::shot_annotate::PreviewComposer fresh;
    auto& composer = kept_base ? kept : fresh;
    const auto& pixels = composer.frame(canvas, kShown, layers, moving, std::span(&dragged, 1));
    auto image = pivra::gui::RenderImage::from_bgra(int(kShown.first), int(kShown.second), pixels.data());
    benchmark::DoNotOptimize(image.get());
  }
  state.SetLabel(kept_base ? "still layers kept" : "drawn whole");
}

}  // namespace

BENCHMARK(BM_DragFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()
    ->Apply(pivra::bench::three_runs);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);  // text layers are rasterised with Qt
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
