#pragma once
// The notice of a failed settings save (AppState::save_failure) in the window
// that made the change: every window that saves settings and passes its own
// window as the save's origin places this element where its notices go.

#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/state/app_state.h"

namespace pivra::state {

struct NoticeColors {
  gui::Rgba background, border, text;
};

// The failure `w` is to show: one not dismissed that its change caused.
const AppState::SaveFailure* save_failure_in(const AppState& st, const gui::Window& w);

// The notice of that failure, none or one element for `children`: a warning
// sign, the text and a close button that dismisses it for the rest of the
// failing run.
std::vector<gui::Element> save_failure_notice(const gui::Entity<AppState>& state, const gui::Window& w,
                                              gui::App& app, const NoticeColors& colors);

}  // namespace pivra::state
