// The fixed-size preset windows: the preset manager and the name dialog of
// "Save as preset…". While the name dialog is open the area pickers stand
// back (below the other windows, their monitors paused) so that it can be
// typed into; they come back in front when it closes, however it closes.

#include <QWidget>

#include "ui/shot_picker/fixed_size/manager_view.h"
#include "ui/shot_picker/fixed_size/save_name_view.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/native.h"

namespace pivra::windows {

namespace {

using Slots = state::AppState::WindowSlots;
using shot_fixed_size::FixedSizePresetManagerView;
using shot_fixed_size::FixedSizeSaveNameView;

constexpr DialogSpec kManager{"shot-fixed-manage-title", {420, 360}, {360, 280}, "打开固定尺寸预设管理失败："};
constexpr DialogSpec kSaveName{"shot-fixed-save-title", {380, 220}, {360, 220}, "打开固定尺寸存名对话框失败："};

std::vector<gui::Window*> area_picker_windows(const StateHandle& s, gui::App& app) {
  std::vector<gui::Window*> out;
  const state::AppState* st = s.read(app);
  if (!st) return out;
  for (const auto& slot : st->window_slots.shot_area_pickers)
    if (gui::Window* w = live_window(app, slot.id())) out.push_back(w);
  return out;
}

void step_pickers_back(const StateHandle& s, gui::App& app) {
  shot_picker::picker_flags().input_suspended.store(true, std::memory_order_release);
  x11_win::picker_mailbox().paused.store(true, std::memory_order_release);
  for (gui::Window* w : area_picker_windows(s, app)) w->qt_widget()->lower();
}

void bring_pickers_back(const StateHandle& s, gui::App& app) {
  shot_picker::picker_flags().input_suspended.store(false, std::memory_order_release);
  x11_win::picker_mailbox().paused.store(false, std::memory_order_release);
  for (gui::Window* w : area_picker_windows(s, app)) {
    w->qt_widget()->raise();
    w->activate();
  }
}

}  // namespace

void open_fixed_size_manager(const StateHandle& s, gui::App& app) {
  (void)open_slotted_dialog<FixedSizePresetManagerView>(
      s, &Slots::fixed_size_manager, kManager, app, [&](gui::Context<FixedSizePresetManagerView>& cx) {
        return FixedSizePresetManagerView::create(s, cx);
      });
}

void open_fixed_size_name(const StateHandle& s, const settings::FixedSizePreset& pending, gui::App& app) {
  // At most one: an older dialog closes without saving.
  close_slot(s, &Slots::fixed_size_name, app);
  step_pickers_back(s, app);
  const std::optional<gui::WindowId> id = open_dialog<FixedSizeSaveNameView>(
      s, kSaveName, app,
      [&](gui::Context<FixedSizeSaveNameView>& cx) { return FixedSizeSaveNameView::create(s, pending, cx); });
  gui::Window* w = id ? live_window(app, *id) : nullptr;
  if (!w) {
    bring_pickers_back(s, app);
    return;
  }
  write_slot(s, &Slots::fixed_size_name, gui::WindowHandle<FixedSizeSaveNameView>(*id), app);
  w->on_closed([s, closed = *id](gui::App& a) {
    // Only while this dialog is the one open: a replacement keeps the pickers back.
    const gui::WindowHandleSlot held = read_slot(s, &Slots::fixed_size_name, a);
    if (held && held.id() != closed) return;
    write_slot(s, &Slots::fixed_size_name, {}, a);
    bring_pickers_back(s, a);
  });
}

}  // namespace pivra::windows
