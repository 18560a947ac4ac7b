#pragma once
// Minimal stand-ins of the companion windows whose own views live in their
// own components (the camera bubble, the speaker notes, the permissions
// window and the home window): each takes the constructor arguments of its
// real view, so the openers build them the same way, and shows only its
// root and title.

#include <memory>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "model/settings/settings.h"
#include "ui/app/windows.h"
#include "ui/state/recording_backend.h"

namespace pivra::windows {

namespace placeholder {
inline gui::Element root(std::string_view name, std::string title) {
  return gui::div()
      .id(std::string(name) + "-root")
      .size_full()
      .flex_col()
      .p(12)
      .child(gui::text(std::move(title)).id(std::string(name) + "-title"));
}
// The primary display's bounds; a 1280 x 720 screen when none is reported.
inline gui::Bounds primary_bounds() {
  for (const gui::DisplayInfo& d : gui::displays())
    if (d.primary) return d.bounds;
  const auto all = gui::displays();
  return all.empty() ? gui::Bounds{{0, 0}, {1280, 720}} : all.front().bounds;
}
}  // namespace placeholder

// The camera bubble: the session's newest camera frame in a floating window.
struct CameraPipView {
  static constexpr float kSide = 200, kMargin = 24;
  CameraPipView(StateHandle state, std::shared_ptr<state::RecordingSession> camera)
      : state(std::move(state)), camera(std::move(camera)) {}
  StateHandle state;
  std::shared_ptr<state::RecordingSession> camera;

  static gui::WindowOptions window_options(settings::PipCorner corner) {
    const gui::Size screen = placeholder::primary_bounds().size;
    const bool left = corner == settings::PipCorner::bottom_left || corner == settings::PipCorner::top_left;
    const bool top = corner == settings::PipCorner::top_left || corner == settings::PipCorner::top_right;
    gui::WindowOptions o;
    o.title = "Pivra Camera";
    o.kind = gui::WindowKind::PopUp;
    o.decorated = false;
    o.transparent = true;
    o.centered = false;
    o.size = {kSide, kSide};
    o.origin = {left ? kMargin : screen.width - kSide - kMargin, top ? kMargin : screen.height - kSide - kMargin};
    o.focus = false;
    o.resizable = false;
    o.minimizable = false;
    return o;
  }
  gui::Element render(gui::Window&, gui::Context<CameraPipView>&) { return placeholder::root("camera-pip", ""); }
};

// The speaker notes: the notes text of the settings beside the recording.
struct SpeakerNotesView {
  explicit SpeakerNotesView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  static gui::WindowOptions window_options() {
    const gui::Size screen = placeholder::primary_bounds().size;
    gui::WindowOptions o;
    o.title = "";  // untitled and small: it follows the bars in captures
    o.kind = gui::WindowKind::PopUp;
    o.decorated = false;
    o.centered = false;
    o.size = {280, 360};
    o.origin = {screen.width - 280 - 24, 80};
    o.resizable = false;
    o.minimizable = false;
    return o;
  }
  gui::Element render(gui::Window&, gui::Context<SpeakerNotesView>& cx) {
    const state::AppState* st = state.read(cx);
    return placeholder::root("speaker-notes", st ? st->settings.recording.speaker_notes : std::string());
  }
};

// The permissions window; `at_launch` when the setup sequence opened it.
struct PermissionsView {
  PermissionsView(StateHandle state, bool at_launch) : state(std::move(state)), at_launch(at_launch) {}
  StateHandle state;
  bool at_launch = false;

  gui::Element render(gui::Window&, gui::Context<PermissionsView>&) {
    return placeholder::root("permissions", manager::t("common-permissions-settings"));
  }
};

// The home window with the user's recordings.
struct HomeView {
  explicit HomeView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  gui::Element render(gui::Window&, gui::Context<HomeView>&) { return placeholder::root("home", "Cobrune"); }
};

}  // namespace pivra::windows
