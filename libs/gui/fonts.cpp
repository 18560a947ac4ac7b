#include "gui/fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>

#include "base/ascii.h"

namespace pivra::gui {

std::vector<std::string> clean_font_families(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) {
    const std::string_view trimmed = base::trim_space(name);
    return trimmed.empty() || name.starts_with('.') || base::ascii_lower(trimmed) == "lastresort";
  });
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a).toLower().toStdString() < QString::fromStdString(b).toLower().toStdString();
  });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return base::ascii_lower(a) == base::ascii_lower(b); }),
              names.end());
  return names;
}

std::vector<std::string> system_font_families() {
  std::vector<std::string> names;
  for (const QString& f : QFontDatabase::families())
    if (!QFontDatabase::isPrivateFamily(f)) names.push_back(f.toStdString());
  return clean_font_families(std::move(names));
}

}  // namespace pivra::gui
