#include "ui/services/clipboard_share.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include "base/ascii.h"
#include "base/replace_file.h"
#include "gui/clipboard.h"

namespace pivra::clipboard_share {

namespace {
bool on_ui_thread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}
}  // namespace

std::expected<void, std::string> copy_gif_file(const std::filesystem::path& path) {
  if (!path.has_filename() || !base::ascii_iequals(path.extension().string(), ".gif"))
    return std::unexpected("not a gif");
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ec.message());
  // A GIF header alone is 6 bytes.
  if (size <= 5) return std::unexpected("gif is empty");
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) resolved = path;
  if (!on_ui_thread()) return std::unexpected("clipboard must be written on the main thread");
  if (size > kClipboardGifBytes) {
    gui::write_clipboard({gui::ClipboardEntry::files({resolved})});
    return {};
  }
  auto bytes = base::read_file(path, {.max_bytes = kClipboardGifBytes, .follow_link = true});
  if (!bytes) return std::unexpected(bytes.error().code.message());
  if (bytes->size() <= 5) return std::unexpected("gif is empty");
  gui::write_clipboard({gui::ClipboardEntry::gif(std::move(*bytes)), gui::ClipboardEntry::files({resolved})});
  return {};
}

std::expected<void, std::string> offer_temporary_gif(const std::filesystem::path& path) {
  auto put = copy_gif_file(path);
  if (!put) return put;
  static std::vector<std::filesystem::path> offered;
  offered.push_back(path);
  static bool watching = false;
  if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && !watching) {
    watching = true;
    static const auto remove_offered = [] {
      std::error_code ec;
      for (const auto& p : offered) std::filesystem::remove(p, ec);
      offered.clear();
    };
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [clipboard] {
      if (!clipboard->ownsClipboard()) remove_offered();
    });
  }
  return {};
}

}  // namespace pivra::clipboard_share
