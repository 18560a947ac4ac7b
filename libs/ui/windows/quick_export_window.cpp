// The quick-export widget a stopped take brings up in place of the editor.

#include "ui/quick_export/quick_export_view.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/window_shapes.h"

namespace pivra::windows {

using quick_export::QuickExportView;
using Slots = state::AppState::WindowSlots;

void open_quick_export(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || !st->last_project_path) return;
  std::filesystem::path bundle = *st->last_project_path;
  auto opened = open_view<QuickExportView>(app, QuickExportView::window_options(gui::displays()),
                                           "Could not open the quick export: ", [&](gui::Context<QuickExportView>& cx) {
                                             return QuickExportView(s, std::move(bundle), cx);
                                           });
  if (!opened) return;
  write_slot(s, &Slots::quick_export, *opened, app);
  if (gui::Window* w = live_window(app, opened->id())) x11_win::raise_to_status_level(*w);
}

}  // namespace pivra::windows
