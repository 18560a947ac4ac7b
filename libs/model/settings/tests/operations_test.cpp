// The small operations on the settings records.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/settings/settings.h"

namespace pivra::settings {
namespace {

using Strings = std::vector<std::string>;

TEST(AnnotatePalette, TakesValidBrandColoursElseTheBuiltIn) {
  GeneralSettings g;
  g.brand_colors = {"#ef4444", "word", "  00ff00 ", "#12345", "##abcdef"};
  EXPECT_EQ(g.annotate_palette(), (Strings{"#EF4444", "#00FF00", "#ABCDEF"}));
  g.brand_colors = {"red", "#GGGGGG"};
  EXPECT_EQ(g.annotate_palette(), (Strings{"#EF4444", "#F97316", "#EAB308", "#22C55E", "#06B6D4",
                                           "#3B82F6", "#A855F7", "#FFFFFF"}));
}

TEST(StageOptions, MenuBarItemsOnlyWithTheSwitch) {
  RecordingSettings r;
  r.hide_menu_bar_icons = HideMenuBarIcons{};
  r.hide_menu_bar_icons.clock = false;
  r.hide_dock = true;
  EXPECT_TRUE(r.stage_options().menu_bar_item_keys.empty());
  EXPECT_TRUE(r.stage_options().hide_dock);
  r.hide_system_icons = true;
  Strings keys = r.stage_options().menu_bar_item_keys;
  ASSERT_EQ(keys.size(), 14u);
  EXPECT_EQ(keys.front(), "WiFi");
  EXPECT_EQ(keys[3], "Battery");  // Clock is off
  EXPECT_EQ(keys.back(), "UserSwitcher");
}

TEST(ShotExportFormat, FromPath) {
  struct Case {
    const char* path;
    std::optional<ShotExportFormat> format;
  };
  const Case cases[] = {
      {"/tmp/shot.JPG", ShotExportFormat::jpeg}, {"a.tar.webp", ShotExportFormat::webp},
      {"x.jpeg", ShotExportFormat::jpeg},        {"x.Png", ShotExportFormat::png},
      {"x.gif", ShotExportFormat::gif},          {".png", std::nullopt},
      {"noext", std::nullopt},                   {"trailing.", std::nullopt},
      {"x.tiff", std::nullopt},                  {"..", std::nullopt},
      {"dir.png/", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shot_export_format_from_path(c.path), c.format) << c.path;
}

FixedSizePreset preset(std::string id, std::string name) {
  return FixedSizePreset{std::move(id), std::move(name), 100, 100, {}, {}, {}, false};
}

TEST(FixedSizePresets, UpsertReplacesOnlyTheFirst) {
  ScreenshotSettings s;
  s.fixed_size_presets = {preset("a", "1"), preset("b", "2"), preset("a", "3")};
  s.upsert_fixed_size_preset(preset("a", "new"));
  EXPECT_EQ(s.fixed_size_presets[0].name, "new");
  EXPECT_EQ(s.fixed_size_presets[2].name, "3");
  s.upsert_fixed_size_preset(preset("c", "4"));
  ASSERT_EQ(s.fixed_size_presets.size(), 4u);
  EXPECT_EQ(s.fixed_size_presets[3].id, "c");
}

TEST(FixedSizePresets, DefaultFollowsTheList) {
  ScreenshotSettings s;
  s.fixed_size_presets = {preset("a", "1"), preset("b", "2"), preset("a", "3")};
  s.set_default_fixed_size_preset("b");
  EXPECT_EQ(s.default_fixed_size_preset()->name, "2");
  s.set_default_fixed_size_preset("zzz");  // unknown: unchanged
  EXPECT_EQ(s.default_fixed_size_preset_id, "b");
  s.remove_fixed_size_preset("a");
  EXPECT_EQ(s.fixed_size_presets.size(), 1u);
  EXPECT_EQ(s.default_fixed_size_preset_id, "b");
  s.remove_fixed_size_preset("b");
  EXPECT_FALSE(s.default_fixed_size_preset_id.has_value());
  EXPECT_FALSE(s.default_fixed_size_preset().has_value());
  s.fixed_size_presets = {preset("a", "1")};
  s.set_default_fixed_size_preset("a");
  s.set_default_fixed_size_preset(std::nullopt);
  EXPECT_FALSE(s.default_fixed_size_preset_id.has_value());
}

TEST(AnnotateMemory, GetAndSet) {
  ShotAnnotateMemory m;
  EXPECT_TRUE(m.is_empty());
  ShotAnnotateToolPrefs p;
  p.color = "#FF0000";
  EXPECT_TRUE(m.set("arrow", p));
  EXPECT_FALSE(m.set("arrow", p));  // equal prefs: no change
  EXPECT_FALSE(m.set("Arrow", p));
  EXPECT_FALSE(m.set("select", p));
  EXPECT_EQ(m.get("arrow"), p);
  EXPECT_FALSE(m.get("pen").has_value());
  EXPECT_FALSE(m.get("watermark").has_value());
  p.stroke_px = 3.0f;
  EXPECT_TRUE(m.set("arrow", p));
  EXPECT_FALSE(m.is_empty());
  ShotAnnotateMemory only_watermark;
  only_watermark.watermark = ShotWatermark{};
  EXPECT_FALSE(only_watermark.is_empty());
}

TEST(AnnotateMemory, PrefsFromLayerByMode) {
  overlay::OverlayLayer layer;
  layer.color = overlay::OverlayColor::rgb(0xff8800);
  layer.stroke_px = 4.0f;
  layer.opacity = 0.5f;
  layer.dashed = true;
  layer.shape = OverlayShape::polygon;
  layer.polygon_sides = 5;

  auto outline = ShotAnnotateToolPrefs::from_layer(OverlayMode::outline, layer);
  EXPECT_EQ(outline.color, "#FF8800");
  EXPECT_EQ(outline.stroke_px, 4.0f);
  EXPECT_EQ(outline.fill, false);
  EXPECT_EQ(outline.shape, OverlayShape::polygon);
  EXPECT_EQ(outline.polygon_sides, 5);
  EXPECT_EQ(outline.stroke_style, OverlayStrokeStyle::dashed);
  EXPECT_FALSE(outline.text_size.has_value());
  EXPECT_EQ(ShotAnnotateToolPrefs::from_layer(OverlayMode::box, layer).fill, true);

  EXPECT_EQ(ShotAnnotateToolPrefs::from_layer(OverlayMode::mask, layer), ShotAnnotateToolPrefs{});

  auto text = ShotAnnotateToolPrefs::from_layer(OverlayMode::text, layer);
  EXPECT_EQ(text.text_size, 4.0f);  // no text size: the stroke width
  EXPECT_EQ(text.text_bg, false);
  EXPECT_EQ(text.text_bg_radius_px, 6.0f);
  EXPECT_FALSE(text.stroke_px.has_value());
  EXPECT_FALSE(text.font.has_value());

  layer.color = overlay::OverlayColor::transparent();
  auto step = ShotAnnotateToolPrefs::from_layer(OverlayMode::step, layer);
  EXPECT_EQ(step.color, "#00000000");
  EXPECT_EQ(step.step_text_color, "#FFFFFF");
  layer.color = overlay::OverlayColor::rgb(0xFFFFFF);
  EXPECT_EQ(ShotAnnotateToolPrefs::from_layer(OverlayMode::step, layer).step_text_color, "#1C1C1E");
  layer.content.emplace();
  layer.content->text_color = overlay::OverlayColor::rgb(0x123456);
  EXPECT_EQ(ShotAnnotateToolPrefs::from_layer(OverlayMode::step, layer).step_text_color, "#123456");

  EXPECT_EQ(ShotAnnotateToolPrefs::from_layer(OverlayMode::magnifier, layer).magnify, 2.0f);
  layer.content->magnify = 20.0f;
  EXPECT_EQ(ShotAnnotateToolPrefs::from_layer(OverlayMode::magnifier, layer).magnify, 8.0f);

  layer.content->blur_radius = 12.0f;
  auto spot = ShotAnnotateToolPrefs::from_layer(OverlayMode::highlight, layer);
  EXPECT_EQ(spot.spotlight_opacity, 0.5f);
  EXPECT_EQ(spot.spotlight_blur, 12.0f);
  EXPECT_FALSE(spot.color.has_value());
}

TEST(Snapping, RegionRecordDelayAndRates) {
  const std::pair<std::uint32_t, std::uint32_t> delays[] = {{0, 0}, {1, 0}, {2, 3}, {4, 3},
                                                            {7, 5}, {8, 10}, {100, 10}};
  for (auto [in, out] : delays) EXPECT_EQ(clamp_region_record_delay(in), out) << in;
  struct Case {
    std::uint32_t fps;
    RegionRecordFormat format;
    std::uint32_t out;
  };
  const Case rates[] = {{9, RegionRecordFormat::gif, 8},   {20, RegionRecordFormat::mp4, 24},
                        {30, RegionRecordFormat::gif, 15}, {30, RegionRecordFormat::mp4, 24},
                        {24, RegionRecordFormat::gif, 15}, {11, RegionRecordFormat::webp, 10},
                        {0, RegionRecordFormat::webp, 8}};
  for (const Case& c : rates)
    EXPECT_EQ(clamp_region_record_fps_for(c.fps, c.format), c.out) << c.fps;
}

TEST(PipAnchor, ExactNamesOnly) {
  EXPECT_EQ(pip_anchor_from_name("bottom_center"), PipAnchor::bottom_center);
  EXPECT_EQ(pip_anchor_from_name("top_left"), PipAnchor::top_left);
  EXPECT_FALSE(pip_anchor_from_name("Top_Left").has_value());
  EXPECT_FALSE(pip_anchor_from_name("center").has_value());
  EXPECT_FALSE(pip_anchor_from_name("middle_center").has_value());
}

TEST(ProxyUri, Forms) {
  struct Case {
    ProxySettings proxy;
    std::optional<std::string> uri;
  };
  const Case cases[] = {
      {{ProxyKind::http, "proxy.local ", 0, "", ""}, "http://proxy.local:8080"},
      {{ProxyKind::socks5, "::1", 9050, "my user", "p@ss"}, "socks5://my%20user:p%40ss@[::1]:9050"},
      {{ProxyKind::socks5, "[::1]", 0, "", ""}, "socks5://[::1]:1080"},
      {{ProxyKind::http, "   ", 8080, "", ""}, std::nullopt},
      {{ProxyKind::off, "proxy.local", 8080, "", ""}, std::nullopt},
      {{ProxyKind::http, "h", 3128, " u~-._ ", " pw "}, "http://u~-._:%20pw%20@h:3128"},
      // A port typed with the host is split off and wins over the field.
      {{ProxyKind::http, " proxy.example.com:3128 ", 0, "", ""}, "http://proxy.example.com:3128"},
      {{ProxyKind::http, "proxy.example.com:3128", 8080, "", ""}, "http://proxy.example.com:3128"},
      {{ProxyKind::socks5, "[::1]:9050", 1080, "", ""}, "socks5://[::1]:9050"},
      {{ProxyKind::socks5, "fe80::1", 0, "", ""}, "socks5://[fe80::1]:1080"},
      // Not a port: left whole, so that the address fails to parse and the proxy's requests fail.
      {{ProxyKind::http, "proxy.example.com:99999", 0, "", ""}, "http://[proxy.example.com:99999]:8080"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.proxy.uri(), c.uri) << c.proxy.host;
  ProxySettings with_secret{ProxyKind::http, "h", 1, "u", "secret"};
  EXPECT_EQ(with_secret.display_uri(), "http://h:1");
}

TEST(AiChat, BaseUrlModelAndClearTextWarning) {
  AiChatSettings a;
  a.provider = AiProvider::open_ai;
  a.base_url = " https://llm.example/v1/// ";
  EXPECT_EQ(a.resolved_base_url(), "https://llm.example/v1");
  EXPECT_FALSE(a.key_sent_in_clear());
  a.base_url = " / / ";
  EXPECT_EQ(a.resolved_base_url(), kOpenAiBaseUrl);
  a.base_url = "http://192.0.2.1:8000/v1";
  EXPECT_TRUE(a.key_sent_in_clear());
  a.base_url = "HTTPS://llm.example";
  EXPECT_FALSE(a.key_sent_in_clear());
  a.model = "   ";
  EXPECT_EQ(a.resolved_model(), "gpt-4o");
  a.provider = AiProvider::anthropic;
  EXPECT_EQ(a.resolved_model(), "claude-sonnet-4-5");
  a.model = "my-model";
  EXPECT_EQ(a.resolved_model(), "my-model");
}

TEST(Folders, FollowTheEnvironment) {
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(config_dir(), "/cfg/cobrune");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(config_dir(), "/home/someone/.config/cobrune");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(config_dir(), "/home/someone/.config/cobrune");
  EXPECT_EQ(default_recordings_dir(), "/home/someone/Videos/Cobrune");
  ScreenshotSettings s;
  EXPECT_EQ(s.screenshot_dir(), "/home/someone/Pictures/Cobrune");
  s.save_dir = "  ";
  EXPECT_EQ(s.screenshot_dir(), "/home/someone/Pictures/Cobrune");
  s.save_dir = " /data/shots ";
  EXPECT_EQ(s.screenshot_dir(), "/data/shots");
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
  else ::unsetenv("HOME");
}

}  // namespace
}  // namespace pivra::settings
