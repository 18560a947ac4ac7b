#pragma once
// The transcription setup window, a dialog; its handle lives in the state's
// `transcribe_setup` slot.

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/windows/dialog_root.h"

namespace pivra::windows {

struct TranscribeSetupView {
  explicit TranscribeSetupView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  gui::Element render(gui::Window&, gui::Context<TranscribeSetupView>&) {
    return dialog_root("transcribe-setup", "setup-transcribe-title");
  }
};

}  // namespace pivra::windows
