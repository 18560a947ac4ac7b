#include "ui/state/window_titles.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "i18n/manager.h"

namespace pivra::state {

namespace {
struct TranslatedTitles {
  std::vector<std::pair<gui::WindowId, std::string>> windows;
};

TranslatedTitles& titles(gui::App& app) {
  if (!app.has_global<TranslatedTitles>()) app.set_global(TranslatedTitles{});
  return *app.try_global<TranslatedTitles>();
}
}  // namespace

void keep_title_translated(gui::App& app, gui::WindowId window, std::string message_id) {
  auto& list = titles(app).windows;
  std::erase_if(list, [&](const auto& entry) { return entry.first == window; });
  list.emplace_back(window, std::move(message_id));
}

void translate_titles_again(gui::App& app) {
  auto& list = titles(app).windows;
  // Closed windows are forgotten on the way.
  std::erase_if(list, [&](const auto& entry) { return app.window(entry.first.index, entry.first.version) == nullptr; });
  for (const auto& [id, message] : list)
    if (gui::Window* w = app.window(id.index, id.version)) w->set_title(manager::t(message));
}

}  // namespace pivra::state
