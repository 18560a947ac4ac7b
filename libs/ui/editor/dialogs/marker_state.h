#pragma once
// The marker dialog's state (dialogs/marker.cpp, markers.cpp): the marker
// it edits, whether its kind menu is open, and the kind a new marker takes.
// EditorView holds it as `marker_ui`; the marker sources, the keys and the
// reset of the transient state (toasts.cpp) include this header.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pivra::editor {

struct MarkerState {
  std::optional<std::size_t> marker_dialog;
  bool marker_kind_menu_open = false;
  std::uint8_t last_marker_kind = 7;  // a new marker is a note until a kind is chosen
};

}  // namespace pivra::editor
