#include "ui/capture_bar/bar_windows.h"

#include <fmt/format.h>

#include "base/diag.h"
#include "ui/capture_bar/capture_control_bar.h"

namespace pivra::capture_bar {

// The dropdown popup comes with the dropdown views; until then a chip that
// opens one only leaves a log line.
void BarWindows::toggle_dropdown(const StateHandle&, BarDropdownKind kind, gui::Window&, gui::App&) {
  diag::log(fmt::format("capture_control_bar: dropdown {} not built yet", static_cast<int>(kind)));
}

void BarWindows::close_bar_dropdown(const StateHandle&, gui::App&) {}

void BarWindows::switch_to_record_bar(const StateHandle& s, gui::App& app) {
  close_bar_dropdown(s, app);
  for (const auto& bar : gui::windows_of<CaptureControlBarView>(app))
    if (gui::Window* w = bar.window(app)) app.close_window(*w);
  windows::ops(app).open_record_bar(s, app);
}

// No speaker notes window exists yet.
void BarWindows::open_speaker_notes(const StateHandle&, gui::App&) {}

void BarWindows::close_speaker_notes(const StateHandle& s, gui::App& app) {
  windows::ops(app).close_speaker_notes(s, app);
}

void BarWindows::drop_files(const StateHandle&, const std::vector<std::filesystem::path>&, gui::App&) {}

BarWindows& bar_windows(gui::App& app) {
  auto* slot = app.try_global<BarWindowsSlot>();
  if (!slot || !slot->ops) {
    app.set_global(BarWindowsSlot{std::make_shared<BarWindows>()});
    slot = app.try_global<BarWindowsSlot>();
  }
  return *slot->ops;
}

void set_bar_windows(gui::App& app, std::shared_ptr<BarWindows> ops) { app.set_global(BarWindowsSlot{std::move(ops)}); }

}  // namespace pivra::capture_bar
