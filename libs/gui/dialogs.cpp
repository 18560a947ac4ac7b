#include "gui/dialogs.h"

#include <QColor>
#include <QDBusConnection>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>
#include <QPalette>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QStringList>

#include <vector>

#include "gui/chooser_folder.h"
#include "gui/portal_dialogs.h"

namespace pivra::gui {

namespace {
QString name_filters(const std::vector<FileFilter>& filters) {
  QStringList out;
  for (const auto& f : filters) {
    QStringList patterns;
    for (const auto& p : f.patterns) patterns << QString::fromStdString(p);
    out << QString::fromStdString(f.name) + " (" + patterns.join(' ') + ")";
  }
  return out.join(";;");
}

// The windows that had the keyboard, the latest last.
std::vector<QPointer<QWindow>>& focus_history() {
  static std::vector<QPointer<QWindow>> history;
  return history;
}

// A dialog stands over the window it was asked from, the one with the
// keyboard: a desktop that places windows itself tiles a window without a
// parent like any other (sway squeezes the window beside it) and floats
// one that has a parent over it. Set before the dialog shows.
void stand_over_focus(QWidget& dialog) {
  QWindow* over = detail::dialog_parent();
  if (!over) return;
  dialog.winId();  // its window, to carry the parent
  if (QWindow* own = dialog.windowHandle(); own && own != over) own->setTransientParent(over);
}

std::vector<std::filesystem::path> paths_of(const QStringList& files) {
  std::vector<std::filesystem::path> out;
  for (const QString& f : files) out.emplace_back(f.toStdString());
  return out;
}

// Qt's file dialog, where a folder with the document ending is chosen as a
// file is: opened from the list, typed, or selected and confirmed.
class ChooserDialog final : public QFileDialog {
 public:
  ChooserDialog(const QString& title, const QString& folder) : QFileDialog(nullptr, title, folder) {
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& entered) {
      if (is_document(entered)) choose(entered);
    });
  }
  QString document_suffix;          // empty: every folder is entered
  std::optional<QString> document;  // the document folder chosen

  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && is_document(files.front()) && QFileInfo(files.front()).isDir()) {
      choose(files.front());
      return;
    }
    QFileDialog::accept();
  }

 private:
  bool is_document(const QString& path) const {
    return !document_suffix.isEmpty() && path.endsWith(document_suffix) &&
           QFileInfo(path).fileName().size() > document_suffix.size();
  }
  void choose(const QString& folder) {
    document = QFileInfo(folder).absoluteFilePath();
    done(QDialog::Accepted);
  }
};

class QtFileDialogs final : public FileDialogs {
 public:
  explicit QtFileDialogs(App& app) : app_(app) {}

  void open_files(const OpenDialogOptions& o, PathsAnswer answer) override {
    ChooserDialog* d = make(o.title, o.directory, o.filters);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(o.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!o.document_folder_suffix.empty()) d->document_suffix = QString::fromStdString(o.document_folder_suffix);
    run(d, std::move(answer));
  }
  void save_file(const SaveDialogOptions& o, PathAnswer answer) override {
    ChooserDialog* d = make(o.title, o.directory, o.filters);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    if (!o.suggested_name.empty()) d->selectFile(QString::fromStdString(o.suggested_name));
    run(d, single_path_answer(std::move(answer)));
  }
  void pick_folder(const FolderDialogOptions& o, PathAnswer answer) override {
    ChooserDialog* d = make(o.title, o.directory, {});
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly);
    run(d, single_path_answer(std::move(answer)));
  }
  void confirm(const ConfirmOptions& o, ConfirmAnswer answer) override { system_confirm(app_, o, std::move(answer)); }

 private:
  ChooserDialog* make(const std::string& title, const std::filesystem::path& dir,
                      const std::vector<FileFilter>& filters) {
    auto* d = new ChooserDialog(QString::fromStdString(title), QString::fromStdString(dir.string()));
    d->setAttribute(Qt::WA_DeleteOnClose);  // Qt owns it from here
    if (!filters.empty()) d->setNameFilter(name_filters(filters));
    apply_dialog_colors(app_, *d);
    stand_over_focus(*d);
    return d;
  }
  void run(ChooserDialog* d, PathsAnswer answer) {
    // The window the chooser stands over gets the keyboard back when it
    // closes: left to itself, a window manager (openbox) may give it to
    // another application's window. Before the answer, which may open the
    // next window or chooser.
    QPointer<QWindow> opener = d->windowHandle() != nullptr ? d->windowHandle()->transientParent() : nullptr;
    QObject::connect(d, &QFileDialog::finished, d,
                     [&app = app_, d, opener, answer = std::move(answer)](int result) {
                       std::optional<std::vector<std::filesystem::path>> paths;
                       if (result == QDialog::Accepted)
                         paths = paths_of(d->document ? QStringList{*d->document} : d->selectedFiles());
                       // Past a popup it was opened from (a menu, gone by now).
                       QWindow* back = opener;
                       while (back != nullptr && !back->isVisible()) back = back->transientParent();
                       if (back != nullptr) back->requestActivate();
                       app.update([&](App& a) { answer(std::move(paths), a); });
                     });
    d->open();
  }
  App& app_;
};

// Every chooser of the application opens in a folder that is there (see
// chooser_folder), whichever dialogs show it.
class OpenInExistingFolder final : public FileDialogs {
 public:
  explicit OpenInExistingFolder(std::unique_ptr<FileDialogs> dialogs) : dialogs_(std::move(dialogs)) {}

  void open_files(const OpenDialogOptions& o, PathsAnswer answer) override {
    dialogs_->open_files(there(o), std::move(answer));
  }
  void save_file(const SaveDialogOptions& o, PathAnswer answer) override {
    dialogs_->save_file(there(o), std::move(answer));
  }
  void pick_folder(const FolderDialogOptions& o, PathAnswer answer) override {
    dialogs_->pick_folder(there(o), std::move(answer));
  }
  void confirm(const ConfirmOptions& o, ConfirmAnswer answer) override { dialogs_->confirm(o, std::move(answer)); }

 private:
  template <class Options>
  static Options there(Options o) {
    o.directory = chooser_folder(o.directory, QDir::homePath().toStdString());
    return o;
  }
  std::unique_ptr<FileDialogs> dialogs_;
};

struct Dialogs {
  std::shared_ptr<FileDialogs> dialogs;
};

struct DialogColorsGlobal {
  DialogColorsProvider colors;
};

QColor qt_color(Rgba c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
}  // namespace

void set_dialog_colors(App& app, DialogColorsProvider colors) { app.set_global(DialogColorsGlobal{std::move(colors)}); }

void apply_dialog_colors(App& app, QWidget& dialog) {
  const auto* provider = app.try_global<DialogColorsGlobal>();
  if (!provider || !provider->colors) return;
  const std::optional<DialogColors> c = provider->colors(app);
  if (!c) return;
  QPalette p = dialog.palette();
  const auto set = [&](QPalette::ColorRole role, Rgba colour) {
    p.setColor(QPalette::All, role, qt_color(colour));
  };
  set(QPalette::Window, c->window);
  set(QPalette::Base, c->base);
  set(QPalette::AlternateBase, c->alternate);
  set(QPalette::Button, c->button);
  set(QPalette::Highlight, c->highlight);
  set(QPalette::HighlightedText, c->highlighted_text);
  set(QPalette::PlaceholderText, c->muted);
  set(QPalette::ToolTipBase, c->base);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
    set(role, c->text);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, qt_color(c->muted));
  dialog.setPalette(p);
}

void system_confirm(App& app, const ConfirmOptions& o, ConfirmAnswer answer) {
  // Deleted by Qt once closed.
  auto* box = std::make_unique<QMessageBox>(QMessageBox::Question, QString::fromStdString(o.title),
                                            QString::fromStdString(o.text))
                  .release();
  box->setAttribute(Qt::WA_DeleteOnClose);
  apply_dialog_colors(app, *box);
  QPushButton* accept = box->addButton(QString::fromStdString(o.accept_label), QMessageBox::AcceptRole);
  QPushButton* reject = box->addButton(QString::fromStdString(o.reject_label), QMessageBox::RejectRole);
  box->setDefaultButton(reject);
  box->setEscapeButton(reject);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  stand_over_focus(*box);
  QObject::connect(box, &QMessageBox::finished, box, [box, accept, &app, answer = std::move(answer)](int) {
    const bool accepted = box->clickedButton() == accept;
    app.update([&](App& a) { answer(accepted, a); });
  });
  box->show();
  box->raise();
  box->activateWindow();
}

PathsAnswer single_path_answer(PathAnswer answer) {
  return [answer = std::move(answer)](std::optional<std::vector<std::filesystem::path>> p, App& a) {
    if (!p || p->empty()) return answer(std::nullopt, a);
    answer(p->front(), a);
  };
}

void detail::follow_focus_for_dialogs() {
  // Once for each application object (tests make one after another).
  static QPointer<QGuiApplication> followed;
  if (!qGuiApp || followed == qGuiApp) return;
  followed = qGuiApp;
  focus_history().clear();
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* now) {
    if (!now) return;
    auto& history = focus_history();
    std::erase_if(history, [now](const QPointer<QWindow>& w) { return !w || w == now; });
    history.emplace_back(now);
  });
}

QWindow* detail::dialog_parent() {
  if (QWindow* now = QGuiApplication::focusWindow(); now && now->isVisible()) return now;
  // The menu or dropdown a dialog was asked from has closed by the time it
  // shows, and the keyboard went with it (or is still told to be there): the
  // last window that had it and is still shown.
  const auto& history = focus_history();
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (*it && (*it)->isVisible()) return *it;
  return nullptr;
}

std::unique_ptr<FileDialogs> make_qt_file_dialogs(App& app) {
  return std::make_unique<QtFileDialogs>(app);
}

std::optional<std::vector<std::filesystem::path>> FakeFileDialogs::next() {
  if (answers_.empty()) return std::nullopt;
  auto a = std::move(answers_.front());
  answers_.pop_front();
  if (a.empty()) return std::nullopt;
  return a;
}

namespace {
// As a real dialog does: the answer comes later, never inside the request.
void answer_later(App& app, PathsAnswer answer,
                  std::optional<std::vector<std::filesystem::path>> paths) {
  app.foreground().post([&app, answer = std::move(answer), paths = std::move(paths)]() mutable {
    app.update([&](App& a) { answer(std::move(paths), a); });
  });
}
}  // namespace

void FakeFileDialogs::open_files(const OpenDialogOptions& o, PathsAnswer answer) {
  requests.push_back({Kind::Open, o.title, o.directory, {}, o.filters, o.multiple});
  answer_later(app_, std::move(answer), next());
}

void FakeFileDialogs::save_file(const SaveDialogOptions& o, PathAnswer answer) {
  requests.push_back({Kind::Save, o.title, o.directory, o.suggested_name, o.filters, false});
  answer_later(app_, single_path_answer(std::move(answer)), next());
}

void FakeFileDialogs::pick_folder(const FolderDialogOptions& o, PathAnswer answer) {
  requests.push_back({Kind::Folder, o.title, o.directory, {}, {}, false});
  answer_later(app_, single_path_answer(std::move(answer)), next());
}

void FakeFileDialogs::confirm(const ConfirmOptions& o, ConfirmAnswer answer) {
  requests.push_back({Kind::Confirm, o.title, {}, o.text, {}, false});
  bool accept = false;
  if (!confirms_.empty()) {
    accept = confirms_.front();
    confirms_.pop_front();
  }
  app_.foreground().post([&app = app_, answer = std::move(answer), accept] {
    app.update([&](App& a) { answer(accept, a); });
  });
}

FileDialogs& file_dialogs(App& app) {
  if (!app.has_global<Dialogs>())
    app.set_global(Dialogs{std::make_shared<OpenInExistingFolder>(
        make_portal_file_dialogs(app, QDBusConnection::sessionBus(), make_qt_file_dialogs(app)))});
  return *app.try_global<Dialogs>()->dialogs;
}

void set_file_dialogs(App& app, std::shared_ptr<FileDialogs> dialogs) {
  app.set_global(Dialogs{std::move(dialogs)});
}

}  // namespace pivra::gui
