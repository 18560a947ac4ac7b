// The capture control bar against a real AppState on scripted surroundings,
// in a real (offscreen) window: the window size from the labels, the tree
// per mode and style, dimmed chips and the open dropdown's chip.

#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <fstream>

#include "ui/capture_bar/tests/bar_harness.h"

namespace pivra::capture_bar {
namespace {

// ---------------------------------------------------------------- size

TEST(BarSizeTest, WidthFollowsTheTranslatedLabelsOfEachShape) {
  manager::init("en-US", {});
  struct Case {
    BarShape shape;
    gui::Size want;
  };
  const Case cases[] = {
      {{true, true, false}, {741, 80}},   {{true, false, true}, {782, 80}},  {{true, false, false}, {652, 80}},
      {{false, true, false}, {423, 64}},  {{false, false, true}, {600, 64}}, {{false, false, false}, {543, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("labeled={} shot={} clean={}", c.shape.labeled, c.shape.screenshot_mode,
                             c.shape.clean_desktop));
    EXPECT_EQ(bar_size(c.shape), c.want);
  }
}

TEST(BarSizeTest, LabelEstimatesCountCharactersWithinTheClamp) {
  std::string twenty_wide;
  for (int i = 0; i < 20; ++i) twenty_wide += "屏";
  const std::pair<std::string, float> cases[] = {
      {"", 56},  {"A", 56}, {"Full Screen", 86.4f}, {"Capture Previous Area", 136}, {twenty_wide, 136},
      {"全屏幕", 56}, {"区域录制选项", 76},  // 16 + 6 × 10
  };
  for (const auto& [label, want] : cases) EXPECT_FLOAT_EQ(label_estimate(label), want) << label;
}

// ---------------------------------------------------------------- tree

// Each chip and button draws its own picture: none is taken for another.
TEST(CaptureBarTreeTest, TheCleanDesktopChipAndTheHomeButtonShowDifferentPictures) {
  BarHarness h;
  h.desktop->stored.last_source = CaptureSourceKind::display;
  h.open();
  h.set([&](state::AppState& s) { s.capture_bar_records = true; });
  const std::function<std::string(const gui::Node&)> picture = [&](const gui::Node& n) -> std::string {
    if (n.kind == gui::NodeKind::Svg) return n.text;
    for (const auto& child : n.children)
      if (std::string p = picture(*child); !p.empty()) return p;
    return {};
  };
  const gui::Node* clean = h.find(ids::kCleanDesktop);
  const gui::Node* home = h.find(ids::kHome);
  ASSERT_TRUE(clean && home);
  ASSERT_FALSE(picture(*home).empty());
  EXPECT_NE(picture(*clean), picture(*home));
}

TEST(CaptureBarTreeTest, EachModeAndSourceShowsItsChipsInOrder) {
  struct Case {
    const char* name;
    bool records;
    CaptureSourceKind source;
    std::vector<std::string> tray;
  };
  const std::vector<std::string> recording_with_clean = {
      "bar-close", "-", "-", "-", "-", "-", "-", "clean-desktop", "-", "bar-settings", "bar-home"};
  const Case cases[] = {
      {"recording, display", true, CaptureSourceKind::display, recording_with_clean},
      {"recording, window", true, CaptureSourceKind::window,
       {"bar-close", "-", "-", "-", "-", "-", "-", "bar-settings", "bar-home"}},
      {"screenshot, display", false, CaptureSourceKind::display,
       {"bar-close", "-", "-", "-", "-", "-", "-", "bar-settings", "bar-home"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarHarness h;
    h.desktop->stored.last_source = c.source;
    h.open();
    h.set([&](state::AppState& s) { s.capture_bar_records = c.records; });
    EXPECT_EQ(h.tray_ids(), c.tray);
    for (std::string_view id : {ids::kClose, ids::kModeRecord, ids::kModeShot, ids::kSrcDisplay, ids::kSrcWindow,
                                ids::kSrcArea, ids::kSettings, ids::kHome})
      EXPECT_NE(h.find(id), nullptr) << id;
    for (std::string_view id : {ids::kSysAudio, ids::kMic, ids::kCamera})
      EXPECT_EQ(h.find(id) != nullptr, c.records) << id;
    for (std::string_view id : {ids::kShotPrevious, ids::kShotScroll})
      EXPECT_EQ(h.find(id) != nullptr, !c.records) << id;
    // Screenshot mode: its switch selected, the history in place of home.
    const BarPalette p = h.palette();
    auto selected = [&](std::string_view id) {
      const auto& bg = h.find(id)->style.background;
      return bg && same(*bg, p.control);
    };
    EXPECT_EQ(selected(ids::kModeShot), !c.records);
    EXPECT_EQ(selected(ids::kModeRecord), c.records);
    EXPECT_EQ(h.icon_of(ids::kHome)->text, c.records ? "icons/phosphor/house.svg" : "icons/phosphor/clock.svg");
  }
}

TEST(CaptureBarTreeTest, StyleAndSourceSetHeightsAndChipWidths) {
  struct Case {
    BarStyle style;
    bool records;
    float tray, chip, divider;
    std::vector<std::pair<std::string_view, float>> widths;
  };
  const Case cases[] = {
      // "Window" (56) selected with its chevron; "Full Screen" 86.4; "Audio" and "Camera" with chevrons.
      {BarStyle::labeled, true, 72, 52, 20,
       {{ids::kSrcDisplay, 86.4f}, {ids::kSrcWindow, 70}, {ids::kSrcArea, 56}, {ids::kSysAudio, 70},
        {ids::kMic, 56}, {ids::kCamera, 70}}},
      {BarStyle::compact, true, 48, 44, 16,
       {{ids::kSrcDisplay, 32}, {ids::kSrcWindow, 40}, {ids::kSrcArea, 32}, {ids::kSysAudio, 70},
        {ids::kMic, 56}, {ids::kCamera, 70}}},
      // In screenshot mode nothing is selected; the shot chips keep their estimate (clamped) or 32.
      {BarStyle::labeled, false, 72, 52, 20,
       {{ids::kSrcWindow, 56}, {ids::kShotPrevious, 136}, {ids::kShotScroll, 124.8f}}},
      {BarStyle::compact, false, 48, 32, 16, {{ids::kSrcWindow, 32}, {ids::kShotPrevious, 32}, {ids::kShotScroll, 32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("style={} records={}", static_cast<int>(c.style), c.records));
    BarHarness h;
    h.desktop->stored.recording.bar_style = c.style;
    h.desktop->stored.last_source = CaptureSourceKind::window;
    h.open();
    h.set([&](state::AppState& s) { s.capture_bar_records = c.records; });
    EXPECT_FLOAT_EQ(h.find(ids::kTray)->bounds.size.height, c.tray);
    const std::string_view chip = c.records ? ids::kMic : ids::kShotPrevious;
    EXPECT_FLOAT_EQ(h.find(chip)->bounds.size.height, c.chip);
    EXPECT_FLOAT_EQ(h.find(ids::kTray)->children[2]->bounds.size.height, c.divider);
    for (const auto& [id, w] : c.widths) EXPECT_FLOAT_EQ(h.find(id)->bounds.size.width, w) << id;
    // Only the chosen source carries the selection and its chevron.
    for (std::string_view id : {ids::kSrcDisplay, ids::kSrcWindow, ids::kSrcArea}) {
      const bool selected = c.records && id == ids::kSrcWindow;
      EXPECT_EQ(h.find(id)->children.size(), selected ? 2u : 1u) << id;
    }
  }
}

TEST(CaptureBarTreeTest, MissingPermissionsAndSourcesDimTheirChips) {
  const PermissionState G = PermissionState::Granted, D = PermissionState::Denied,
                        N = PermissionState::NotDetermined;
  struct Case {
    const char* name;
    CaptureSourceKind source;
    capture::PermissionRoduzeda perms;
    bool mic;
    std::string sys_icon;
    float sys_icon_alpha;  // a dimmed chip's icon; its label stays readable
    std::string mic_icon;
    bool mic_bright;
    float mic_icon_alpha;
  };
  const Case cases[] = {
      {"all granted", CaptureSourceKind::display, {G, G, G, G}, true, "music-note", 1, "microphone", true, 1},
      {"iPhone source", CaptureSourceKind::ios_device, {G, G, G, G}, true, "music-note-slash", 0.4f, "microphone",
       true, 1},
      {"screen denied", CaptureSourceKind::display, {D, G, G, G}, false, "music-note-slash", 0.4f,
       "microphone-slash", false, 1},
      {"mic not asked yet", CaptureSourceKind::window, {G, N, G, G}, true, "music-note", 1, "microphone", false, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarHarness h;
    h.desktop->stored.last_source = c.source;
    h.desktop->stored.recording.mic = c.mic;
    h.desktop->fast = h.desktop->full = c.perms;
    h.open();
    h.set([&](state::AppState& s) { s.permissions = c.perms; });
    const BarPalette p = h.palette();
    EXPECT_EQ(h.icon_of(ids::kSysAudio)->text, "icons/phosphor/" + c.sys_icon + ".svg");
    EXPECT_FLOAT_EQ(h.icon_of(ids::kSysAudio)->style.text.color.value_or(gui::Rgba{}).a, c.sys_icon_alpha);
    EXPECT_EQ(h.icon_of(ids::kMic)->text, "icons/phosphor/" + c.mic_icon + ".svg");
    const gui::Rgba mic = h.icon_of(ids::kMic)->style.text.color.value_or(gui::Rgba{});
    EXPECT_TRUE(same(mic.with_alpha(1), c.mic_bright ? p.text : p.text_muted));
    EXPECT_FLOAT_EQ(mic.a, c.mic_icon_alpha);
    for (std::string_view chip : {ids::kSysAudio, ids::kMic}) EXPECT_FLOAT_EQ(h.find(chip)->style.opacity, 1);
  }
}

TEST(CaptureBarTreeTest, OnlyTheOpenDropdownsChipShowsItOpen) {
  BarHarness h;
  h.desktop->stored.last_source = CaptureSourceKind::display;
  h.open();
  const BarPalette p = h.palette();
  const std::pair<BarDropdownKind, std::string_view> chips[] = {{BarDropdownKind::SysAudio, ids::kSysAudio},
                                                                {BarDropdownKind::Camera, ids::kCamera},
                                                                {BarDropdownKind::CleanDesktop, ids::kCleanDesktop}};
  for (const auto& [open, open_id] : chips) {
    h.set([&](state::AppState& s) { s.bar_dropdown = open; });
    for (const auto& [kind, id] : chips) {
      const auto& bg = h.find(id)->style.background;
      EXPECT_EQ(bg && same(*bg, p.control), kind == open) << id << " with " << open_id << " open";
    }
    EXPECT_TRUE(same(h.icon_of(ids::kHome)->style.text.color.value_or(gui::Rgba{}), p.text_secondary));
  }
  h.set([](state::AppState& s) { s.bar_dropdown = BarDropdownKind::Home; });
  EXPECT_TRUE(same(h.icon_of(ids::kHome)->style.text.color.value_or(gui::Rgba{}), p.text));
  // The clean-desktop chip also shows an active desktop clean-up.
  h.set([](state::AppState& s) {
    s.bar_dropdown = BarDropdownKind::None;
    s.settings.recording.hide_dock = true;
  });
  ASSERT_TRUE(h.find(ids::kCleanDesktop)->style.background);
  EXPECT_TRUE(same(*h.find(ids::kCleanDesktop)->style.background, p.control));
}

TEST(CaptureBarTreeTest, HoverTipsNameTheChipAndItsShortcut) {
  struct Case {
    bool records;
    std::string_view id;
    std::string label;
    std::optional<std::string> keys;
  };
  const Case cases[] = {
      {false, ids::kSrcArea, "Area", "Ctrl+Shift+4"},
      {false, ids::kSrcDisplay, "Full Screen", std::nullopt},  // its chord is cleared below
      {true, ids::kSrcArea, "Area", std::nullopt},             // choosing a source has no shortcut
      {false, ids::kShotPrevious, "Capture Previous Area", "Ctrl+Shift+6"},
      {false, ids::kShotScroll, "Scrolling Capture", "Ctrl+Alt+Shift+4"},
      {true, ids::kClose, "Close", "Ctrl+H"},
      {true, ids::kSettings, "Settings", "Ctrl+,"},
      {true, ids::kMic, "Mic", std::nullopt},
      {true, ids::kCleanDesktop, "Clean desktop", std::nullopt},
      {true, ids::kModeShot, "Screenshot", std::nullopt},
      {false, ids::kModeRecord, "Record", std::nullopt},
      {true, ids::kHome, "Home", std::nullopt},
      {false, ids::kHome, "Screenshot History", std::nullopt},
  };
  BarHarness h;
  h.desktop->stored.shortcuts.screenshot.fullscreen.clear();
  h.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    h.set([&](state::AppState& s) { s.capture_bar_records = c.records; });
    const gui::Node* n = h.find(c.id);
    ASSERT_TRUE(n && n->on && n->on->tooltip);
    auto tip = n->on->tooltip(*h.window, h.app).entity_as<toolkit::widgets::ChipTip>();
    ASSERT_TRUE(tip && tip->read(h.app));
    EXPECT_EQ(tip->read(h.app)->label, c.label);
    EXPECT_EQ(tip->read(h.app)->keys, c.keys);
  }
}


}  // namespace
}  // namespace pivra::capture_bar
