#include "gui/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace pivra::gui {

namespace {
QByteArray bytes_of(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string string_of(const QByteArray& b) {
  return std::string(b.constData(), std::size_t(b.size()));
}
QClipboard* clipboard() { return QGuiApplication::clipboard(); }
}  // namespace

ClipboardEntry ClipboardEntry::files(const std::vector<std::filesystem::path>& paths) {
  std::string list;
  for (const auto& p : paths) {
    list += QUrl::fromLocalFile(QString::fromStdString(p.string())).toEncoded().toStdString();
    list += "\r\n";  // the line end text/uri-list prescribes
  }
  return {std::string(kMimeUriList), std::move(list)};
}

void write_clipboard(const std::vector<ClipboardEntry>& entries) {
  auto mime = std::make_unique<QMimeData>();
  for (const auto& e : entries) {
    if (e.mime == kMimeText) {
      // Also as the plain target older clients ask for.
      mime->setText(QString::fromUtf8(bytes_of(e.bytes)));
    } else if (e.mime == kMimeUriList) {
      QList<QUrl> urls;
      for (const QByteArray& line : bytes_of(e.bytes).split('\n'))
        if (QByteArray l = line.trimmed(); !l.isEmpty() && !l.startsWith('#'))
          urls.append(QUrl::fromEncoded(l));
      mime->setUrls(urls);
    } else {
      mime->setData(QString::fromStdString(e.mime), bytes_of(e.bytes));
    }
  }
  clipboard()->setMimeData(mime.release());
}

void write_clipboard_text(std::string_view utf8) { write_clipboard({ClipboardEntry::text(utf8)}); }

void clear_clipboard() { clipboard()->clear(); }

std::vector<ClipboardEntry> read_clipboard() {
  std::vector<ClipboardEntry> out;
  const QMimeData* mime = clipboard()->mimeData();
  if (!mime) return out;
  for (const QString& f : mime->formats())
    out.push_back({f.toStdString(), string_of(mime->data(f))});
  return out;
}

std::optional<std::string> read_clipboard_text() {
  const QMimeData* mime = clipboard()->mimeData();
  if (!mime || !mime->hasText()) return std::nullopt;
  return mime->text().toStdString();
}

std::optional<std::string> read_clipboard_png() {
  const QMimeData* mime = clipboard()->mimeData();
  if (!mime) return std::nullopt;
  if (mime->hasFormat(QString::fromUtf8(kMimePng.data(), kMimePng.size())))
    return string_of(mime->data(QString::fromUtf8(kMimePng.data(), kMimePng.size())));
  if (!mime->hasImage()) return std::nullopt;
  QImage image = qvariant_cast<QImage>(mime->imageData());
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return string_of(png);
}

std::optional<std::string> read_clipboard_gif() {
  const QMimeData* mime = clipboard()->mimeData();
  QString gif = QString::fromUtf8(kMimeGif.data(), kMimeGif.size());
  if (!mime || !mime->hasFormat(gif)) return std::nullopt;
  return string_of(mime->data(gif));
}

std::vector<std::filesystem::path> read_clipboard_files() {
  std::vector<std::filesystem::path> out;
  const QMimeData* mime = clipboard()->mimeData();
  if (!mime || !mime->hasUrls()) return out;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) out.emplace_back(url.toLocalFile().toStdString());
  return out;
}

}  // namespace pivra::gui
