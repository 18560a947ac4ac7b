// The editing page: the defaults a new recording opens with in the editor,
// and what the annotation window remembers.

#include <fmt/format.h>

#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

// A factor shown as the field holds it: "1.5", "2".
std::string factor_text(float v) { return fmt::format("{:g}", v); }

template <float settings::EditingSettings::*member, double min, double max>
std::optional<std::string> set_factor(Settings& s, std::string_view text) {
  double v = 0;
  if (auto refused = parse_number(text, min, max, v)) return refused;
  s.editing.*member = static_cast<float>(v);
  return std::nullopt;
}

const Row kRows[] = {
    SwitchRow{.id = "auto-zoom",
              .flag = PIVRA_SETTING_FLAG(editing.auto_zoom),
              .label = "settings-default-auto-zoom",
              .hint = "settings-auto-zoom-hint"},
    FieldRow{.id = "zoom-scale",
             .key = "editing.zoom_scale",
             .label = "settings-zoom-scale",
             .hint = "settings-zoom-scale-hint",
             // The factor new zooms take: a stored value out of the range
             // shows as the end it is used as.
             .value = [](const Settings& s) { return factor_text(float(s.editing.zoom_factor())); },
             .apply = set_factor<&settings::EditingSettings::zoom_scale, settings::EditingSettings::kZoomFactorMin,
                                 settings::EditingSettings::kZoomFactorMax>},
    SwitchRow{.id = "show-keystrokes",
              .flag = PIVRA_SETTING_FLAG(editing.show_keystrokes),
              .label = "settings-keystroke-overlay",
              .hint = "settings-keystroke-overlay-hint"},

    Heading{"common-cursor"},
    SwitchRow{.id = "show-cursor",
              .flag = PIVRA_SETTING_FLAG(editing.show_cursor),
              .label = "settings-draw-cursor",
              .hint = {}},
    SwitchRow{.id = "smooth-cursor",
              .flag = PIVRA_SETTING_FLAG(editing.smooth_cursor),
              .label = "common-smooth-follow",
              .hint = "settings-smooth-cursor-hint"},
    SwitchRow{.id = "click-ripple",
              .flag = PIVRA_SETTING_FLAG(editing.click_ripple),
              .label = "common-click-ripple",
              .hint = "settings-click-ripple-hint"},
    FieldRow{.id = "cursor-scale",
             .key = "editing.cursor_scale",
             .label = "settings-cursor-scale",
             .hint = "settings-cursor-scale-hint",
             .value = [](const Settings& s) { return factor_text(s.editing.cursor_scale); },
             .apply = set_factor<&settings::EditingSettings::cursor_scale, settings::EditingSettings::kCursorScaleMin,
                                 settings::EditingSettings::kCursorScaleMax>},

    Heading{"shot-annotate-title"},
    SwitchRow{.id = "remember-annotate-style",
              .flag = PIVRA_SETTING_FLAG(screenshot.remember_annotate_style),
              .label = "shot-set-remember-annotate",
              .hint = "shot-set-remember-annotate-hint"},
};

}  // namespace

std::span<const Row> editing_rows() { return kRows; }

}  // namespace pivra::settings_window
