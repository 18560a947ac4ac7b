// The quick-export widget a stopped take brings up in place of the editor.

#include "ui/quick_export/quick_export_view.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/mechanics.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::windows {

using quick_export::QuickExportView;
using Slots = state::AppState::WindowSlots;

void close_quick_exports(const StateHandle& s, gui::App& app) {
  const gui::WindowHandleList cards = prune_list(s, &Slots::quick_exports, app);
  (void)s.update(app, [](state::AppState& a, gui::Context<state::AppState>&) { a.window_slots.quick_exports.clear(); });
  for (const gui::WindowHandleSlot& card : cards)
    if (gui::Window* w = card.window(app)) w->close();
}

void open_quick_export(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || !st->last_project_path) return;
  std::filesystem::path bundle = *st->last_project_path;
  // One card at a time, always in the corner: a card of an earlier take
  // still up gives its place to this one.
  close_quick_exports(s, app);
  // Beside the shots' thumbnails up, never over them.
  const std::vector<gui::Bounds> thumbnails =
      s.read(app) ? card_frames(s.read(app)->window_slots.shot_overlays, app) : std::vector<gui::Bounds>{};
  auto opened = open_view<QuickExportView>(app,
                                           QuickExportView::window_options(gui::displays(), gui::pointer_position(),
                                                                           foot_bar_frame(s, app), thumbnails),
                                           "Could not open the quick export: ", [&](gui::Context<QuickExportView>& cx) {
                                             return QuickExportView(s, std::move(bundle), cx);
                                           });
  if (!opened) return;
  (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>&) {
    a.window_slots.quick_exports.push_back(*opened);
  });
  gui::Window* w = live_window(app, opened->id());
  if (!w) return;
  // Without a compositing manager the card's rounded corners would show black.
  if (!x11_win::compositor_running())
    x11_win::cut_window_to(*w, {{{0, 0}, quick_export::kCardSize}}, quick_export::kCardRadius);
  x11_win::raise_to_status_level(*w);
  // The slot lets the card go once it has (it is still on its way out when this runs).
  w->on_closed([s](gui::App& a) { a.defer([s](gui::App& later) { (void)prune_list(s, &Slots::quick_exports, later); }); });
}

}  // namespace pivra::windows
