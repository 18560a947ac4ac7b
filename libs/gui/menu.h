#pragma once
// Menus described as data and built as QMenus whose items dispatch actions:
// context menus, the tray menu and the application menu. An item's key hint
// is its chord, or the first keystroke the keymap binds to its action; it is
// shown beside the label but never registered as a Qt shortcut, so that the
// keymap stays the only place keys become actions.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/actions.h"
#include "gui/geometry.h"

class QImage;
class QMenu;
class QMenuBar;
class QWidget;

namespace pivra::gui {

class Window;

struct MenuItem {
  enum class Kind : std::uint8_t { Action, Separator, Submenu };
  Kind kind = Kind::Separator;
  std::string label;
  std::shared_ptr<const Action> action;
  // Set instead of `action`: choosing the item runs it (for items whose
  // effect is no action of the catalogue, such as the tray's commands).
  std::function<void(App&)> run;
  std::optional<std::string> key_hint;  // a chord; unset: from the keymap, "": none
  bool enabled = true;
  std::optional<bool> checked;  // set: a check item
  std::vector<MenuItem> items;  // of a submenu
  // A template picture (black on transparent) shown before the label in the
  // menu's text colour; none: no picture.
  std::shared_ptr<const QImage> icon;

  static MenuItem action_item(std::string label, const Action& a,
                              std::optional<std::string> key_hint = std::nullopt);
  static MenuItem run_item(std::string label, std::function<void(App&)> run,
                           std::optional<std::string> key_hint = std::nullopt);
  static MenuItem separator() { return {}; }
  static MenuItem submenu(std::string label, std::vector<MenuItem> items);
  MenuItem&& disabled() && {
    enabled = false;
    return std::move(*this);
  }
  MenuItem&& with_icon(std::shared_ptr<const QImage> picture) && {
    icon = std::move(picture);
    return std::move(*this);
  }
  MenuItem&& check(bool on) && {
    checked = on;
    return std::move(*this);
  }
};

struct Menu {
  std::string name;
  std::vector<MenuItem> items;
};

// What a chord looks like in a menu on Linux: "Ctrl+Shift+Z".
std::string key_hint_text(const Keystroke& k);

// Triggering an item dispatches its action to the active window (if one of
// ours is active) and the application's handlers.
std::unique_ptr<QMenu> build_qmenu(App& app, const Menu& menu, QWidget* parent = nullptr);
std::unique_ptr<QMenuBar> build_menu_bar(App& app, const std::vector<Menu>& menus,
                                         QWidget* parent = nullptr);

// The colours a window's menu bar (show_app_menu_bar's) and the menus it
// opens are painted in, so that the bar follows the window's own theme: the
// platform's palette is a light one, a white strip atop a dark window.
struct MenuBarColors {
  Rgba background, text, menu_background, highlight;
  friend bool operator==(const MenuBarColors&, const MenuBarColors&) = default;
};
// Does nothing to a window without a menu bar, or when the colours are those already set.
void set_menu_bar_colors(Window& window, const MenuBarColors& colors);

// Opens a context menu at a point of the window; it closes itself.
void show_context_menu(App& app, Window& window, const Menu& menu, Point at);

// The application menu (an App global); windows that show a menu bar build
// it from here, and replacing it rebuilds theirs.
void set_app_menus(App& app, std::vector<Menu> menus);
const std::vector<Menu>& app_menus(App& app);
// Shows the application menu as a bar across the top of the window, kept
// as wide as the window and rebuilt when the menus change. Returns its
// height: the view leaves that much room at its top.
float show_app_menu_bar(App& app, Window& window);

}  // namespace pivra::gui
