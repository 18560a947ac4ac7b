#pragma once
// The nine pages of the settings window in the order of the page column,
// each with its title, hint, icon and table of rows. The page ids are the
// state's page numbers; other windows link to a page by them (and by the
// tab names of settings_page_from_tab).

#include <span>
#include <string_view>

#include "ui/settings/rows.h"
#include "ui/toolkit/icons.h"

namespace pivra::settings_window {

struct Page {
  SettingsPage id;
  std::string_view name;  // element ids: "settings-tab-<name>", "settings-page-<name>"
  std::string_view title, hint;
  toolkit::Icon icon;
  std::span<const Row> rows;
};

std::span<const Page> pages();
// Any value past the last page draws the advanced page.
const Page& page_of(SettingsPage id);

// The tables, one per page file.
std::span<const Row> general_rows();
std::span<const Row> recording_rows();
std::span<const Row> screenshot_rows();
std::span<const Row> editing_rows();
std::span<const Row> export_rows();
std::span<const Row> shortcut_rows();
std::span<const Row> transcription_rows();
std::span<const Row> ai_rows();
std::span<const Row> advanced_rows();

// The binding rows of the shortcuts page, all three groups.
std::span<const ShortcutRow> shortcut_bindings();

}  // namespace pivra::settings_window
