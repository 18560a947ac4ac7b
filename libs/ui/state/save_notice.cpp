#include "ui/state/save_notice.h"

#include "i18n/manager.h"
#include "ui/toolkit/icons.h"

namespace pivra::state {

const AppState::SaveFailure* save_failure_in(const AppState& st, const gui::Window& w) {
  if (!st.save_failure || st.save_failure->dismissed || st.save_failure->window != w.id()) return nullptr;
  return &*st.save_failure;
}

std::vector<gui::Element> save_failure_notice(const gui::Entity<AppState>& state, const gui::Window& w,
                                              gui::App& app, const NoticeColors& colors) {
  const AppState* st = state.read(app);
  const AppState::SaveFailure* failure = st ? save_failure_in(*st, w) : nullptr;
  std::vector<gui::Element> out;
  if (!failure) return out;
  auto dismiss = [weak = state.downgrade()](const gui::ClickEvent&, gui::Window&, gui::App& a) {
    (void)weak.update(a, [](AppState& s, gui::Context<AppState>& cx) {
      if (s.save_failure) s.save_failure->dismissed = true;
      cx.notify();
    });
  };
  out.push_back(gui::div()
      .id("save-failure")
      .flex_row()
      .items_start()
      .gap(8)
      .py(8)
      .px(10)
      .rounded(8)
      .bg(colors.background)
      .border()
      .border_color(colors.border)
      .flex_shrink_0()
      .child(toolkit::icon(toolkit::Icon::Warning, colors.text, 14))
      .child(gui::text(failure->text).id("save-failure-text").flex_1().min_w(0).text_size(12).text_color(colors.text))
      .child(gui::div()
                 .id("save-failure-close")
                 .flex_shrink_0()
                 .cursor_pointer()
                 .child(toolkit::icon(toolkit::Icon::X, colors.text, 12))
                 .on_click(std::move(dismiss))));
  return out;
}

}  // namespace pivra::state
