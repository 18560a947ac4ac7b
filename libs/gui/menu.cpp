#include "gui/menu.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cctype>

#include "gui/paint.h"
#include "gui/window.h"

namespace pivra::gui {

MenuItem MenuItem::run_item(std::string label, std::function<void(App&)> run,
                            std::optional<std::string> key_hint) {
  MenuItem m;
  m.kind = Kind::Action;
  m.label = std::move(label);
  m.run = std::move(run);
  m.key_hint = std::move(key_hint);
  return m;
}

MenuItem MenuItem::action_item(std::string label, const Action& a,
                               std::optional<std::string> key_hint) {
  MenuItem m;
  m.kind = Kind::Action;
  m.label = std::move(label);
  m.action = std::shared_ptr<const Action>(a.boxed_clone());
  m.key_hint = std::move(key_hint);
  return m;
}

MenuItem MenuItem::submenu(std::string label, std::vector<MenuItem> items) {
  MenuItem m;
  m.kind = Kind::Submenu;
  m.label = std::move(label);
  m.items = std::move(items);
  return m;
}

std::string key_hint_text(const Keystroke& k) {
  std::string out;
  if (k.cmd) out += "Ctrl+";
  if (k.ctrl) out += "Super+";
  if (k.alt) out += "Alt+";
  if (k.shift) out += "Shift+";
  std::string key = k.key;
  if (key.size() == 1) {
    key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  } else if (!key.empty()) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"pageup", "PgUp"}, {"pagedown", "PgDown"}, {"escape", "Esc"}, {"backspace", "Backspace"}};
    bool named = false;
    for (auto [from, to] : kNames)
      if (key == from) {
        key = to;
        named = true;
      }
    if (!named) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  }
  return out + key;
}

namespace {
struct AppMenus {
  std::vector<Menu> menus;
};

std::optional<Keystroke> hint_for(App& app, const MenuItem& item) {
  if (item.key_hint) {
    if (item.key_hint->empty()) return std::nullopt;
    auto k = parse_keystroke(*item.key_hint);
    return k ? std::optional(*k) : std::nullopt;
  }
  auto* km = app.try_global<Keymap>();
  if (!km || !item.action) return std::nullopt;
  auto bound = km->keystrokes_for(*item.action);
  return bound.empty() ? std::nullopt : std::optional(bound.front());
}

// A template picture in `color`: its alpha kept, its colour replaced.
QIcon tinted(const QImage& picture, const QColor& color) {
  QImage out = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), color);
  p.end();
  return QIcon(QPixmap::fromImage(out));
}

// Qt takes '&' as a mnemonic marker; labels are shown as written.
QString label_of(const std::string& s) { return QString::fromStdString(s).replace('&', "&&"); }

void fill(App& app, QMenu& qmenu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        qmenu.addSeparator();
        break;
      case MenuItem::Kind::Submenu: {
        QMenu* sub = qmenu.addMenu(label_of(item.label));
        sub->setEnabled(item.enabled);
        fill(app, *sub, item.items);
        break;
      }
      case MenuItem::Kind::Action: {
        QString text = label_of(item.label);
        if (auto k = hint_for(app, item)) text += '\t' + QString::fromStdString(key_hint_text(*k));
        QAction* a = qmenu.addAction(text);
        a->setEnabled(item.enabled);
        if (item.icon && !item.icon->isNull()) a->setIcon(tinted(*item.icon, qmenu.palette().color(QPalette::Text)));
        if (item.checked) {
          a->setCheckable(true);
          a->setChecked(*item.checked);
        }
        // The app outlives its menus: the menus are owned by views, the tray or tests.
        QObject::connect(a, &QAction::triggered, a, [&app, action = item.action, run = item.run] {
          if (run) app.update([&](App& a) { run(a); });
          else if (action) dispatch_action(app, active_window(app), *action);
        });
        break;
      }
    }
  }
}

void fill_bar(App& app, QMenuBar& bar, const std::vector<Menu>& menus) {
  bar.clear();
  for (const Menu& m : menus) fill(app, *bar.addMenu(label_of(m.name)), m.items);
}
}  // namespace

std::unique_ptr<QMenu> build_qmenu(App& app, const Menu& menu, QWidget* parent) {
  auto q = std::make_unique<QMenu>(label_of(menu.name), parent);
  fill(app, *q, menu.items);
  return q;
}

std::unique_ptr<QMenuBar> build_menu_bar(App& app, const std::vector<Menu>& menus,
                                         QWidget* parent) {
  auto bar = std::make_unique<QMenuBar>(parent);
  fill_bar(app, *bar, menus);
  return bar;
}

void show_context_menu(App& app, Window& window, const Menu& menu, Point at) {
  QWidget* w = window.qt_widget();
  if (!w) return;
  QMenu* q =
      build_qmenu(app, menu, w).release();  // parented: deleted with the window at the latest
  q->setAttribute(Qt::WA_DeleteOnClose);
  q->popup(w->mapToGlobal(QPoint(int(at.x), int(at.y))));
}

namespace {
// The menus a bar opens are windows of their own: they take the bar's
// colours only when given them, once the bar has colours of its own.
void give_menus_bar_palette(QMenuBar& bar) {
  if (!bar.autoFillBackground()) return;
  for (QMenu* menu : bar.findChildren<QMenu*>()) menu->setPalette(bar.palette());
}

// Keeps the bar as wide as its window.
class BarFitter final : public QObject {
 public:
  BarFitter(QMenuBar* bar, QWidget* window) : QObject(bar), bar_(bar) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize) fit(static_cast<QWidget*>(watched));
    return false;
  }
  void fit(QWidget* window) { bar_->setGeometry(0, 0, window->width(), bar_->sizeHint().height()); }
  std::shared_ptr<Subscription> menus_changed;

 private:
  QMenuBar* bar_;
};

}  // namespace

float show_app_menu_bar(App& app, Window& window) {
  QWidget* w = window.qt_widget();
  if (!w) return 0;
  auto* bar = new QMenuBar(w);  // the window's widget owns it
  auto* fitter = new BarFitter(bar, w);
  fill_bar(app, *bar, app_menus(app));
  QPointer<QMenuBar> guard(bar);
  fitter->menus_changed =
      std::make_shared<Subscription>(app.observe_global<AppMenus>([guard, fitter](App& a) {
        if (!guard) return false;
        fill_bar(a, *guard, a.try_global<AppMenus>()->menus);
        give_menus_bar_palette(*guard);
        fitter->fit(guard->parentWidget());
        return true;
      }));
  fitter->fit(w);
  bar->show();
  return static_cast<float>(bar->height());
}

void set_menu_bar_colors(Window& window, const MenuBarColors& colors) {
  QWidget* w = window.qt_widget();
  auto* bar = w ? w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!bar) return;
  QPalette p = bar->palette();
  const QColor dimmed = qcolor(colors.text.with_alpha(colors.text.a * 0.45f));
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor text = group == QPalette::Disabled ? dimmed : qcolor(colors.text);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button}) p.setColor(group, role, qcolor(colors.background));
    p.setColor(group, QPalette::Base, qcolor(colors.menu_background));
    p.setColor(group, QPalette::Highlight, qcolor(colors.highlight));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::HighlightedText})
      p.setColor(group, role, text);
  }
  if (bar->autoFillBackground() && p == bar->palette()) return;
  bar->setAutoFillBackground(true);
  bar->setPalette(p);
  give_menus_bar_palette(*bar);
}

void set_app_menus(App& app, std::vector<Menu> menus) {
  app.set_global(AppMenus{std::move(menus)});
}

const std::vector<Menu>& app_menus(App& app) {
  if (!app.has_global<AppMenus>()) app.set_global(AppMenus{});
  return app.try_global<AppMenus>()->menus;
}

}  // namespace pivra::gui
