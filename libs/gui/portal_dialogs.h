#pragma once
// File choosers from the desktop portal (its FileChooser interface over the
// session bus), the desktop's own dialog, where the bus has one; everything
// else goes to the fallback dialogs (the app's themed ones). Whether the
// portal is there is asked once, without blocking, as the first request
// comes; a request the portal refuses (an error in place of a Request) is
// asked again of the fallback.

#include <memory>

#include "gui/dialogs.h"

class QDBusConnection;

namespace pivra::gui {

std::unique_ptr<FileDialogs> make_portal_file_dialogs(App& app, const QDBusConnection& bus,
                                                      std::shared_ptr<FileDialogs> fallback);

}  // namespace pivra::gui
