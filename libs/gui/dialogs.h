#pragma once
// Open, save and folder dialogs and yes/no questions behind an interface. They never block: the
// answer comes to a callback on the UI thread, with nothing when the user
// cancelled. The application reaches them through `file_dialogs(app)`; tests
// install a FakeFileDialogs that records the requests and gives scripted
// answers.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/geometry.h"

class QWidget;

class QWindow;

namespace pivra::gui {

struct FileFilter {
  std::string name;                   // "Images"
  std::vector<std::string> patterns;  // "*.png", "*.jpg"
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct OpenDialogOptions {
  std::string title;
  std::filesystem::path directory;
  std::vector<FileFilter> filters;
  bool multiple = false;
  // Folders with this ending are documents: opening one chooses it rather
  // than entering it ("x.cobrune"). Empty: every folder is entered.
  std::string document_folder_suffix = {};
};

struct SaveDialogOptions {
  std::string title;
  std::filesystem::path directory;
  std::string suggested_name;
  std::vector<FileFilter> filters;
};

struct FolderDialogOptions {
  std::string title;
  std::filesystem::path directory;
};

// A question with two answers; rejecting is the default and Escape.
struct ConfirmOptions {
  std::string title;
  std::string text;
  std::string accept_label, reject_label;
};

using PathsAnswer = std::function<void(std::optional<std::vector<std::filesystem::path>>, App&)>;
using PathAnswer = std::function<void(std::optional<std::filesystem::path>, App&)>;
using ConfirmAnswer = std::function<void(bool accepted, App&)>;

// Qt's non-modal message box, kept above other windows.
void system_confirm(App& app, const ConfirmOptions& options, ConfirmAnswer answer);

namespace detail {
// Keeps the windows that have had the keyboard, from the application's start.
void follow_focus_for_dialogs();
// The window a dialog stands over: the one with the keyboard, else the last
// shown one that had it; none when there is neither.
QWindow* dialog_parent();
}  // namespace detail

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual void open_files(const OpenDialogOptions& options, PathsAnswer answer) = 0;
  virtual void save_file(const SaveDialogOptions& options, PathAnswer answer) = 0;
  virtual void pick_folder(const FolderDialogOptions& options, PathAnswer answer) = 0;
  virtual void confirm(const ConfirmOptions& options, ConfirmAnswer answer) = 0;
};

// A save or folder answer made from a chooser's list of paths: its first, or nothing.
PathsAnswer single_path_answer(PathAnswer answer);

// Qt's file dialogs, window-modal to nothing, one at a time per request.
std::unique_ptr<FileDialogs> make_qt_file_dialogs(App& app);

class FakeFileDialogs final : public FileDialogs {
 public:
  explicit FakeFileDialogs(App& app) : app_(app) {}
  enum class Kind : std::uint8_t { Open, Save, Folder, Confirm };
  struct Request {
    Kind kind;
    std::string title;
    std::filesystem::path directory;
    std::string suggested_name;
    std::vector<FileFilter> filters;
    bool multiple = false;
  };
  // Answers for the coming requests in order; an empty one cancels. Without
  // a queued answer a request is cancelled.
  void queue_answer(std::vector<std::filesystem::path> paths) {
    answers_.push_back(std::move(paths));
  }
  // Answers for the coming questions in order; without one a question is rejected.
  void queue_confirm(bool accept) { confirms_.push_back(accept); }

  void open_files(const OpenDialogOptions& o, PathsAnswer answer) override;
  void save_file(const SaveDialogOptions& o, PathAnswer answer) override;
  void pick_folder(const FolderDialogOptions& o, PathAnswer answer) override;
  void confirm(const ConfirmOptions& o, ConfirmAnswer answer) override;

  std::vector<Request> requests;  // a question's text is its suggested_name

 private:
  std::optional<std::vector<std::filesystem::path>> next();
  App& app_;
  std::deque<std::vector<std::filesystem::path>> answers_;
  std::deque<bool> confirms_;
};

// The application's dialogs: the desktop portal's file chooser where the
// session bus has one, else Qt's in the app's theme; unless a test installed others.
FileDialogs& file_dialogs(App& app);
void set_file_dialogs(App& app, std::shared_ptr<FileDialogs> dialogs);

// The colours Qt's dialogs (the file chooser, the question) take, so that
// they read as the application's own windows in its dark or light theme.
struct DialogColors {
  Rgba window, base, alternate, text, muted, button, highlight, highlighted_text;
};
// Asked as each dialog opens; none (or no provider): Qt's own palette.
using DialogColorsProvider = std::function<std::optional<DialogColors>(App&)>;
void set_dialog_colors(App& app, DialogColorsProvider colors);
// Applies the provider's colours, where it gives some, to a dialog's widget.
void apply_dialog_colors(App& app, QWidget& dialog);

}  // namespace pivra::gui
