#pragma once
// The common root of the small dialog windows: a padded column under the
// window's localised heading.

#include <string>
#include <string_view>

#include "gui/element.h"
#include "i18n/manager.h"

namespace pivra::windows {

inline gui::Element dialog_root(std::string_view name, std::string_view title_id) {
  auto root = gui::div().id(std::string(name) + "-root").size_full().flex_col().p(16).gap(8);
  root.child(gui::text(manager::t(title_id)).id(std::string(name) + "-title").text_size(16));
  return root;
}

}  // namespace pivra::windows
