// The pages' tables against the settings record: every setting has a row or
// is named below with where it is changed instead; every switch and choice
// changes exactly the settings its row names, and its buttons read back as
// chosen; fields take good values and refuse bad ones without a change; the
// texts the rows name exist in both languages.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "i18n/manager.h"
#include "json/record.h"
#include "i18n/locale.h"
#include "model/settings/settings_json.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {
namespace {

using settings::Settings;

// Settings without a row, and where a person changes them instead.
const std::map<std::string, std::string_view> kElsewhere = {
    {"general.permissions_prompted", "the permissions window's Get Started"},
    {"general.hide_dock_migrated", "a one-time migration of the file"},
    {"general.installation_id", "made once, at the first start"},
    {"recording.screen", "the capture bar's chips"},
    {"recording.mic", "the capture bar's chips"},
    {"recording.camera", "the capture bar's chips"},
    {"recording.sys_audio_app", "the capture bar's list of playing applications"},
    {"recording.camera_device", "the capture bar's camera list"},
    {"recording.bar_position", "where the bar was dragged"},
    {"recording.speaker_notes", "typed into the speaker notes"},
    {"recording.hide_system_icons", "no Linux panel can hide single tray icons"},
    {"recording.hide_menu_bar_icons", "no Linux panel can hide single tray icons"},
    {"screenshot.annotate_done_action", "the annotation window's export dialog"},
    {"screenshot.annotate_export_format", "the annotation window's export dialog"},
    {"screenshot.annotate_export_scaled", "the annotation window's export dialog"},
    {"screenshot.annotate_export_scale_pct", "the annotation window's export dialog"},
    {"screenshot.annotate_export_jpeg_quality", "the annotation window's export dialog"},
    {"screenshot.annotate_export_gif_delay_ms", "the annotation window's export dialog"},
    {"screenshot.auto_copy_on_annotate_close", "the annotation window's export dialog"},
    {"screenshot.annotate_style_memory", "remembered by the annotation window"},
    {"screenshot.takeover_prompted", "the takeover prompt"},
    {"screenshot.last_area", "the last area captured"},
    {"screenshot.dwell_capture_annotate", "the pause menu"},
    {"screenshot.scroll_horizontal", "the pause menu"},
    {"screenshot.fixed_size_presets", "the fixed-size presets window"},
    {"screenshot.default_fixed_size_preset_id", "the fixed-size presets window"},
    {"screenshot.region_record", "the area-recording bar"},
    {"advanced.hw_encode", "recordings are encoded on the processor; no hardware encoder to choose"},
    {"transcription.guided_setup_done", "the transcription setup window"},
    {"disabled_plugins", "no plug-ins on this system"},
    {"last_source", "the last capture"},
    {"last_display", "the last capture"},
    {"last_window", "the last capture"},
    {"last_area", "the last capture"},
    {"last_ios_device", "the last capture"},
    {"last_bundle", "the last project"},
};

// Every field of the record by its path, nested records walked.
template <class T>
void leaves(const std::string& prefix, std::vector<std::string>& out) {
  json::for_each_field<T>([&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::Member;
    const std::string path = prefix + std::string(f.key);
    if constexpr (json::IsRecord<M>) leaves<M>(path + ".", out);
    else out.push_back(path);
  });
}

// The row's settings as paths of settings.json ("export_" is the member of "export").
std::vector<std::string> keys_of(const Row& row) {
  std::vector<std::string> out;
  std::string_view all = row_key(row);
  while (!all.empty()) {
    const std::size_t space = all.find(' ');
    std::string key(all.substr(0, space));
    std::string clean;
    for (std::size_t i = 0; i < key.size(); ++i)
      if (!(key[i] == '_' && (i + 1 == key.size() || key[i + 1] == '.'))) clean += key[i];
    out.push_back(clean);
    all = space == std::string_view::npos ? std::string_view() : all.substr(space + 1);
  }
  return out;
}

bool covers(const std::string& key, const std::string& leaf) {
  return leaf == key || (leaf.size() > key.size() && leaf.starts_with(key) && leaf[key.size()] == '.');
}

// settings.json as values by path.
void flatten(const json::Value& v, const std::string& path, std::map<std::string, json::Value>& out) {
  if (const json::Object* o = v.as_object()) {
    for (const auto& m : *o) flatten(m.value, path.empty() ? m.key : path + "." + m.key, out);
    return;
  }
  out[path] = v;
}

// The paths whose values differ.
std::set<std::string> changed(const Settings& a, const Settings& b) {
  std::map<std::string, json::Value> fa, fb;
  flatten(*json::parse_str(*a.serialize()), "", fa);
  flatten(*json::parse_str(*b.serialize()), "", fb);
  std::set<std::string> out;
  for (const auto& [k, v] : fa)
    if (!fb.contains(k) || !(fb[k] == v)) out.insert(k);
  for (const auto& [k, v] : fb)
    if (!fa.contains(k)) out.insert(k);
  return out;
}

bool named_by(const std::set<std::string>& paths, const std::vector<std::string>& keys) {
  for (const auto& p : paths)
    if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return covers(k, p); })) return false;
  return true;
}

struct AllRows {
  const Page* page;
  const Row* row;
};
std::vector<AllRows> all_rows() {
  std::vector<AllRows> out;
  for (const Page& p : pages())
    for (const Row& r : p.rows) out.push_back({&p, &r});
  return out;
}

TEST(SettingsRows, EverySettingHasARowOrIsChangedElsewhere) {
  std::vector<std::string> record;
  leaves<Settings>("", record);
  std::set<std::string> keys;
  for (const auto& [page, row] : all_rows())
    for (const auto& k : keys_of(*row)) keys.insert(k);
  for (const std::string& leaf : record) {
    const bool in_a_row = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return covers(k, leaf); });
    const bool elsewhere = std::any_of(kElsewhere.begin(), kElsewhere.end(),
                                       [&](const auto& e) { return covers(e.first, leaf); });
    EXPECT_TRUE(in_a_row || elsewhere) << leaf << " has no row";
    EXPECT_FALSE(in_a_row && elsewhere) << leaf << " has a row and is said to be changed elsewhere";
  }
  for (const std::string& key : keys)
    EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](const std::string& l) { return covers(key, l); }))
        << "a row names " << key << ", which the record does not hold";
  for (const auto& [key, where] : kElsewhere)
    EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](const std::string& l) { return covers(key, l); }))
        << key << " is no longer a setting";
}

TEST(SettingsRows, RowIdsAreOneEach) {
  std::set<std::string_view> seen;
  for (const auto& [page, row] : all_rows())
    if (!std::holds_alternative<Heading>(*row)) {
      EXPECT_TRUE(seen.insert(row_id(*row)).second) << row_id(*row);
    }
}

TEST(SettingsRows, EachSwitchFlipsExactlyItsSetting) {
  for (const auto& [page, row] : all_rows()) {
    const auto* sw = std::get_if<SwitchRow>(row);
    if (!sw) continue;
    SCOPED_TRACE(sw->id);
    const Settings before;
    Settings after = before;
    // What its click runs: the state's named switch, or the flag.
    state::change_setting(after, sw->named ? state::SettingOption(*sw->named)
                                           : state::SettingOption(state::FlagSwitch{sw->flag.get}));
    EXPECT_EQ(changed(before, after), std::set<std::string>{keys_of(*row).front()});
    EXPECT_NE(flag_value(sw->flag, after), flag_value(sw->flag, before));
  }
}

TEST(SettingsRows, EachChoiceSetsItsSettingsAndReadsBackAsChosen) {
  for (const auto& [page, row] : all_rows()) {
    const auto* choice = std::get_if<ChoiceRow>(row);
    if (!choice) continue;
    const Settings defaults;
    const std::size_t buttons = choice->choices(defaults).size();
    ASSERT_GE(buttons, 2u) << choice->id;
    for (std::size_t p = 0; p < buttons; ++p) {
      SCOPED_TRACE(fmt::format("{} button {}", choice->id, p));
      Settings after = defaults;
      state::change_setting(after, choice->option(p));
      EXPECT_EQ(choice->selected(after), p);
      EXPECT_TRUE(named_by(changed(defaults, after), keys_of(*row)));
      if (choice->selected(defaults) != p) {
        EXPECT_FALSE(changed(defaults, after).empty());
      }
    }
  }
}

// What a field shows after it was given a text, or that it refused it.
struct FieldCase {
  std::string_view row;
  std::string_view text;
  std::optional<std::string_view> shows;  // none: refused, the settings unchanged
};

const FieldRow& field_row(std::string_view id) {
  for (const auto& [page, row] : all_rows())
    if (const auto* f = std::get_if<FieldRow>(row); f && f->id == id) return *f;
  throw std::runtime_error(fmt::format("no field {}", id));
}

TEST(SettingsRows, FieldsTakeGoodValuesAndRefuseBadOnesUnchanged) {
  const FieldCase cases[] = {
      {"zoom-scale", "1.25", "1.25"},     {"zoom-scale", " 2 ", "2"},       {"zoom-scale", "9", std::nullopt},
      {"zoom-scale", "2.5", std::nullopt}, {"zoom-scale", "abc", std::nullopt}, {"zoom-scale", "", std::nullopt},
      {"zoom-scale", "nan", std::nullopt}, {"cursor-scale", "0.5", "0.5"},   {"cursor-scale", "3", "3"},
      {"cursor-scale", "3.5", std::nullopt}, {"cursor-scale", "0.4", std::nullopt},
      {"proxy-port", "8080", "8080"},     {"proxy-port", "", ""},            {"proxy-port", "70000", std::nullopt},
      {"proxy-port", "-1", std::nullopt}, {"proxy-port", "80.5", std::nullopt},
      {"proxy-host", " proxy.example.com ", "proxy.example.com"}, {"proxy-host", "a b", std::nullopt},
      {"proxy-user", " me ", "me"},
      {"transcribe-language", "zh-CN", "zh-CN"}, {"transcribe-language", "Auto", ""},
      {"transcribe-language", "english!", std::nullopt}, {"transcribe-language", "e", std::nullopt},
      {"transcribe-tool", "/bin/sh", "/bin/sh"}, {"transcribe-tool", "/no/such/whisper", std::nullopt},
      {"transcribe-tool", "", ""},
      {"ai-model", " gpt-4.1 ", "gpt-4.1"},
      {"ai-base-url", "https://llm.example/v1", "https://llm.example/v1"}, {"ai-base-url", "", ""},
      {"ai-base-url", "ftp://llm.example", std::nullopt}, {"ai-base-url", "https://a b", std::nullopt},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} \"{}\"", c.row, c.text));
    const FieldRow& row = field_row(c.row);
    const Settings before;
    Settings after = before;
    const auto refused = row.apply(after, c.text);
    if (!c.shows) {
      ASSERT_TRUE(refused);
      EXPECT_FALSE(refused->empty());
      EXPECT_EQ(after, before) << "a refused value changes nothing";
      continue;
    }
    EXPECT_FALSE(refused) << *refused;
    EXPECT_EQ(row.value(after), *c.shows);
    EXPECT_TRUE(named_by(changed(before, after), keys_of(Row(row))));
  }
}

// settings.json may hold a zoom level the row does not take (an older
// release's 1 to 4, a hand edit): the row shows the factor new zooms take.
TEST(SettingsRows, TheZoomLevelShowsTheFactorNewZoomsTake) {
  const FieldRow& row = field_row("zoom-scale");
  const struct {
    float stored;
    std::string_view shows;
    double factor;
  } cases[] = {{1.25f, "1.25", 1.25}, {2.5f, "2", 2.0}, {4.0f, "2", 2.0}, {0.5f, "1", 1.0}, {-3.0f, "1", 1.0},
               {std::numeric_limits<float>::quiet_NaN(), "1.5", 1.5},
               {std::numeric_limits<float>::infinity(), "1.5", 1.5}};
  for (const auto& c : cases) {
    Settings s;
    s.editing.zoom_scale = c.stored;
    EXPECT_EQ(row.value(s), c.shows) << c.stored;
    EXPECT_EQ(s.editing.zoom_factor(), c.factor) << c.stored << ": the factor new zooms take";
  }
}

TEST(SettingsRows, BrandColoursAreAddedOnceInOneSpelling) {
  const FieldRow& add = field_row("brand-color-add");
  Settings s;
  EXPECT_FALSE(add.apply(s, " ef4444 "));
  EXPECT_FALSE(add.apply(s, "#EF4444"));
  EXPECT_FALSE(add.apply(s, "##00ff00"));
  EXPECT_TRUE(add.apply(s, "#12345"));
  EXPECT_TRUE(add.apply(s, "blue"));
  EXPECT_EQ(s.general.brand_colors, (std::vector<std::string>{"#EF4444", "#00FF00"}));
}

TEST(SettingsRows, EveryTextTheTablesNameExistsInBothLanguages) {
  const auto en = manager::build_bundle(locale::en_us()), zh = manager::build_bundle(locale::zh_cn());
  auto check = [&](std::string_view id, std::string_view where) {
    if (id.empty()) return;
    EXPECT_TRUE(en.has_message(id)) << where << ": " << id;
    EXPECT_TRUE(zh.has_message(id)) << where << ": " << id;
  };
  for (const Page& page : pages()) {
    check(page.title, page.name);
    check(page.hint, page.name);
    for (const Row& row : page.rows) {
      std::visit([&](const auto& r) {
        if constexpr (requires { r.label; }) check(r.label, row_id(row));
        if constexpr (requires { r.hint; }) check(r.hint, row_id(row));
        if constexpr (requires { r.unable_hint; })
          if (r.able) check(r.unable_hint, row_id(row));
        if constexpr (requires { r.hint_for; })
          if (r.hint_for)
            for (std::uint8_t f = 0; f <= static_cast<std::uint8_t>(settings::ExportFormat::fcp_xml); ++f) {
              Settings s;
              s.quick_export.format = static_cast<settings::ExportFormat>(f);
              check(r.hint_for(s), row_id(row));
            }
      }, row);
    }
  }
}

// The Include Top Bar row also decides screenshots: the hint of the heading
// it stands under speaks of it by name, in each language, rather than saying
// the section only touches full-display recordings.
TEST(SettingsRows, TheHeadingAboveIncludeTopBarNamesIt) {
  const Heading* heading = nullptr;
  const SwitchRow* top_bar = nullptr;
  for (const Page& page : pages()) {
    for (const Row& row : page.rows) {
      if (const auto* h = std::get_if<Heading>(&row)) heading = h;
      if (row_id(row) == "include-menu-bar") top_bar = std::get_if<SwitchRow>(&row);
      if (top_bar) break;
    }
    if (top_bar) break;
  }
  ASSERT_NE(top_bar, nullptr);
  ASSERT_NE(heading, nullptr);
  for (const locale::Locale& language : {locale::en_us(), locale::zh_cn()}) {
    const auto bundle = manager::build_bundle(language);
    const auto hint = bundle.format(heading->hint, {}), label = bundle.format(top_bar->label, {});
    ASSERT_TRUE(hint && label) << heading->hint;
    EXPECT_NE(hint->find(*label), std::string::npos) << *hint;
  }
}

}  // namespace
}  // namespace pivra::settings_window
