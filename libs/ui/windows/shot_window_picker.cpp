// The screenshot window picker's opener: one overlay per display, each
// titled as one of our own overlays so that the window list leaves it out.

#include "ui/shot_windows/window_picker_view.h"
#include "ui/windows/per_display.h"
#include "ui/windows/shot_flows.h"

namespace pivra::windows {

void open_shot_window_picker(const StateHandle& s, gui::App& app) {
  if (!begin_shot_window_picking(s, app)) return;
  using View = shot_windows::ShotWindowPickerView;
  auto opened = open_per_display<View>(pickers::picker_displays(app), "打开窗口截图选择失败：", app,
                                       [&](const pickers::PickerDisplay& d, gui::Context<View>& cx) {
                                         return View(s, d.bounds.origin, cx);
                                       });
  arm_shot_window_pickers(s, opened.value_or(gui::WindowHandleList{}), app);
}

}  // namespace pivra::windows
