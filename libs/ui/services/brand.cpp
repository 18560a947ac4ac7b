#include "ui/services/brand.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/replace_file.h"
#include "i18n/manager.h"
#include "gui/png.h"

namespace pivra::brand {

std::string own_window_title(std::string_view name) {
  constexpr std::string_view kCodeName = "Pivra";
  if (!name.starts_with(kCodeName)) return std::string(name);
  return std::string(kProductName) + std::string(name.substr(kCodeName.size()));
}

void name_own_window(gui::WindowOptions& options, std::string_view name) {
  options.role = std::string(name);
  options.title = own_window_title(name);
}

gui::WindowOptions own_popup_options(std::string_view name, gui::Size size) {
  gui::WindowOptions o;
  name_own_window(o, name);
  o.kind = gui::WindowKind::PopUp;
  o.decorated = false;
  o.transparent = true;
  o.focus = false;
  o.show = true;
  o.movable = o.resizable = o.minimizable = false;
  o.centered = false;
  o.size = size;
  return o;
}

namespace {

// The logo as the windows, the tray and the plate show it: the 128-pixel
// copy, which covers every size they draw it at (64 points at most, on a
// display of twice the density) and decodes in a sixteenth of the time of
// the 512-pixel one, which only the desktop's icons need.
std::optional<QImage> decode_logo() {
  const QImage image = window_icon();
  if (image.isNull()) return std::nullopt;
  return image.convertToFormat(QImage::Format_RGBA8888);
}

// Inside the rounded rectangle 0..219 x 0..39 with corner radius 10.
bool on_plate(int x, int y) {
  if (y >= 10 && y <= 29) return true;
  if (x >= 10 && x <= 209) return true;
  const int dx = x < 10 ? x - 10 : x - 209;
  const int dy = y < 10 ? y - 10 : y - 29;
  return dx * dx + dy * dy <= 100;
}

}  // namespace

std::string logo_png() {
  QFile file(QStringLiteral(":/brand/logo.png"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QImage window_icon() {
  QFile file(QStringLiteral(":/brand/logo-128.png"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return gui::decode_png(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

const std::shared_ptr<const gui::RenderImage>& logo_image() {
  static const std::shared_ptr<const gui::RenderImage> image = [] {
    auto decoded = decode_logo();
    if (!decoded) throw std::runtime_error(manager::t("error-logo-decode"));
    // The framework paints premultiplied BGRA fastest.
    return gui::RenderImage::from_qimage(decoded->convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }();
  return image;
}

gui::Element logo(float size) {
  return gui::div().size(size).child(gui::img(logo_image()).size_full());
}

QImage watermark_plate() {
  QImage plate(kPlateWidth, kPlateHeight, QImage::Format_RGBA8888);
  plate.fill(Qt::transparent);
  for (int y = 0; y < kPlateHeight; ++y)
    for (int x = 0; x < kPlateWidth; ++x)
      if (on_plate(x, y)) plate.setPixelColor(x, y, QColor(0, 0, 0, 255));
  if (auto logo = decode_logo()) {
    const QImage small = logo->scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&plate);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(10, 9, small);
  }
  return plate;
}

std::expected<std::filesystem::path, std::string> write_watermark_plate(
    const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // the write below reports a failure
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!watermark_plate().save(&buffer, "PNG")) return std::unexpected("could not encode the plate");
  const auto path = folder / kPlateFileName;
  auto written = base::replace_file(path, std::string_view(png.constData(), png.size()));
  if (!written) return std::unexpected(written.error().message());
  return path;
}

}  // namespace pivra::brand
