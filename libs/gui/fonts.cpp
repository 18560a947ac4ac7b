#include "gui/fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>

namespace pivra::gui {

std::vector<std::string> system_font_families() {
  QStringList families = QFontDatabase::families();
  families.removeIf(
      [](const QString& f) { return QFontDatabase::isPrivateFamily(f) || f.startsWith('.'); });
  std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
    int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  families.erase(std::unique(families.begin(), families.end(),
                             [](const QString& a, const QString& b) {
                               return a.compare(b, Qt::CaseInsensitive) == 0;
                             }),
                 families.end());
  std::vector<std::string> out;
  out.reserve(std::size_t(families.size()));
  for (const QString& f : families) out.push_back(f.toStdString());
  return out;
}

}  // namespace pivra::gui
