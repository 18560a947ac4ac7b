#pragma once
// The window operations that recording control brings up to date once an
// update of the state has ended. The window orchestration fills them in;
// until a window exists the steps do nothing.

#include <cstdint>

#include "gui/app.h"

namespace pivra::state {

class AppState;

enum class WindowStep : std::uint8_t {
  SyncAreaGuide,
  CloseAreaGuide,
  SwitchToRecordBar,
  SwitchToCaptureControlBar,
  CloseSourcePickers,
  CloseBarDropdown,
  OpenSpeakerNotes,
  CloseSpeakerNotes,
  CloseCameraPip,
  RevealEditorLoading,
  AbandonEditorLoading,
  PresentEditor,  // the editor of the saved take to the front
  OpenEditor,     // the editor of `last_bundle`
  ShowQuickExport,  // the quick-export widget for the saved take (`last_bundle`)
  CloseQuickExports,  // a take starts: no widget of an earlier one stays up in it
  OpenCameraPip,  // the camera bubble, when it is not open
  // The windows' capture verdicts: recomputed from the state and applied
  // twice (a recording starts or moves on), or both switches cleared and
  // applied once (back at idle).
  SyncCaptureExclusion,
  ClearCaptureExclusion,
};

class WindowSteps {
 public:
  virtual ~WindowSteps() = default;
  // Runs outside any update of the state.
  virtual void run(WindowStep step, const gui::Entity<AppState>& state, gui::App& app) = 0;
  // The application menu bar and the panel menu, built again from the state.
  virtual void install_menus(gui::App& app) = 0;
};

class NoWindowSteps final : public WindowSteps {
 public:
  void run(WindowStep, const gui::Entity<AppState>&, gui::App&) override {}
  void install_menus(gui::App&) override {}
};

}  // namespace pivra::state
