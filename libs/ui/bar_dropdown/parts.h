#pragma once
// The pieces the dropdown's panels are built from: the card and its pointer
// shield, the separator, the menu, action and plain rows, and the click
// handlers that reach the view through a weak handle (and do nothing once it
// is gone).

#include <functional>
#include <string>

#include "gui/element.h"
#include "ui/app/windows.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/x11_win/dialogs.h"

namespace pivra::bar_dropdown {

using Click = gui::Listener<gui::ClickEvent>;

// A hovered menu row: this fixed blue with white text, in both looks.
inline gui::Rgba row_hover_blue() { return gui::rgb(0x0A84FF); }
inline gui::Rgba row_hover_text() { return gui::white(); }

// The heights the panels are built of. A popup's window is as high as its
// panel's parts add up to, so that the card ends where the window does.
inline constexpr float kCardPadding = 6, kCardBorder = 1, kCardCorner = 12;
inline constexpr float kCardChrome = 2 * (kCardPadding + kCardBorder);
inline constexpr float kRowHeight = 28;  // the menu, plain and action rows
inline constexpr float kSeparatorMargin = 4;
inline constexpr float kSeparatorHeight = 1 + 2 * kSeparatorMargin;
inline constexpr float kRecentRowHeight = 36, kShotRowHeight = 68;
inline constexpr float kHintPadY = 8, kHintPadX = 10, kHintText = 12;

// Padding 6, corner radius 12, `bar_bg` with a 1 px `border`, a column, the card shadow.
gui::Element card(const capture_bar::BarPalette& p);
// The height of `text` of `size` px wrapped within `width`.
float text_height(const std::string& text, float size, float width);
// A hint row's height in a card `card_width` wide: its text wrapped there, and its padding.
float hint_row_height(const std::string& text, float card_width);
// The pointer stops here: nothing behind it is reached.
gui::Element shield(gui::Element e);
gui::Element separator(const capture_bar::BarPalette& p);
// A row under the pointer: the fixed blue with white text.
void hover_blue(gui::StyleRefinement& s);
// A loading or empty line of the camera list: 28 high, muted, no handler.
gui::Element plain_row(std::string text, const capture_bar::BarPalette& p);
// The label of a row: takes the rest of the row, one line cut with an ellipsis.
gui::Element label_text(std::string text);
// A check column and a label, 28 high, blue with white text under the pointer.
gui::Element menu_row(std::string id, std::string label, bool checked, const capture_bar::BarPalette& p, Click click);
// The last row of a home card: one line of text.
gui::Element action_row(std::string id, std::string label, const capture_bar::BarPalette& p, Click click);

// A click that runs `body` in an update of the view.
Click view_click(WeakView view, std::function<void(BarDropdownView&, gui::Window&, gui::Context<BarDropdownView>&)> body);
// A click that changes the state and notifies it; with `close` the popup is
// dismissed first and its window removed last, else the view renders again.
Click state_click(WeakView view, std::function<void(state::AppState&, gui::Context<state::AppState>&)> change,
                  bool close);
// Queues `step` with the state handle after dismissing and closing the popup.
Click deferred_click(WeakView view, std::function<void(const StateHandle&, gui::App&)> step);

inline void x11_fit(gui::Window& w, gui::Size size) {
  x11_win::fit_dropdown_window(w, size.width, size.height, x11_win::DropdownEdge::Bottom);
}

}  // namespace pivra::bar_dropdown
