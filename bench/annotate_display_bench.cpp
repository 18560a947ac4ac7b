// The annotation window's display copy while a 3840x2160 shot opens and is
// zoomed to 200 %: the UI thread's longest stretch (the longest time
// between two turns of its event loop) from the window's creation until its
// first picture, and from the zoom while the copy of twice the size is made
// (target: under a frame, 16.7 ms), then until the picture is composed
// from it; the window's creation, one stretch, apart. Three runs, beside the same copies made on
// the UI thread; the load average at each run.
//
// Run it alone, or under `stress-ng --cpu 40` for a loaded machine.
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/testing/temp_dir.h"
#include "median_range.h"
#include "model/screenshot/image.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/state/app_state.h"

namespace {

using pivra::shot_annotate::ShotAnnotateView;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kW = 3840, kH = 2160;

pivra::state::ShotRecord shot() {
  pivra::state::ShotRecord s;
  s.width = kW;
  s.height = kH;
  s.capture_rect = {0, 0, double(kW), double(kH)};
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * kW + x) * 4];
      const bool ink = (x / 7 + y / 11) % 5 == 0;
      p[0] = ink ? 30 : std::uint8_t(200 + (x >> 6) % 40);
      p[1] = ink ? 30 : std::uint8_t(210 + (y >> 6) % 30);
      p[2] = std::uint8_t(x ^ y);
      p[3] = 255;
    }
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  return s;
}

// Turns the event loop until `done`, keeping the longest time between two turns.
bool pump(pivra::gui::App& app, double& longest_ms, const std::function<bool()>& done) {
  const auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
  auto last = Clock::now();
  return app.run_until(
      [&] {
        longest_ms = std::max(longest_ms, since(last));
        last = Clock::now();
        const bool over = done();
        if (over) longest_ms = std::max(longest_ms, since(last));  // the last turn's own work
        return over;
      },
      std::chrono::seconds(60));
}

struct Stretches {
  double create_ms = 0, open_ms = 0, zoom_ms = 0, zoomed_ms = 0;
  bool ok = false;
};

// The copy the stage asks for, made here on the UI thread.
void copy_on_ui_thread(ShotAnnotateView& v) {
  const auto& c = *v.canvas_image;
  const auto want = v.shown_preview_size();
  ++v.display_generation;  // a copy already asked of the executor is not installed
  v.display_asked_for = v.canvas_image;
  v.display_asked_size = want;
  v.install_display_pixels(std::make_shared<const pivra::bgra::Image>(pivra::bgra::Image{
      pivra::screenshot::resize_triangle(c.pixels, c.width, c.height, want.first, want.second), want.first, want.second}));
  v.compose_dirty = true;
}

Stretches run(pivra::gui::App& app, pivra::gui::Entity<pivra::state::AppState> state, bool on_ui_thread) {
  Stretches r;
  const pivra::state::ShotRecord s = shot();
  const auto opening = Clock::now();
  auto opened = pivra::gui::open_window<ShotAnnotateView>(
      app, ShotAnnotateView::window_options(0), [&](pivra::gui::Window& w, pivra::gui::App& a) {
        return a.new_entity<ShotAnnotateView>([&](pivra::gui::Context<ShotAnnotateView>& cx) {
          return ShotAnnotateView(state, s, 1, true, false, w, cx);
        });
      });
  if (!opened) return r;
  r.create_ms = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();  // one stretch
  auto handle = *opened;
  const auto view = [&]() -> const ShotAnnotateView* { return handle.root(app) ? handle.root(app)->read(app) : nullptr; };
  // The frame made from the copy of the size the stage shows.
  const auto settled = [&] {
    const ShotAnnotateView* v = view();
    if (!v || !v->display_source_current() || v->compose_dirty || !v->compose_frame || !v->compose_frame->image) return false;
    const auto want = v->shown_preview_size();
    return v->display_pixels->width == want.first && std::uint32_t(v->compose_frame->image->image.width()) == want.first;
  };
  // The peer makes every copy the stage asks for on the UI thread, as soon as it is asked for.
  const auto peer_copies = [&] {
    if (!on_ui_thread) return;
    (void)handle.update(app, [&](ShotAnnotateView& v, pivra::gui::Window&, pivra::gui::Context<ShotAnnotateView>& cx) {
      const auto want = v.shown_preview_size();
      if (v.display_source_current() && v.display_pixels->width == want.first && v.display_pixels->height == want.second) return;
      copy_on_ui_thread(v);
      cx.notify();
    });
  };
  const bool shown = pump(app, r.open_ms, [&] {
    peer_copies();
    return settled();
  });
  // Placed and painted before the zoom.
  double ignored = 0;
  pump(app, ignored, [t = Clock::now() + std::chrono::milliseconds(300)] { return Clock::now() > t; });
  (void)handle.update(app, [&](ShotAnnotateView& v, pivra::gui::Window&, pivra::gui::Context<ShotAnnotateView>& cx) {
    v.zoom = 2;
    v.follow_zoom();
    cx.notify();
  });
  // While the copy is made, then until the frame is composed from it.
  const auto copied = [&] { return view()->display_source_current() && view()->display_pixels->width > pivra::shot_annotate::kCanvasMaxWidth; };
  const bool copy_made = pump(app, r.zoom_ms, [&] {
    peer_copies();
    return copied();
  });
  const bool zoomed = pump(app, r.zoomed_ms, [&] { return settled() && copied(); });
  r.ok = shown && copy_made && zoomed;
  for (pivra::gui::Window* w : app.windows()) w->close();
  pump(app, ignored, [t = Clock::now() + std::chrono::milliseconds(200)] { return Clock::now() > t; });
  return r;
}

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  pivra::testing::TempDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  pivra::gui::App app;
  auto state = app.new_entity<pivra::state::AppState>(
      [] { return pivra::state::AppState::create(pivra::state::StateServices::system()); });
  struct Side {
    const char* name;
    bool on_ui_thread;
    std::vector<double> create, open, zoom, zoomed;
  } sides[] = {{"copy on the background executor", false, {}, {}, {}, {}}, {"copy on the UI thread", true, {}, {}, {}, {}}};
  std::vector<std::string> loads;
  for (int i = 0; i < 3; ++i) {
    loads.push_back(pivra::bench::load_average());
    for (Side& side : sides) {
      const Stretches r = run(app, state, side.on_ui_thread);
      if (!r.ok) {
        fmt::print(stderr, "run {} ({}) did not settle\n", i + 1, side.name);
        return 1;
      }
      side.create.push_back(r.create_ms);
      side.open.push_back(r.open_ms);
      side.zoom.push_back(r.zoom_ms);
      side.zoomed.push_back(r.zoomed_ms);
    }
  }
  fmt::print("3840x2160 shot: the UI thread's longest stretch, median (range) of three runs\n");
  for (const Side& side : sides)
    fmt::print("  {}\n    window made {}   until the first picture {}\n    zoom to 200 %: while its copy is made {}, "
               "then until the picture is composed from it {}\n",
               side.name, pivra::bench::median_range(side.create, "ms"), pivra::bench::median_range(side.open, "ms"),
               pivra::bench::median_range(side.zoom, "ms"), pivra::bench::median_range(side.zoomed, "ms"));
  fmt::print("load average at each run: {} | {} | {}\n", loads[0], loads[1], loads[2]);
  return 0;
}
