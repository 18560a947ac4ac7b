#pragma once
// One application-level handler per action of actions.h. Handlers are thin:
// they read a value or two of the state and call the window operations
// (windows.h), the recording control of the state or the editor. A window
// operation is never called inside an update of the state.

#include "gui/actions.h"
#include "gui/app.h"

namespace pivra::lib {

// Registers the forty-five handlers, once, in catalogue order.
void register_action_handlers(gui::App& app);

// Runs a recording action that a global hotkey asked for, as its key
// binding would; the one press that reaches both is carried out once.
void run_recording_hotkey(gui::App& app, const gui::Action& action);

}  // namespace pivra::lib
