// The general page: the look, the language, how the application starts and
// shows itself, and the brand colours offered first in colour pickers.

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

using gui::Element;
using Click = gui::ClickEvent;

std::size_t language_index(const Settings& s) {
  const auto& locale = s.general.locale;
  if (!locale) return 0;
  return base::ascii_lower(*locale).starts_with("zh") ? 2 : 1;
}

// "#ef4444", " EF4444 " and "##ef4444" are one colour, "#EF4444".
std::optional<std::string> colour_of(std::string_view text) {
  std::string_view t = base::trim_space(text);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  if (t.size() != 6 || !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return "#" + base::ascii_upper(t);
}

std::optional<std::string> add_brand_colour(Settings& s, std::string_view text) {
  auto colour = colour_of(text);
  if (!colour) return manager::t("settings-invalid-color");
  auto& colours = s.general.brand_colors;
  if (std::none_of(colours.begin(), colours.end(), [&](const std::string& c) { return base::ascii_iequals(c, *colour); }))
    colours.push_back(*colour);
  return std::nullopt;
}

Element brand_colours(RowContext& rc) {
  const auto& p = rc.palette;
  const auto& colours = rc.state.settings.general.brand_colors;
  auto list = gui::div().id("brand-colors").flex_row().flex_wrap().gap(8).px(14).py(10);
  if (colours.empty())
    return std::move(list).child(
        gui::text(manager::t("settings-brand-empty")).id("brand-colors-empty").text_size(12).text_color(p.text_muted()));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::string& colour = colours[i];
    const auto shown = colour_of(colour);
    list.child(gui::div()
                   .id("brand-color", i)
                   .h(26)
                   .pl(6)
                   .pr(4)
                   .gap(6)
                   .rounded(6)
                   .bg(p.control())
                   .flex_row()
                   .items_center()
                   .child(gui::div().size(14).rounded_full().border(1).border_color(p.border()).bg(
                       shown ? gui::rgb(std::stoul(shown->substr(1), nullptr, 16)) : p.control()))
                   .child(gui::text(colour).text_size(12).text_color(p.text()))
                   .child(gui::div()
                              .id(fmt::format("brand-color-{}-remove", i))
                              .size(18)
                              .rounded(4)
                              .flex_row()
                              .items_center()
                              .justify_center()
                              .cursor_pointer()
                              .child(toolkit::icon(toolkit::Icon::X, p.text_muted(), 10))
                              .on_click(rc.cx.listener<Click>([colour](SettingsView& v, const Click&, gui::Window& w,
                                                                       gui::Context<SettingsView>& c) {
                                v.change(state::RemoveBrandColor{colour}, Effect::None, w, c);
                              }))));
  }
  return list;
}

const Row kRows[] = {
    ChoiceRow{.id = "theme",
              .key = "general.theme",
              .label = "settings-theme",
              .hint = "settings-theme-hint",
              .choices = [](const Settings&) { return texts({"settings-theme-dark", "settings-theme-light", "common-system"}); },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.general.theme); },
              .option = PIVRA_CHOICE_CLICK(theme),
              .effect = Effect::Look},
    ChoiceRow{.id = "language",
              .key = "general.locale",
              .label = "settings-language",
              .hint = "settings-language-hint",
              .choices = [](const Settings&) {
                return texts({"settings-language-system", "settings-language-english", "settings-language-chinese"});
              },
              .selected = language_index,
              .option = PIVRA_CHOICE_SET(s.general.locale = p == 0 ? std::nullopt
                                                                   : std::optional<std::string>(p >= 2 ? "zh-CN" : "en-US")),
              .effect = Effect::Language},
    SwitchRow{.id = "show-in-tray",
              .flag = PIVRA_SETTING_FLAG(general.show_in_menubar),
              .label = "settings-menubar",
              .hint = "settings-menubar-hint",
              .effect = Effect::Tray},
    SwitchRow{.id = "hide-from-panel",
              .flag = PIVRA_SETTING_FLAG(general.hide_dock_icon),
              .label = "settings-hide-dock",
              .hint = "settings-hide-dock-hint",
              .effect = Effect::Taskbar},
    SwitchRow{.id = "open-at-login",
              .flag = PIVRA_SETTING_FLAG(general.open_at_login),
              .label = "settings-open-at-login",
              .hint = "settings-open-at-login-hint",
              .effect = Effect::Autostart},
    Heading{"settings-brand-colors", "settings-brand-colors-hint"},
    FieldRow{.id = "brand-color-add",
             .key = "general.brand_colors",
             .label = "common-add",
             .hint = {},
             .value = [](const Settings&) { return std::string(); },
             .apply = add_brand_colour,
             .placeholder = [](const Settings&) { return std::string("#EF4444"); }},
    CustomRow{.id = "brand-colors", .key = "general.brand_colors", .render = brand_colours},
};

}  // namespace

std::span<const Row> general_rows() { return kRows; }

}  // namespace pivra::settings_window
