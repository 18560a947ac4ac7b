#pragma once
// Small desktop queries of the pickers, the event log and scrolling capture.
// X11 has no accessibility tree of its own: element frames come from the
// window tree (toolkits that draw into child windows expose them that way),
// and the window itself stands for the enclosing element.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/x11/sources.h"
#include "capture/types.h"

namespace pivra::capture {

struct UiElementInfo {
  CaptureRect frame;
  std::string role;  // "AXWindow" for the top-level window, "AXGroup" for the others
};

using ElementChain =
    std::pair<std::vector<CaptureRect>, std::size_t>;  // innermost first, preferred index

// Rectangles of the elements under a point of another application's window.
std::optional<ElementChain> ui_element_chain_at(std::int32_t pid, std::uint32_t window,
                                                CaptureRect window_rect, double x, double y);
// The filter and rounding of a chain (innermost first) against its window rectangle.
std::optional<ElementChain> filter_element_chain(const std::vector<UiElementInfo>& chain,
                                                 CaptureRect window_rect);

// Names of the pressed-key table held down now.
std::vector<std::string> pressed_key_names();

// The window order remembered when a scrolling capture began.
void remember_scroll_zorder();
void remember_scroll_zorder_if_empty();
void forget_scroll_zorder();
std::optional<std::vector<sources::CgWindowEntry>> remembered_scroll_zorder();

std::optional<std::int32_t> frontmost_app_pid();

}  // namespace pivra::capture
