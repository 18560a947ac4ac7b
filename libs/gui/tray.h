#pragma once
// A context click reaches the handler only from the recorder: the system
// tray pops the context menu up by itself.
//
// The tray icon (the panel's status icon) behind an interface: the Qt one
// where a tray host runs, an in-process one that only records otherwise (and
// in tests), so that the rest of the application never asks which it has.

#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/menu.h"

namespace pivra::gui {

enum class TrayClick : std::uint8_t { Primary, Double, Middle, Context };

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void set_icon(const QImage& image) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  // Replaces the menu shown on a context click; its items dispatch actions.
  virtual void set_menu(const Menu& menu) = 0;
  virtual void set_visible(bool visible) = 0;
  // Pops the menu up at the pointer now.
  virtual void popup_menu() = 0;
  virtual void on_click(std::function<void(TrayClick, App&)> fn) = 0;
  // False for the recording stand-in.
  virtual bool is_system_tray() const = 0;
};

// Records what the application asks of it and lets tests click it.
class FakeTrayIcon final : public TrayIcon {
 public:
  explicit FakeTrayIcon(App& app) : app_(app) {}
  void set_icon(const QImage& image) override { icon = image; }
  void set_tooltip(const std::string& text) override { tooltip = text; }
  void set_menu(const Menu& menu) override { menus.push_back(menu); }
  void set_visible(bool v) override { visible = v; }
  void popup_menu() override { ++menu_popups; }
  void on_click(std::function<void(TrayClick, App&)> fn) override { click_ = std::move(fn); }
  bool is_system_tray() const override { return false; }

  // What a user would do.
  void click(TrayClick c);
  // Triggers the item of the current menu with this label (in submenus too);
  // false when there is none or it is disabled.
  bool choose(std::string_view label);

  QImage icon;
  std::string tooltip;
  bool visible = false;
  std::vector<Menu> menus;  // every menu set, the current one last
  std::vector<TrayClick> clicks;
  int menu_popups = 0;

 private:
  App& app_;
  std::function<void(TrayClick, App&)> click_;
};

// The system tray icon when a tray host is running, else the recorder.
std::unique_ptr<TrayIcon> make_tray_icon(App& app);

}  // namespace pivra::gui
