// The playback bar's menu row: the speed, the mouse overlays (cursor and
// the three kinds of clicks), the keys shown, and the output format.

#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/shot_picker/region/record_bar.h"

namespace pivra::shot_picker {

namespace {
constexpr float kSpeeds[] = {0.5f, 1.0f, 1.5f, 2.0f};
}  // namespace

gui::Element playback_popover(const RegionRecordState& s, const PickerPalette& p, gui::Context<ShotAreaPickerView>& cx) {
  const settings::RegionRecordPrefs& o = s.prefs;
  auto row = menu_row(p).id("shot-region-play-menu");
  const auto add = [&](std::string id, std::string label, bool on, RegionPlayAction a) {
    row.child(bar_choice(std::move(id), std::move(label), on, play_act(a), p, cx));
  };
  switch (s.open_menu) {
    case 3:
      for (float v : kSpeeds) add(fmt::format("speed-{}", v), fmt::format("{:.1f}X", v), std::fabs(o.speed - v) < 0.01f, {6, v});
      break;
    case 4:
      add("mouse-cursor", manager::t("shot-region-mouse-cursor"), o.show_cursor, {7});
      add("mouse-left", manager::t("shot-region-mouse-left"), o.show_left_click, {8});
      add("mouse-right", manager::t("shot-region-mouse-right"), o.show_right_click, {9});
      add("mouse-scroll", manager::t("shot-region-mouse-scroll"), o.show_scroll, {10});
      break;
    case 5: {
      static constexpr std::pair<const char*, const char*> kFilters[] = {
          {"keys-all", "shot-region-keys-all"}, {"keys-mods", "shot-region-keys-mods"}, {"keys-letters", "shot-region-keys-letters"}};
      for (std::uint32_t i = 0; i < 3; ++i)
        add(kFilters[i].first, manager::t(kFilters[i].second), std::uint32_t(o.key_filter) == i, {12, 0, i});
      break;
    }
    case 6:
      for (std::uint32_t f = 0; f < 3; ++f) {
        const std::string label(format_label(settings::RegionRecordFormat(f)));
        add(label, label, std::uint32_t(o.format) == f, {15, 0, f});
      }
      break;
    default: break;
  }
  return row;
}

}  // namespace pivra::shot_picker
