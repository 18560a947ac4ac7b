// The settings window: opened to its first painted frame, and each of its
// nine pages drawn after a click on its tab (render, layout and paint), over
// the real application state on a settings folder of its own. Target: under
// 50 ms a page. Runs on the platform Qt is given (the test X server, or
// QT_QPA_PLATFORM=offscreen).
//   build/bench/settings_window_bench
#include <benchmark/benchmark.h>

#include <QImage>

#include "base/testing/temp_dir.h"
#include "gui/app.h"
#include "gui/resources.h"
#include "three_runs.h"
#include "ui/settings/pages.h"
#include "ui/settings/settings_view.h"
#include "ui/state/system_desktop.h"
#include "ui/toolkit/icons.h"

namespace {

using pivra::settings_window::SettingsPage;
using pivra::settings_window::SettingsView;

struct Fixture {
  pivra::gui::App app;
  pivra::testing::TempDir config;
  pivra::settings::MemoryCredentialStore credentials;
  pivra::gui::Entity<pivra::state::AppState> state;

  Fixture() {
    pivra::gui::set_asset_source(pivra::toolkit::IconAssets::source());
    auto desktop = std::make_shared<pivra::state::SystemDesktop>(config.path(), credentials);
    state = app.new_entity<pivra::state::AppState>([&] {
      return pivra::state::AppState::create(
          {desktop, pivra::state::live_recording_backend(), std::make_shared<pivra::state::NoWindowSteps>()});
    });
    app.set_global(pivra::state::AppHandle{state});
  }
  pivra::gui::WindowHandle<SettingsView> open() {
    pivra::gui::WindowOptions o;
    o.title = "Settings";
    o.size = {900, 700};
    return *pivra::gui::open_window<SettingsView>(app, o, [&](pivra::gui::Window&, pivra::gui::App& a) {
      return a.new_entity<SettingsView>([&](pivra::gui::Context<SettingsView>& cx) { return SettingsView(state, cx); });
    });
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// A new window, its first frame drawn and painted, closed again.
void BM_OpenToFirstFrame(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st) {
    auto handle = f.open();
    pivra::gui::Window& w = *handle.window(f.app);
    w.draw();
    QImage frame = w.grab();
    benchmark::DoNotOptimize(frame.bits());
    st.PauseTiming();
    f.app.close_window(w);
    f.app.run_until([] { return false; }, std::chrono::milliseconds(1));
    st.ResumeTiming();
  }
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->Apply(pivra::bench::three_runs);

// Each page after the one before it: the switch, its frame drawn and painted.
void BM_SwitchToPage(benchmark::State& st) {
  Fixture& f = fixture();
  static auto handle = f.open();
  pivra::gui::Window& w = *handle.window(f.app);
  const auto pages = pivra::settings_window::pages();
  const auto& page = pages[static_cast<std::size_t>(st.range(0))];
  const auto& before = pages[(static_cast<std::size_t>(st.range(0)) + pages.size() - 1) % pages.size()];
  st.SetLabel(std::string(page.name));
  for (auto _ : st) {
    st.PauseTiming();
    (void)handle.root(f.app)->update(f.app, [&](SettingsView& v, pivra::gui::Context<SettingsView>& cx) {
      v.show_page(before.id, cx);
    });
    w.draw();
    st.ResumeTiming();
    (void)handle.root(f.app)->update(f.app, [&](SettingsView& v, pivra::gui::Context<SettingsView>& cx) {
      v.show_page(page.id, cx);
    });
    w.draw();
    QImage frame = w.grab();
    benchmark::DoNotOptimize(frame.bits());
  }
}
BENCHMARK(BM_SwitchToPage)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->Apply(pivra::bench::three_runs);

}  // namespace

BENCHMARK_MAIN();
