#pragma once
// One application-level handler per action of actions.h. Handlers are thin:
// they read a value or two of the state and call the window operations
// (windows.h), the recording control of the state or the editor. A window
// operation is never called inside an update of the state.

#include "gui/app.h"

namespace pivra::lib {

// Registers the forty-five handlers, once, in catalogue order.
void register_action_handlers(gui::App& app);

}  // namespace pivra::lib
