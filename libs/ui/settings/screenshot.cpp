// The screenshot page: where shots go and what happens after a capture, the
// floating thumbnail, what a shot shows, timers, the pause menu, the history
// and translation.

#include <algorithm>

#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

using settings::TranslateLang;

constexpr std::uint32_t kAutoClose[] = {0, 5, 8, 15};
constexpr std::uint32_t kTimers[] = {3, 5, 10};
constexpr std::uint32_t kDwell[] = {0, 500, 1000, 1500, 2000};
constexpr std::uint32_t kRetention[] = {7, 30, 90};
// After "same as the interface", in the order of the buttons.
constexpr TranslateLang kLanguages[] = {TranslateLang::zh_hans, TranslateLang::en, TranslateLang::ja,
                                        TranslateLang::ko, TranslateLang::zh_hant};

// The fixed-size presets of the area picker, whose default the pause menu
// applies, in the preset manager window.
gui::Element fixed_size_presets(RowContext& rc) {
  auto open = rc.cx.listener<gui::ClickEvent>([](SettingsView& v, const gui::ClickEvent&, gui::Window&,
                                                   gui::Context<SettingsView>& c) {
    c.defer([s = v.state](gui::App& app) { windows::ops(app).open_fixed_size_manager(s, app); });
  });
  return row_frame("shot-fixed-presets", "shot-fixed-manage-title", "shot-fixed-manage-hint",
                   text_button("shot-fixed-manage", manager::t("shot-fixed-manage"), std::move(open), rc), rc);
}

const Row kRows[] = {
    FolderRow{.id = "screenshot-folder",
              .key = "screenshot.save_dir",
              .label = "shot-set-save-dir",
              .hint = "shot-set-save-dir-hint",
              .folder = [](const state::AppState& st) { return st.settings.screenshot.screenshot_dir(); },
              .set = [](Settings& s, const std::filesystem::path& f) { s.screenshot.save_dir = f.string(); }},
    SwitchRow{.id = "shot-auto-save",
              .flag = PIVRA_SETTING_FLAG(screenshot.auto_save_to_file),
              .label = "shot-set-auto-save",
              .hint = "shot-set-auto-save-hint",
              .handler = &SettingsView::toggle_shot_auto_save},
    SwitchRow{.id = "shot-auto-copy",
              .flag = PIVRA_SETTING_FLAG(screenshot.auto_copy_to_clipboard),
              .label = "shot-set-auto-copy",
              .hint = "shot-set-auto-copy-hint"},
    ChoiceRow{.id = "shot-timer",
              .key = "screenshot.timed_delay_secs",
              .label = "shot-set-timed-delay",
              .hint = "shot-set-timed-delay-hint",
              .choices = [](const Settings&) { return std::vector{seconds_text("3"), seconds_text("5"), seconds_text("10")}; },
              .selected = [](const Settings& s) { return index_of(kTimers, s.screenshot.timed_delay_secs); },
              .option = PIVRA_CHOICE_CLICK(timed_delay_secs)},
    ChoiceRow{.id = "shot-pause-menu",
              .key = "screenshot.picker_dwell_ms",
              .label = "shot-set-dwell",
              .hint = "shot-set-dwell-hint",
              .choices = [](const Settings&) {
                std::vector<std::string> out{manager::t("shot-dwell-off")};
                for (const char* secs : {"0.5", "1", "1.5", "2"}) out.push_back(manager::t_with_str("shot-dwell-frac", "secs", secs));
                return out;
              },
              .selected = [](const Settings& s) { return index_of(kDwell, s.screenshot.picker_dwell_ms); },
              .option = PIVRA_CHOICE_CLICK(picker_dwell_ms)},
    CustomRow{.id = "shot-fixed-presets", .key = {}, .render = fixed_size_presets},

    Heading{""},
    SwitchRow{.id = "shot-overlay",
              .flag = PIVRA_SETTING_FLAG(screenshot.overlay_enabled),
              .label = "shot-set-overlay",
              .hint = "shot-set-overlay-hint"},
    ChoiceRow{.id = "shot-overlay-corner",
              .key = "screenshot.overlay_corner",
              .label = "shot-set-corner",
              .hint = "shot-set-corner-hint",
              .choices = [](const Settings&) {
                return texts({"shot-corner-tl", "shot-corner-tr", "shot-corner-bl", "shot-corner-br"});
              },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.screenshot.overlay_corner); },
              .option = PIVRA_CHOICE_SET(s.screenshot.overlay_corner =
                                             static_cast<settings::ShotOverlayCorner>(std::min<std::size_t>(p, 3))),
              .shown = [](const Settings& s) { return s.screenshot.overlay_enabled; }},
    ChoiceRow{.id = "shot-overlay-close",
              .key = "screenshot.overlay_auto_close_secs",
              .label = "shot-set-autoclose",
              .hint = "shot-set-autoclose-hint",
              .choices = [](const Settings&) {
                return std::vector{manager::t("shot-autoclose-keep"), seconds_text("5"), seconds_text("8"), seconds_text("15")};
              },
              .selected = [](const Settings& s) { return index_of(kAutoClose, s.screenshot.overlay_auto_close_secs); },
              .option = PIVRA_CHOICE_CLICK(overlay_auto_close_secs),
              .shown = [](const Settings& s) { return s.screenshot.overlay_enabled; }},

    Heading{"shot-settings"},
    SwitchRow{.id = "shot-cursor",
              .flag = PIVRA_SETTING_FLAG(screenshot.include_cursor),
              .label = "shot-set-cursor",
              .hint = "shot-set-cursor-hint"},
    SwitchRow{.id = "shot-one-x",
              .flag = PIVRA_SETTING_FLAG(screenshot.retina_1x),
              .label = "shot-set-retina",
              .hint = "shot-set-retina-hint"},
    SwitchRow{.id = "shot-clean-desktop",
              .flag = PIVRA_SETTING_FLAG(screenshot.clean_desktop),
              .label = "shot-set-clean",
              .hint = "shot-set-clean-hint"},
    SwitchRow{.id = "shot-own-windows",
              .flag = PIVRA_SETTING_FLAG(screenshot.include_pivra),
              .label = "shot-set-include-pivra",
              .hint = "shot-set-include-pivra-hint"},
    SwitchRow{.id = "shot-takeover",
              .flag = PIVRA_SETTING_FLAG(screenshot.hotkey_takeover),
              .label = "shot-set-takeover",
              .hint = "shot-set-takeover-hint",
              .effect = Effect::Shortcuts},
    ChoiceRow{.id = "shot-history",
              .key = "screenshot.history_retention_days",
              .label = "shot-set-retention",
              .hint = "shot-set-retention-hint",
              .choices = [](const Settings&) {
                std::vector<std::string> out;
                for (std::uint32_t days : kRetention) out.push_back(manager::t_with_u32("shot-retention-days", "days", days));
                return out;
              },
              .selected = [](const Settings& s) { return index_of(kRetention, s.screenshot.history_retention_days); },
              .option = PIVRA_CHOICE_CLICK(history_retention_days)},
    ChoiceRow{.id = "shot-translate",
              .key = "screenshot.translate_target_lang",
              .label = "shot-set-translate-lang",
              .hint = "shot-set-translate-lang-hint",
              .choices = [](const Settings&) {
                return texts({"shot-translate-follow-ui", "shot-lang-zh-hans", "shot-lang-en", "shot-lang-ja", "shot-lang-ko",
                              "shot-lang-zh-hant"});
              },
              .selected = [](const Settings& s) -> std::size_t {
                const auto& lang = s.screenshot.translate_target_lang;
                return lang ? index_of(kLanguages, *lang) + 1 : 0;
              },
              .option = PIVRA_CHOICE_SET(if (p == 0) s.screenshot.translate_target_lang.reset();
                                         else s.screenshot.translate_target_lang = kLanguages[std::min<std::size_t>(p, 5) - 1])},
};

}  // namespace

std::span<const Row> screenshot_rows() { return kRows; }

}  // namespace pivra::settings_window
