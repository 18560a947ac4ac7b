#include "gui/tray.h"

#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace pivra::gui {

namespace {
class QtTrayIcon final : public TrayIcon {
 public:
  explicit QtTrayIcon(App& app) : app_(app) {
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                     [this](QSystemTrayIcon::ActivationReason r) {
                       if (!click_) return;
                       switch (r) {
                         case QSystemTrayIcon::Trigger:
                           click_(TrayClick::Primary, app_);
                           break;
                         case QSystemTrayIcon::DoubleClick:
                           click_(TrayClick::Double, app_);
                           break;
                         case QSystemTrayIcon::MiddleClick:
                           click_(TrayClick::Middle, app_);
                           break;
                         // The system shows the context menu itself.
                         default:
                           break;
                       }
                     });
  }
  ~QtTrayIcon() override { icon_.setContextMenu(nullptr); }
  void set_icon(const QImage& image) override { icon_.setIcon(QIcon(QPixmap::fromImage(image))); }
  void set_tooltip(const std::string& text) override {
    icon_.setToolTip(QString::fromStdString(text));
  }
  void set_menu(const Menu& menu) override {
    auto next = build_qmenu(app_, menu);
    icon_.setContextMenu(next.get());
    menu_ = std::move(next);
  }
  void set_visible(bool v) override { icon_.setVisible(v); }
  void popup_menu() override {
    if (menu_) menu_->popup(QCursor::pos());
  }
  void on_click(std::function<void(TrayClick, App&)> fn) override { click_ = std::move(fn); }
  bool is_system_tray() const override { return true; }

 private:
  App& app_;
  QSystemTrayIcon icon_;
  std::unique_ptr<QMenu> menu_;
  std::function<void(TrayClick, App&)> click_;
};

const MenuItem* find_item(const std::vector<MenuItem>& items, std::string_view label) {
  for (const MenuItem& i : items) {
    if (i.kind == MenuItem::Kind::Action && i.label == label) return &i;
    if (i.kind == MenuItem::Kind::Submenu && i.enabled)
      if (const MenuItem* in = find_item(i.items, label)) return in;
  }
  return nullptr;
}
}  // namespace

void FakeTrayIcon::click(TrayClick c) {
  clicks.push_back(c);
  if (click_) app_.update([&](App& a) { click_(c, a); });
}

bool FakeTrayIcon::choose(std::string_view label) {
  if (menus.empty()) return false;
  const MenuItem* item = find_item(menus.back().items, label);
  if (!item || !item->enabled) return false;
  if (item->run) {
    app_.update([&](App& a) { item->run(a); });
    return true;
  }
  return item->action && dispatch_action(app_, active_window(app_), *item->action);
}

std::unique_ptr<TrayIcon> make_tray_icon(App& app) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) return std::make_unique<QtTrayIcon>(app);
  return std::make_unique<FakeTrayIcon>(app);
}

}  // namespace pivra::gui
