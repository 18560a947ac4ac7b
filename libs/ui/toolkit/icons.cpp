#include "ui/toolkit/icons.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "ui/toolkit/glyphs.h"

namespace pivra::toolkit {

namespace {

constexpr std::array<std::string_view, kIconCount> kNames = {
#define PIVRA_ICON_NAME(name) #name,
    PIVRA_ICON_KINDS(PIVRA_ICON_NAME)
#undef PIVRA_ICON_NAME
};

constexpr std::array<Icon, kIconCount> kAll = [] {
  std::array<Icon, kIconCount> all{};
  for (std::size_t i = 0; i < kIconCount; ++i) all[i] = static_cast<Icon>(i);
  return all;
}();

// "icons/phosphor/" + kebab case of the name + ".svg", made once per kind.
const std::array<std::string, kIconCount>& rule_paths() {
  static const std::array<std::string, kIconCount> paths = [] {
    std::array<std::string, kIconCount> out;
    for (std::size_t i = 0; i < kIconCount; ++i) {
      std::string path = "icons/phosphor/";
      for (std::size_t c = 0; c < kNames[i].size(); ++c) {
        char ch = kNames[i][c];
        if (ch >= 'A' && ch <= 'Z') {
          if (c > 0) path += '-';
          ch = static_cast<char>(ch - 'A' + 'a');
        }
        path += ch;
      }
      out[i] = path + ".svg";
    }
    return out;
  }();
  return paths;
}

IconSource phosphor(Icon kind) {
  return {IconSource::Form::Phosphor, rule_paths()[static_cast<std::size_t>(kind)]};
}

}  // namespace

std::span<const Icon> all_icons() { return kAll; }

std::string_view icon_name(Icon kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kIconCount ? kNames[i] : std::string_view();
}

IconSource icon_source(Icon kind) {
  using Form = IconSource::Form;
  // Every kind is Phosphor's picture of its own name but the painted ones,
  // the Remix ones and the distinct kinds with the same picture as another.
  static constexpr std::pair<Icon, std::string_view> kRemix[] = {
      {Icon::RoundedCorner, "icons/remix/rounded-corner.svg"},
      {Icon::ShadowLine, "icons/remix/shadow-line.svg"},
  };
  static constexpr std::pair<Icon, Icon> kSamePicture[] = {
      {Icon::Magnifier, Icon::MagnifyingGlass},
      {Icon::VideoCameraAlt, Icon::VideoCamera},
      {Icon::VideoCameraSlashAlt, Icon::VideoCameraSlash},
  };
  if (is_painted(kind)) return {Form::Painted, {}};
  for (const auto& [remix, path] : kRemix)
    if (remix == kind) return {Form::Remix, path};
  for (const auto& [alias, picture] : kSamePicture)
    if (alias == kind) return phosphor(picture);
  return phosphor(kind);
}

std::optional<std::string_view> asset_bytes(std::string_view path) {
  auto docs = icon_data::embedded_documents();
  auto it =
      std::lower_bound(docs.begin(), docs.end(), path,
                       [](const icon_data::Document& d, std::string_view p) { return d.path < p; });
  if (it == docs.end() || it->path != path) return std::nullopt;
  return it->bytes;
}

std::vector<std::string_view> IconAssets::list(std::string_view) { return {}; }

gui::AssetSource IconAssets::source() {
  return [](std::string_view path) -> std::optional<QByteArray> {
    auto bytes = load(path);
    if (!bytes) return std::nullopt;
    // The table is static: Qt reads it in place.
    return QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
  };
}

gui::Element icon(Icon kind, gui::Rgba color, float size) {
  IconSource source = icon_source(kind);
  if (source.form != IconSource::Form::Painted)
    return gui::svg(std::string(source.path)).size(size).text_color(color);
  return gui::canvas([color, kind](gui::Bounds bounds, gui::CanvasPainter& painter) {
           paint_glyph(color, kind, bounds, painter);
         })
      .paint_key(gui::paint_key_of(kind, color))
      .size(size);
}

std::optional<QImage> template_image(Icon kind, std::uint32_t size) {
  IconSource source = icon_source(kind);
  if (source.form == IconSource::Form::Painted) return std::nullopt;
  auto bytes = asset_bytes(source.path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  std::string text(*bytes);
  for (std::size_t at = 0; (at = text.find("currentColor", at)) != std::string::npos; at += 7)
    text.replace(at, 12, "#000000");
  std::uint32_t side = std::max<std::uint32_t>(size, 1);
  QSvgRenderer renderer(QByteArray::fromStdString(text));
  if (!renderer.isValid()) return std::nullopt;
  // Rows of side × 4 bytes must fit 32 bits.
  if (size > 536'870'911u) return std::nullopt;
  QImage pixmap(static_cast<int>(side), static_cast<int>(side), QImage::Format_RGBA8888);
  if (pixmap.isNull()) return std::nullopt;
  pixmap.fill(Qt::transparent);
  QSizeF doc = renderer.defaultSize();
  double w = std::max(doc.width(), 1.0), h = std::max(doc.height(), 1.0);
  double s = std::min(side / w, side / h);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF((side - w * s) / 2, (side - h * s) / 2, w * s, h * s));
  }
  return pixmap;
}

std::span<const IconSetLicence> icon_set_licences() { return icon_data::embedded_licences(); }

}  // namespace pivra::toolkit
