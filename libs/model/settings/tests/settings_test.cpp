// The settings document: its golden default form, what reads, what makes the
// whole document unreadable, older layouts and the written form.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "model/settings/settings.h"
#include "model/settings/settings_json.h"
#include "base/replace_file.h"
#include "json/testing/changed_fields.h"

namespace pivra::settings {
namespace {

Settings read_ok(std::string_view text) {
  auto s = Settings::from_json_bytes(text);
  EXPECT_TRUE(s.has_value()) << text << "\n" << (s ? "" : s.error().message());
  return s ? *s : Settings{};
}

std::string written(const Settings& s) {
  auto text = s.serialize();
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

TEST(SettingsDocument, DefaultsWriteTheGoldenFile) {
  auto golden = base::read_file(std::filesystem::path(PIVRA_TEST_DATA) / "tests/data/default_settings.json");
  ASSERT_TRUE(golden.has_value());
  EXPECT_EQ(written(Settings::defaults()), *golden);
  // The golden file reads back as the defaults.
  EXPECT_EQ(read_ok(*golden), Settings::defaults());
}

TEST(SettingsDocument, EmptyObjectIsTheDefaults) {
  Settings s = read_ok("{}");
  EXPECT_EQ(s, Settings::defaults());
  const std::string text = written(s);
  EXPECT_EQ(text.find("disabled_plugins"), std::string::npos);
  EXPECT_NE(text.find("\"hide_dock_migrated\": true"), std::string::npos);
  EXPECT_EQ(text.find("annotate_style_memory"), std::string::npos);
  EXPECT_EQ(text.find("translate_target_lang"), std::string::npos);
  EXPECT_EQ(text.find("fixed_size_presets"), std::string::npos);
  EXPECT_EQ(text.find("default_fixed_size_preset_id"), std::string::npos);
  EXPECT_EQ(text.find("last_dir"), std::string::npos);
}

// Documents that read, each with a check of what they read as.
struct ReadCase {
  const char* name;
  const char* json;
  std::function<void(const Settings&)> check;
};

class Reads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reads, AsExpected) {
  auto s = Settings::from_json_bytes(GetParam().json);
  ASSERT_TRUE(s.has_value()) << s.error().message();
  GetParam().check(*s);
}

const ReadCase kReads[] = {
    {"general_with_only_theme", R"({"general": {"theme": "light"}})",
     [](const Settings& s) {
       GeneralSettings g;
       g.theme = Theme::light;
       EXPECT_EQ(s.general, g);  // the Dock migration sets what it sets by default too
     }},
    {"locale_system_is_unset", R"({"general": {"theme": "dark", "locale": "system"}})",
     [](const Settings& s) { EXPECT_FALSE(s.general.locale.has_value()); }},
    {"locale_empty_kept", R"({"general": {"theme": "dark", "locale": ""}})",
     [](const Settings& s) { EXPECT_EQ(s.general.locale, std::optional<std::string>("")); }},
    {"camera_4k_name", R"({"recording": {"camera_max_resolution": "4K"}})",
     [](const Settings& s) {
       EXPECT_EQ(s.recording.camera_max_resolution, (CameraResolution{3840, 2160}));
     }},
    {"camera_720p_name", R"({"recording": {"camera_max_resolution": "720P"}})",
     [](const Settings& s) {
       EXPECT_EQ(s.recording.camera_max_resolution, (CameraResolution{1280, 720}));
     }},
    {"camera_other_name", R"({"recording": {"camera_max_resolution": "1080p"}})",
     [](const Settings& s) { EXPECT_EQ(s.recording.camera_max_resolution, CameraResolution{}); }},
    {"camera_wide_without_height", R"({"recording": {"camera_max_resolution": {"width": 100000}}})",
     [](const Settings& s) {
       EXPECT_EQ(s.recording.camera_max_resolution, (CameraResolution{7680, 1080}));
     }},
    {"camera_small", R"({"recording": {"camera_max_resolution": {"width": 100}}})",
     [](const Settings& s) {
       EXPECT_EQ(s.recording.camera_max_resolution, (CameraResolution{160, 1080}));
     }},
    {"camera_negative", R"({"recording": {"camera_max_resolution": {"width": -5, "height": 5000}}})",
     [](const Settings& s) {
       EXPECT_EQ(s.recording.camera_max_resolution, (CameraResolution{1920, 4320}));
     }},
    {"camera_null", R"({"recording": {"camera_max_resolution": null}})",
     [](const Settings& s) { EXPECT_EQ(s.recording.camera_max_resolution, CameraResolution{}); }},
    {"menu_bar_icons_one_off", R"({"recording": {"hide_menu_bar_icons": {"clock": false}}})",
     [](const Settings& s) {
       HideMenuBarIcons h;
       h.clock = false;
       EXPECT_EQ(s.recording.hide_menu_bar_icons, h);
     }},
    {"mode_sets_sys_audio", R"({"recording": {"sys_audio_mode": "all_apps", "sys_audio": false}})",
     [](const Settings& s) { EXPECT_TRUE(s.recording.sys_audio); }},
    {"mode_off_clears_sys_audio", R"({"recording": {"sys_audio_mode": "off", "sys_audio": true}})",
     [](const Settings& s) {
       EXPECT_FALSE(s.recording.sys_audio);
       EXPECT_EQ(s.recording.sys_audio_mode, SysAudioMode::off);
     }},
    {"last_area_negative", R"({"last_area": [10, -20, 300, 200]})",
     [](const Settings& s) { EXPECT_EQ(s.last_area, (CaptureArea{10, -20, 300, 200})); }},
    {"repeated_section_last_wins",
     R"({"recording": {"mic": true}, "recording": {"camera": true}})",
     [](const Settings& s) {
       EXPECT_FALSE(s.recording.mic);
       EXPECT_TRUE(s.recording.camera);
     }},
    {"array_document", R"([{"theme": "light"}, {"mic": true}])",
     [](const Settings& s) {
       EXPECT_EQ(s.general.theme, Theme::light);
       EXPECT_TRUE(s.recording.mic);
       EXPECT_EQ(s.editing, EditingSettings{});
     }},
    {"unknown_keys_skipped", R"({"foo": [1, {"x": 2}], "editing": {"bar": null}})",
     [](const Settings& s) { EXPECT_EQ(s, Settings::defaults()); }},
    {"zoom_scale_integer", R"({"editing": {"zoom_scale": 2}})",
     [](const Settings& s) { EXPECT_EQ(s.editing.zoom_scale, 2.0f); }},
    {"format_map_form", R"({"quick_export": {"format": {"gif": null}, "fps": 15}})",
     [](const Settings& s) { EXPECT_EQ(s.quick_export.format, ExportFormat::gif); }},
    {"shortcuts_only_screenshot", R"({"shortcuts": {"screenshot": {"area": "f1"}}})",
     [](const Settings& s) {
       EXPECT_EQ(s.shortcuts.recording, RecordingShortcuts{});
       EXPECT_EQ(s.shortcuts.editing, EditingShortcuts{});
       EXPECT_EQ(s.shortcuts.screenshot.area, "f1");
       EXPECT_EQ(s.shortcuts.screenshot.translate, "");
     }},
    {"editing_chords_keep_defaults", R"({"shortcuts": {"editing": {"play": "k", "split": ""}}})",
     [](const Settings& s) {
       EditingShortcuts e;
       e.play = "k";
       e.split = "";
       EXPECT_EQ(s.shortcuts.editing, e);
       EXPECT_EQ(s.shortcuts.editing.palette, "cmd-shift-p");
     }},
    {"recording_chords_array", R"({"shortcuts": {"recording": ["a", "b", "c"]}})",
     [](const Settings& s) {
       RecordingShortcuts r;
       r.start = "a";
       r.stop = "b";
       r.pause = "c";
       EXPECT_EQ(s.shortcuts.recording, r);
     }},
    {"chords_stored_as_typed", R"({"shortcuts": {"recording": {"stop": "shift-cmd-r"}}})",
     [](const Settings& s) { EXPECT_EQ(s.shortcuts.recording.stop, "shift-cmd-r"); }},
    {"provider_map_form", R"({"ai_chat": {"provider": {"anthropic": null}}})",
     [](const Settings& s) { EXPECT_EQ(s.ai_chat.provider, AiProvider::anthropic); }},
    {"transcription_partial", R"({"transcription": {"whisper_model": "small"}})",
     [](const Settings& s) {
       TranscriptionSettings t;
       t.whisper_model = WhisperModel::small;
       EXPECT_EQ(s.transcription, t);
     }},
    {"advanced_array", R"({"advanced": [false]})",
     [](const Settings& s) {
       AdvancedSettings a;
       a.hw_encode = false;
       EXPECT_EQ(s.advanced, a);
     }},
    {"audio_track_map_form", R"({"transcription": {"audio_track": {"mix": null}}})",
     [](const Settings& s) { EXPECT_EQ(s.transcription.audio_track, TranscriptAudioTrack::mix); }},
    {"port", R"({"advanced": {"proxy": {"kind": "http", "port": 8080}}})",
     [](const Settings& s) { EXPECT_EQ(s.advanced.proxy.port, 8080); }},
    {"done_action_save_alias", R"({"screenshot": {"annotate_done_action": "save"}})",
     [](const Settings& s) {
       EXPECT_EQ(s.screenshot.annotate_done_action, AnnotateDoneAction::export_file);
     }},
    {"translate_alias", R"({"screenshot": {"translate_target_lang": "zh-TW"}})",
     [](const Settings& s) { EXPECT_EQ(s.screenshot.translate_target_lang, TranslateLang::zh_hant); }},
    {"translate_null", R"({"screenshot": {"translate_target_lang": null}})",
     [](const Settings& s) { EXPECT_FALSE(s.screenshot.translate_target_lang.has_value()); }},
    {"overlay_corner_map_form", R"({"screenshot": {"overlay_corner": {"top_left": null}}})",
     [](const Settings& s) { EXPECT_EQ(s.screenshot.overlay_corner, ShotOverlayCorner::top_left); }},
    {"screenshot_array", R"({"screenshot": [null, false]})",
     [](const Settings& s) {
       ScreenshotSettings sc;
       sc.overlay_enabled = false;
       EXPECT_EQ(s.screenshot, sc);
     }},
    {"preset_array_form", R"({"screenshot": {"fixed_size_presets": [["p1", "Square", 800, 800]]}})",
     [](const Settings& s) {
       ASSERT_EQ(s.screenshot.fixed_size_presets.size(), 1u);
       EXPECT_EQ(s.screenshot.fixed_size_presets[0],
                 (FixedSizePreset{"p1", "Square", 800, 800, {}, {}, {}, false}));
     }},
    {"preset_negative_x_and_delay",
     R"({"screenshot": {"fixed_size_presets": [{"id": "a", "name": "A", "width": 1, "height": 2,
        "x": -100, "delay_secs": 2}]}})",
     [](const Settings& s) {
       const auto& p = s.screenshot.fixed_size_presets.at(0);
       EXPECT_EQ(p.x, -100);
       EXPECT_EQ(p.delay_secs, 2.0f);
       EXPECT_FALSE(p.y.has_value());
     }},
    {"region_record_partial", R"({"screenshot": {"region_record": {"speed": 2, "key_filter": {"letters": null}}}})",
     [](const Settings& s) {
       RegionRecordPrefs r;
       r.speed = 2.0f;
       r.key_filter = KeyFilter::letters;
       EXPECT_EQ(s.screenshot.region_record, r);
     }},
    {"memory_empty_forms", R"({"screenshot": {"annotate_style_memory": []}})",
     [](const Settings& s) { EXPECT_TRUE(s.screenshot.annotate_style_memory.is_empty()); }},
    {"memory_entries",
     R"({"screenshot": {"annotate_style_memory": {"arrow": {}, "shape": null, "Arrow": 1, "line": [],
        "pen": {"stroke_px": 3, "path_kind": {"curved": null}, "polygon_sides": 6, "Color": 5}}}})",
     [](const Settings& s) {
       const auto& m = s.screenshot.annotate_style_memory;
       EXPECT_EQ(m.arrow, ShotAnnotateToolPrefs{});
       EXPECT_FALSE(m.shape.has_value());
       ASSERT_TRUE(m.pen.has_value());
       EXPECT_EQ(m.pen->stroke_px, 3.0f);
       EXPECT_EQ(m.pen->path_kind, PathKind::curved);
       EXPECT_EQ(m.pen->polygon_sides, 6);
       EXPECT_FALSE(m.pen->color.has_value());
     }},
    {"memory_positional",
     R"({"screenshot": {"annotate_style_memory": [null, null, null, null, null, null, null, null,
        {"color": "#FFFFFF"}, null, {"text": "mine"}]}})",
     [](const Settings& s) {
       const auto& m = s.screenshot.annotate_style_memory;
       ASSERT_TRUE(m.pen.has_value());
       EXPECT_EQ(m.pen->color, "#FFFFFF");
       ASSERT_TRUE(m.watermark.has_value());
       EXPECT_EQ(m.watermark->text, "mine");
       EXPECT_EQ(m.watermark->angle, -28.0f);
     }},
};
INSTANTIATE_TEST_SUITE_P(SettingsDocument, Reads, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

// Documents any of whose faults makes the whole file unreadable.
struct FailCase {
  const char* name;
  const char* json;
};

class Unreadable : public ::testing::TestWithParam<FailCase> {};

TEST_P(Unreadable, WholeDocumentFails) {
  auto s = Settings::from_json_bytes(GetParam().json);
  EXPECT_FALSE(s.has_value()) << GetParam().json;
}

const FailCase kUnreadable[] = {
    {"general_without_theme", R"({"general": {"locale": "en-US"}})"},
    {"general_empty", R"({"general": {}})"},
    {"unknown_theme", R"({"general": {"theme": "blue"}})"},
    {"locale_null", R"({"general": {"theme": "dark", "locale": null}})"},
    {"countdown_too_large", R"({"recording": {"countdown_secs": 300}})"},
    {"countdown_fraction", R"({"recording": {"countdown_secs": 3.0}})"},
    {"last_area_short", R"({"last_area": [1, 2, 3]})"},
    {"last_area_negative_width", R"({"screenshot": {"last_area": [0, 0, -1, 5]}})"},
    {"trailing_characters", "{} x"},
    {"not_json", "{\"general\": "},
    {"top_level_string", R"("settings")"},
    {"fps_fraction", R"({"quick_export": {"fps": 30.0}})"},
    {"fps_too_large", R"({"quick_export": {"fps": 4294967296}})"},
    // Past the f32 range: as infinity it would be saved as a null no start reads.
    {"float_past_f32", R"({"editing": {"cursor_scale": 1e39}})"},
    {"float_past_f32_negative", R"({"editing": {"cursor_scale": -3.5e38}})"},
    {"format_case", R"({"quick_export": {"format": "MP4"}})"},
    {"format_map_with_value", R"({"quick_export": {"format": {"gif": 1}}})"},
    {"format_empty_map", R"({"quick_export": {"format": {}}})"},
    {"bool_as_number", R"({"editing": {"show_cursor": 1}})"},
    {"zoom_as_string", R"({"editing": {"zoom_scale": "2"}})"},
    {"brand_color_number", R"({"general": {"theme": "dark", "brand_colors": ["#fff", 3]}})"},
    {"chord_number", R"({"shortcuts": {"recording": {"start": 5}}})"},
    {"chord_null", R"({"shortcuts": {"editing": {"split": null}}})"},
    {"chord_set_too_long", R"({"shortcuts": {"recording": ["1","2","3","4","5","6","7","8","9"]}})"},
    {"provider_unknown", R"({"ai_chat": {"provider": "openai"}})"},
    {"provider_map_true", R"({"ai_chat": {"provider": {"anthropic": true}}})"},
    {"port_too_large", R"({"advanced": {"proxy": {"port": 70000}}})"},
    {"port_string", R"({"advanced": {"proxy": {"port": "8080"}}})"},
    {"advanced_null", R"({"advanced": null})"},
    {"hw_encode_string", R"({"advanced": {"hw_encode": "yes"}})"},
    {"whisper_model_case", R"({"transcription": {"whisper_model": "Base"}})"},
    {"unsplash_key_null", R"({"advanced": {"unsplash_access_key": null}})"},
    {"resolution_case", R"({"quick_export": {"resolution": "P1080"}})"},
    {"overlay_corner_null", R"({"screenshot": {"overlay_corner": null}})"},
    {"overlay_corner_map_value", R"({"screenshot": {"overlay_corner": {"top_left": 1}}})"},
    {"translate_wrong_case", R"({"screenshot": {"translate_target_lang": "zh-Hans"}})"},
    {"jpeg_quality_large", R"({"screenshot": {"annotate_export_jpeg_quality": 256}})"},
    {"auto_close_fraction", R"({"screenshot": {"overlay_auto_close_secs": 8.0}})"},
    {"export_format_jpg", R"({"screenshot": {"annotate_export_format": "jpg"}})"},
    {"presets_null", R"({"screenshot": {"fixed_size_presets": null}})"},
    {"presets_object", R"({"screenshot": {"fixed_size_presets": {}}})"},
    {"preset_without_height",
     R"({"screenshot": {"fixed_size_presets": [{"id": "a", "name": "A", "width": 1}]}})"},
    {"preset_array_short", R"({"screenshot": {"fixed_size_presets": [["p1", "Square", 800]]}})"},
    {"preset_array_long",
     R"({"screenshot": {"fixed_size_presets": [["p", "S", 1, 1, null, null, null, false, 1]]}})"},
    {"preset_negative_width",
     R"({"screenshot": {"fixed_size_presets": [{"id": "a", "name": "A", "width": -1, "height": 1}]}})"},
    {"region_speed_null", R"({"screenshot": {"region_record": {"speed": null}}})"},
    {"region_fps_fraction", R"({"screenshot": {"region_record": {"fps": 30.0}}})"},
    {"region_quality_large", R"({"screenshot": {"region_record": {"quality": 300}}})"},
    {"region_format_case", R"({"screenshot": {"region_record": {"format": "MP4"}}})"},
    {"screenshot_array_long",
     R"({"screenshot": [null,true,"top_left",8,false,false,false,false,true,true,30,"copy","png",
        false,50,90,500,true,true,{},true,false,null,3,1000,false,false,null,[],null,{},1]})"},
    {"memory_null", R"({"screenshot": {"annotate_style_memory": null}})"},
    {"memory_too_long",
     R"({"screenshot": {"annotate_style_memory": [null,null,null,null,null,null,null,null,null,null,null,null]}})"},
    {"tool_stroke_string", R"({"screenshot": {"annotate_style_memory": {"arrow": {"stroke_px": "3"}}}})"},
    {"tool_sides_fraction", R"({"screenshot": {"annotate_style_memory": {"arrow": {"polygon_sides": 6.0}}}})"},
    {"tool_sides_negative", R"({"screenshot": {"annotate_style_memory": {"arrow": {"polygon_sides": -1}}}})"},
    {"tool_sides_large", R"({"screenshot": {"annotate_style_memory": {"arrow": {"polygon_sides": 256}}}})"},
    {"tool_path_kind_case", R"({"screenshot": {"annotate_style_memory": {"arrow": {"path_kind": "Curved"}}}})"},
    {"tool_path_kind_number", R"({"screenshot": {"annotate_style_memory": {"arrow": {"path_kind": 1}}}})"},
    {"tool_path_kind_map_value",
     R"({"screenshot": {"annotate_style_memory": {"arrow": {"path_kind": {"curved": 1}}}}})"},
    {"tool_bold_number", R"({"screenshot": {"annotate_style_memory": {"text": {"text_bold": 1}}}})"},
    {"tool_not_record", R"({"screenshot": {"annotate_style_memory": {"text": 5}}})"},
    {"document_array_long",
     R"([{"theme": "dark"}, {}, {}, {}, {}, {}, {}, {}, {}, [], "display", 0, null, null, null, null, 1])"},
    {"last_window_negative", R"({"last_window": -1})"},
    {"last_window_fraction", R"({"last_window": 1.5})"},
    {"last_ios_device_number", R"({"last_ios_device": 7})"},
    {"last_bundle_bool", R"({"last_bundle": true})"},
    {"disabled_plugins_null", R"({"disabled_plugins": null})"},
    {"last_source_unknown", R"({"last_source": "camera"})"},
    {"watermark_bad", R"({"screenshot": {"annotate_style_memory": {"watermark": {"anchor": "middle"}}}})"},
};
INSTANTIATE_TEST_SUITE_P(SettingsDocument, Unreadable, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

// Older layouts of the file, carried forward on load.
TEST(SettingsDocument, FlatLegacyLayout) {
  Settings s = read_ok(R"({"theme": "light", "mic": true, "permissions_prompted": true,
      "countdown_secs": 261, "bar_style": "labeled", "pip_corner": "nowhere",
      "camera_device": 5, "bar_position": [10, 20.5],
      "shortcuts": {"record": "cmd-shift-1", "hide_bar": "cmd-shift-h", "settings": 3}})");
  Settings expected;
  expected.general.theme = Theme::light;
  expected.general.permissions_prompted = true;
  expected.recording.mic = true;
  expected.recording.countdown_secs = 5;  // the low eight bits of 261
  expected.recording.bar_style = BarStyle::labeled;
  expected.recording.bar_position = std::pair{10.0f, 20.5f};
  expected.shortcuts.recording.start = "cmd-shift-1";
  expected.shortcuts.recording.hide = "cmd-shift-h";
  EXPECT_EQ(s, expected);
}

TEST(SettingsDocument, LegacyKeysIgnoredWhenSectionsExist) {
  Settings s = read_ok(R"({"general": {"theme": "dark"}, "theme": "light",
      "recording": {}, "mic": true,
      "shortcuts": {"recording": {}, "record": "x"}})");
  EXPECT_EQ(s.general.theme, Theme::dark);
  EXPECT_FALSE(s.recording.mic);
  EXPECT_EQ(s.shortcuts.recording.start, "cmd-r");
}

struct LegacyCase {
  const char* name;
  const char* json;
  SysAudioMode mode;
};

class LegacySysAudio : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacySysAudio, Migrates) {
  Settings s = read_ok(GetParam().json);
  EXPECT_EQ(s.recording.sys_audio_mode, GetParam().mode);
  EXPECT_EQ(s.recording.sys_audio, GetParam().mode != SysAudioMode::off);
}

const LegacyCase kLegacySysAudio[] = {
    {"switch_in_section", R"({"recording": {"sys_audio": true}})", SysAudioMode::all_apps},
    {"mode_stands", R"({"recording": {"sys_audio": true, "sys_audio_mode": "off"}})",
     SysAudioMode::off},
    {"switch_at_top", R"({"sys_audio": true})", SysAudioMode::all_apps},
    {"section_switch_not_bool", R"({"recording": [], "sys_audio": true})", SysAudioMode::all_apps},
    {"switch_off", R"({"recording": {"sys_audio": false}, "sys_audio": true})", SysAudioMode::off},
    {"app_mode", R"({"recording": {"sys_audio_mode": "app", "sys_audio_app": "org.x"}})",
     SysAudioMode::app},
};
INSTANTIATE_TEST_SUITE_P(SettingsDocument, LegacySysAudio, ::testing::ValuesIn(kLegacySysAudio),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsDocument, OldPauseChordMovesOffThePaletteChord) {
  Settings s = read_ok(R"({"shortcuts": {"recording": {"pause": "cmd-shift-p"}}})");
  EXPECT_EQ(s.shortcuts.recording.pause, "ctrl-shift-p");
  EXPECT_EQ(read_ok(R"({"shortcuts": {"recording": {"pause": "cmd-p"}}})").shortcuts.recording.pause,
            "cmd-p");
}

TEST(SettingsDocument, DockMigrationRunsOnce) {
  Settings s = read_ok(R"({"general": {"theme": "dark", "hide_dock_icon": false,
      "show_in_menubar": false}})");
  EXPECT_TRUE(s.general.hide_dock_icon);
  EXPECT_TRUE(s.general.show_in_menubar);
  EXPECT_TRUE(s.general.hide_dock_migrated);
  // Once migrated, the user's choice stands.
  Settings kept = read_ok(R"({"general": {"theme": "dark", "hide_dock_icon": false,
      "show_in_menubar": false, "hide_dock_migrated": true}})");
  EXPECT_FALSE(kept.general.hide_dock_icon);
  EXPECT_FALSE(kept.general.show_in_menubar);
}

struct FpsCase {
  const char* format;
  std::uint32_t fps;
  std::uint32_t snapped;
};

class QuickExportFps : public ::testing::TestWithParam<FpsCase> {};

TEST_P(QuickExportFps, SnapsOnLoad) {
  const auto& c = GetParam();
  Settings s = read_ok(
      fmt::format(R"({{"quick_export": {{"format": "{}", "fps": {}}}}})", c.format, c.fps));
  EXPECT_EQ(s.quick_export.fps, c.snapped) << c.format << " " << c.fps;
}

INSTANTIATE_TEST_SUITE_P(SettingsDocument, QuickExportFps,
                         ::testing::Values(FpsCase{"gif", 60, 15}, FpsCase{"gif", 23, 24},
                                           FpsCase{"gif", 22, 20}, FpsCase{"gif", 11, 10},
                                           FpsCase{"gif", 13, 12}, FpsCase{"gif", 25, 24},
                                           FpsCase{"gif", 30, 15}, FpsCase{"gif", 12, 12},
                                           FpsCase{"mov", 45, 30}, FpsCase{"mp4", 50, 60},
                                           FpsCase{"mp4", 24, 30}, FpsCase{"mp4", 0, 30},
                                           FpsCase{"mp4", 60, 60}));

TEST(SettingsDocument, AliasesAreReadAndMainNamesWritten) {
  Settings s = read_ok(R"({"screenshot": {"annotate_done_action": "save",
      "translate_target_lang": "zh-CN"}, "recording": {"camera_max_resolution": "uhd4k"}})");
  const std::string text = written(s);
  EXPECT_NE(text.find("\"annotate_done_action\": \"export\""), std::string::npos);
  EXPECT_NE(text.find("\"translate_target_lang\": \"zh-hans\""), std::string::npos);
  EXPECT_NE(text.find("\"camera_max_resolution\": {\n      \"width\": 3840,\n      \"height\": 2160\n"),
            std::string::npos);
  EXPECT_EQ(text.find("\"save\""), std::string::npos);
}

TEST(SettingsDocument, WrittenFormRoundTrips) {
  Settings s;
  s.general.locale.reset();
  s.general.brand_colors = {"#EF4444"};
  s.recording.sys_audio_mode = SysAudioMode::app;
  s.recording.sys_audio = true;
  s.recording.sys_audio_app = "org.example.Player";
  s.recording.bar_position = std::pair{12.5f, -3.0f};
  s.last_area = CaptureArea{-100, 20, 800, 600};
  s.last_window = 42;
  s.last_bundle = "/home/u/Videos/Cobrune/take.cobrune";
  s.disabled_plugins = {"notes"};
  s.screenshot.fixed_size_presets = {{"p1", "Square", 800, 800, 10, {}, {}, true}};
  s.screenshot.default_fixed_size_preset_id = "p1";
  s.screenshot.translate_target_lang = TranslateLang::ja;
  s.screenshot.region_record.last_dir = "/tmp/out";
  s.screenshot.annotate_style_memory.pen = ShotAnnotateToolPrefs{};
  s.screenshot.annotate_style_memory.pen->color = "#FFFFFF";
  s.screenshot.annotate_style_memory.watermark = ShotWatermark{};
  s.advanced.recordings_folder = "/data/rec";
  s.advanced.proxy = {ProxyKind::socks5, "::1", 9050, "me", ""};
  const std::string text = written(s);
  EXPECT_EQ(read_ok(text), s);
  EXPECT_NE(text.find("\"locale\": \"system\""), std::string::npos);
  EXPECT_NE(text.find("\"last_area\": [\n    -100,\n    20,\n    800,\n    600\n  ]"),
            std::string::npos);
  // Only the present tool and the watermark, in that order.
  EXPECT_NE(text.find("\"annotate_style_memory\": {\n      \"pen\": {\n        \"color\": "
                      "\"#FFFFFF\"\n      },\n      \"watermark\": {"),
            std::string::npos);
  // A preset writes x but no y or delay.
  EXPECT_NE(text.find("\"height\": 800,\n        \"x\": 10,\n        \"lock_aspect\": true"),
            std::string::npos);
}

// Equality compares every field of settings.json, and only those.
TEST(SettingsDocument, EqualityComparesEveryFieldOfTheDocument) {
  const Settings base;
  Settings copy = base;
  EXPECT_EQ(copy, base);
  copy.credentials_unread = 3;
  EXPECT_EQ(copy, base) << "run-time state is not part of the document";
  std::size_t fields = 0;
  json::testing::for_each_changed_field(base, [&](std::string_view key, const Settings& changed) {
    ++fields;
    EXPECT_NE(changed, base) << key;
  });
  EXPECT_EQ(fields, json::record_table<Settings>().kFields);
}

TEST(SettingsDocument, NonUtf8PathFailsTheWrite) {
  Settings s;
  s.last_bundle = std::filesystem::path(std::string("/tmp/\xff.cobrune"));
  auto text = s.serialize();
  ASSERT_FALSE(text.has_value());
  EXPECT_NE(text.error().message().find("path contains invalid UTF-8 characters"),
            std::string::npos);
}

}  // namespace
}  // namespace pivra::settings
