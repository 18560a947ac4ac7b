// The capture control bar against a real AppState on scripted surroundings,
// in a real (offscreen) window: the window size from the labels, the tree
// per mode and style, dimmed chips, the rows under the tray, the handlers
// and the poll task.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/wakeups.h"
#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "ui/app/tests/app_harness.h"
#include "ui/capture_bar/bar_windows.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/capture_bar/palette.h"
#include "ui/capture_bar/parts.h"
#include "ui/state/tests/fakes.h"
#include "ui/x11_win/bar_window.h"

namespace pivra::capture_bar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using capture::PermissionState;
using settings::BarStyle;
using settings::CaptureSourceKind;
using state::BarDropdownKind;

// The dropdown and hand-over steps, written down with the window calls.
class FakeBarWindows final : public BarWindows {
 public:
  explicit FakeBarWindows(std::shared_ptr<lib::testing::FakeWindows> ops) : ops_(std::move(ops)) {}
  void toggle_dropdown(const StateHandle&, BarDropdownKind kind, gui::Window&, gui::App&) override {
    ops_->did(fmt::format("dropdown {}", static_cast<int>(kind)));
  }
  void close_bar_dropdown(const StateHandle&, gui::App&) override { ops_->did("close dropdown"); }
  void switch_to_record_bar(const StateHandle&, gui::App&) override { ops_->did("switch to record bar"); }
  void open_speaker_notes(const StateHandle&, gui::App&) override { ops_->did("open speaker notes"); }
  void close_speaker_notes(const StateHandle&, gui::App&) override { ops_->did("close speaker notes"); }

 private:
  std::shared_ptr<lib::testing::FakeWindows> ops_;
};

struct BarHarness : state::fakes::Harness {
  std::shared_ptr<lib::testing::FakeWindows> ops = std::make_shared<lib::testing::FakeWindows>();
  gui::Window* window = nullptr;

  BarHarness() { desktop->stored.general.locale = "en-US"; }

  // Tweak `desktop->stored` first.
  void open() {
    build();
    app.set_global(state::AppHandle{state});
    windows::set_ops(app, ops);
    set_bar_windows(app, std::make_shared<FakeBarWindows>(ops));
    auto opened = gui::open_window<CaptureControlBarView>(
        app, CaptureControlBarView::window_options(bar_shape(read()), std::nullopt), [&](gui::Window&, gui::App& a) {
          return a.new_entity<CaptureControlBarView>(
              [&](gui::Context<CaptureControlBarView>& cx) { return CaptureControlBarView::create(state, cx); });
        });
    ASSERT_TRUE(opened);
    window = opened->window(app);
    settle();
  }
  void settle(std::chrono::milliseconds d = 60ms) {
    app.run_until([] { return false; }, d);
    window->draw();
  }
  void set(const std::function<void(state::AppState&)>& change) {
    update([&](state::AppState& s, gui::Context<state::AppState>& cx) {
      change(s);
      cx.notify();
    });
    settle();
  }
  const gui::Node* find(std::string_view id) {
    window->draw();
    return window->tree().find(id);
  }
  void click(std::string_view id) {
    const gui::Node* n = find(id);
    ASSERT_NE(n, nullptr) << id;
    const gui::Point at = n->bounds.center();
    window->dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    window->dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
    settle(20ms);
  }
  // The icon a chip shows: its own, or the one at the top of its label stack.
  const gui::Node* icon_of(std::string_view id) {
    const gui::Node* n = find(id);
    while (n && n->kind != gui::NodeKind::Svg) n = n->children.empty() ? nullptr : n->children[0].get();
    return n;
  }
  std::vector<std::string> tray_ids() {
    std::vector<std::string> out;
    for (const auto& c : find(ids::kTray)->children) out.push_back(c->id.empty() ? "-" : c->id);
    return out;
  }
  BarPalette palette() { return BarPalette::dark_set(); }
};

bool same(gui::Rgba a, gui::Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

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

// ---------------------------------------------------------------- rows under the tray

TEST(CaptureBarRowsTest, RowsStackInOrderAndGrowTheWindow) {
  BarHarness h;
  h.desktop->stored.last_source = CaptureSourceKind::window;
  h.open();
  const float bare = h.window->viewport_size().height;
  EXPECT_FLOAT_EQ(bare, 64);
  h.set([&](state::AppState& s) {
    s.incomplete = recovery::IncompleteRecording{h.dir.path() / "take-1.cobrune", "take-1", {}, 1536, 3'599'000};
    s.disk_warning = state::DiskWarning{"800.0 MB", 12, false};
    s.bluetooth_mic = true;
  });
  h.settle(100ms);
  std::vector<std::string> rows;
  for (const auto& c : h.find(ids::kRoot)->children) rows.push_back(c->id);
  EXPECT_EQ(rows, (std::vector<std::string>{std::string(ids::kTray), "crash-recovery", "disk-warn", "bt-mic-warn"}));
  EXPECT_FLOAT_EQ(h.window->viewport_size().height, bare + 116 + 26 + 26);
  EXPECT_EQ(h.window->viewport_size().width, 543);
  EXPECT_EQ(h.find(ids::kRoot)->style.justify, gui::Justify::Start);

  // A failure adds the red row at the end; its clearing takes it away again.
  h.set([](state::AppState& s) { s.notice = "Could not start"; });
  h.settle(100ms);
  const gui::Node* error = h.find(ids::kLastError);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->children[0]->text, "Could not start");
  EXPECT_TRUE(same(error->children[0]->style.text.color.value_or(gui::Rgba{}), h.palette().danger));
  EXPECT_FLOAT_EQ(h.window->viewport_size().height, bare + 116 + 26 + 26 + 28);
  h.set([](state::AppState& s) {
    s.notice.reset();
    s.incomplete.reset();
    s.disk_warning.reset();
    s.bluetooth_mic = false;
  });
  h.settle(100ms);
  EXPECT_EQ(h.find(ids::kRoot)->children.size(), 1u);
  EXPECT_FLOAT_EQ(h.window->viewport_size().height, bare);
  EXPECT_EQ(h.find(ids::kRoot)->style.justify, gui::Justify::Center);
}

TEST(CaptureBarRowsTest, AWarningsIconStaysAtTheTopOfItsWrappedText) {
  gui::App app;
  const BarPalette p = BarPalette::dark_set();
  std::string message;
  for (int i = 0; i < 6; ++i) message += "Storage is running low, finish soon. ";
  gui::Window& w = gui::testing::open(app, [&](gui::Window&, auto&) {
    return gui::div().id("root").w(220).flex_col().child(warning_row(ids::kDiskWarning, message, p));
  });
  const gui::Node* row = w.tree().find(ids::kDiskWarning);
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->children.size(), 2u);
  const gui::Node* icon = row->children[0].get();
  const gui::Node* text = row->children[1].get();
  EXPECT_GT(text->bounds.size.height, 3 * icon->bounds.size.height);  // wrapped over several lines
  EXPECT_FLOAT_EQ(icon->bounds.origin.y, row->bounds.origin.y);
  EXPECT_EQ(icon->bounds.size, (gui::Size{14, 14}));
  EXPECT_FLOAT_EQ(text->bounds.right(), row->bounds.right() - 12);  // the text takes the rest of the row
}

TEST(CaptureBarRowsTest, CrashBannerNamesTheTakeWithItsDurationAndSize) {
  const std::pair<std::optional<std::uint64_t>, std::string> cases[] = {
      {3'599'000, "59:59"}, {3'600'000, "1:00:00"}, {247'000, "04:07"}, {std::nullopt, "—"}};
  for (const auto& [ms, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(crash_duration_text(ms), text);
    BarHarness h;
    h.open();
    h.set([&](state::AppState& s) {
      s.incomplete = recovery::IncompleteRecording{h.dir.path() / "Demo take.cobrune", "Demo take", {}, 1536, ms};
    });
    const gui::Node* banner = h.find(ids::kCrashRecovery);
    ASSERT_NE(banner, nullptr);
    ASSERT_EQ(banner->children.size(), 3u);
    EXPECT_EQ(banner->children[0]->text, "Interrupted recording found");
    EXPECT_EQ(banner->children[1]->text, "Vantrel may have quit unexpectedly. Saved clip “Demo take” · " + text +
                                             " · 1.5 KB. Restore to keep your work.");
  }
}

TEST(CaptureBarRowsTest, DiscardDropsTheOfferAndAFailedRestoreSaysWhy) {
  BarHarness h;
  h.open();
  const fs::path take = h.dir.path() / "take-2.cobrune";
  fs::create_directories(take);
  std::ofstream(take / "screen.mov") << "x";
  h.set([&](state::AppState& s) { s.incomplete = recovery::IncompleteRecording{take, "take-2", {}, 1, 1000}; });
  // Discard asks first; Keep takes the question back and deletes nothing.
  h.click(ids::kRecoveryDiscard);
  EXPECT_TRUE(h.read().incomplete);
  EXPECT_TRUE(fs::exists(take));
  EXPECT_EQ(h.find(ids::kCrashTitle)->text, "Delete this interrupted recording for good?");
  EXPECT_EQ(h.find(ids::kRecoveryRestore), nullptr);
  h.click(ids::kRecoveryKeep);
  EXPECT_TRUE(fs::exists(take));
  EXPECT_EQ(h.find(ids::kCrashTitle)->text, "Interrupted recording found");
  h.click(ids::kRecoveryDiscard);
  h.click(ids::kRecoveryDiscardConfirm);
  EXPECT_FALSE(h.read().incomplete);
  EXPECT_FALSE(fs::exists(take));
  EXPECT_EQ(h.find(ids::kCrashRecovery), nullptr);

  // A recording that is gone cannot be restored: the reason shows under the
  // banner, which stays so that the offer is not lost.
  const fs::path gone = h.dir.path() / "take-3.cobrune";
  h.set([&](state::AppState& s) { s.incomplete = recovery::IncompleteRecording{gone, "take-3", {}, 1, 1000}; });
  h.click(ids::kRecoveryRestore);
  ASSERT_TRUE(h.read().notice);
  EXPECT_TRUE(h.read().notice->starts_with("Recovery failed: ")) << *h.read().notice;
  EXPECT_NE(h.find(ids::kLastError), nullptr);
  EXPECT_NE(h.find(ids::kCrashRecovery), nullptr);
}

// ---------------------------------------------------------------- handlers

TEST(CaptureBarHandlersTest, MicChipFlipsAndSavesOnlyWithPermission) {
  BarHarness h;
  h.desktop->stored.recording.mic = true;
  h.open();
  h.click(ids::kMic);
  EXPECT_FALSE(h.read().settings.recording.mic);
  EXPECT_FALSE(h.desktop->stored.recording.mic);
  EXPECT_EQ(h.icon_of(ids::kMic)->text, "icons/phosphor/microphone-slash.svg");
  h.click(ids::kMic);
  EXPECT_TRUE(h.desktop->stored.recording.mic);
  const int saves = h.desktop->saves;

  for (PermissionState missing : {PermissionState::NotDetermined, PermissionState::Denied}) {
    h.desktop->fast.microphone = h.desktop->full.microphone = missing;
    h.set([&](state::AppState& s) { s.permissions.microphone = missing; });
    h.click(ids::kMic);
    EXPECT_TRUE(h.read().settings.recording.mic);
    EXPECT_EQ(h.desktop->saves, saves);
  }
}

// Without a sound server, turning the microphone on says so at once in the
// bar, and its button records without it.
TEST(CaptureBarHandlersTest, AMicrophoneTheSoundServerCannotGiveIsSaidAtOnceWithTheTakeWithoutIt) {
  BarHarness h;
  h.desktop->stored.last_source = CaptureSourceKind::window;
  h.desktop->stored.last_window = 7;
  h.desktop->sources = {std::string("Connection refused"), false, false, false};
  h.open();
  const float bare = h.window->viewport_size().height;
  h.click(ids::kMic);
  EXPECT_TRUE(h.read().settings.recording.mic);
  h.settle(100ms);
  const gui::Node* row = h.find(ids::kMissingAudio);
  ASSERT_NE(row, nullptr);
  EXPECT_NE(h.find(ids::kMissingAudioText), nullptr);
  EXPECT_FLOAT_EQ(h.window->viewport_size().height, bare + kMissingAudioHeight);
  const gui::Node* button = h.find(ids::kRecordWithoutAudio);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->children[0]->text, "Record Without Microphone");

  h.click(ids::kRecordWithoutAudio);
  EXPECT_FALSE(h.read().settings.recording.mic);
  EXPECT_FALSE(h.desktop->stored.recording.mic);
  EXPECT_NE(h.read().phase, state::RecordingPhase::Idle);
  EXPECT_EQ(h.find(ids::kMissingAudio), nullptr);
}

TEST(CaptureBarHandlersTest, ModeSwitchGoesBothWaysAndClosesTheDropdown) {
  BarHarness h;
  h.open();
  h.set([](state::AppState& s) { s.bar_dropdown = BarDropdownKind::Camera; });
  h.click(ids::kModeShot);
  EXPECT_FALSE(h.read().capture_bar_records);
  EXPECT_EQ(h.read().bar_dropdown, BarDropdownKind::None);
  EXPECT_EQ(h.ops->calls, std::vector<std::string>{"close dropdown"});
  EXPECT_NE(h.find(ids::kShotPrevious), nullptr);
  h.settle(100ms);
  EXPECT_EQ(h.window->viewport_size().width, 423);

  // Again in screenshot mode: nothing happens, an open dropdown stays.
  h.set([](state::AppState& s) { s.bar_dropdown = BarDropdownKind::Home; });
  h.click(ids::kModeShot);
  EXPECT_EQ(h.read().bar_dropdown, BarDropdownKind::Home);
  EXPECT_EQ(h.ops->calls.size(), 1u);

  // The way back to recording.
  h.click(ids::kModeRecord);
  EXPECT_TRUE(h.read().capture_bar_records);
  EXPECT_EQ(h.read().bar_dropdown, BarDropdownKind::None);
  EXPECT_NE(h.find(ids::kMic), nullptr);
  h.settle(100ms);
  EXPECT_EQ(h.window->viewport_size().width, 600);
}

TEST(CaptureBarHandlersTest, EachButtonCallsItsWindowOperation) {
  struct Case {
    const char* name;
    bool records;
    std::string_view id;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"display picker", true, ids::kSrcDisplay, {"display picker"}},
      {"window picker", true, ids::kSrcWindow, {"window picker"}},
      {"area picker", true, ids::kSrcArea, {"area picker"}},
      {"full-screen shot", false, ids::kSrcDisplay, {"close dropdown", "shot hotkey 1"}},
      {"window shot", false, ids::kSrcWindow, {"close dropdown", "shot hotkey 2"}},
      {"area shot", false, ids::kSrcArea, {"close dropdown", "shot hotkey 0"}},
      {"previous area", false, ids::kShotPrevious, {"close dropdown", "shot hotkey 3"}},
      {"scrolling", false, ids::kShotScroll, {"close dropdown", "shot hotkey 4"}},
      {"close", true, ids::kClose, {"hide capture bar"}},
      {"settings", true, ids::kSettings, {"close dropdown", "settings"}},
      {"audio dropdown", true, ids::kSysAudio, {"dropdown 2"}},
      {"camera dropdown", true, ids::kCamera, {"dropdown 1"}},
      {"clean-desktop dropdown", true, ids::kCleanDesktop, {"dropdown 3"}},
      {"home dropdown", true, ids::kHome, {"dropdown 4"}},
      {"history dropdown", false, ids::kHome, {"dropdown 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarHarness h;
    h.open();
    h.set([&](state::AppState& s) { s.capture_bar_records = c.records; });
    h.click(c.id);
    EXPECT_EQ(h.ops->calls, c.calls);
    // The bar's handlers change no setting themselves.
    EXPECT_EQ(h.desktop->saves, 0);
  }
}

TEST(CaptureBarHandlersTest, AHandlerOfAClosedBarDoesNothing) {
  BarHarness h;
  h.open();
  auto listener = h.find(ids::kMic)->on->click[0];
  gui::Window* closed = h.window;
  h.app.close_window(*closed);
  h.app.run_until([] { return false; }, 30ms);
  gui::App& app = h.app;
  auto other = gui::open_window<gui::testing::Harness>(app, gui::testing::test_options(), [](gui::Window&, gui::App& a) {
    return a.new_entity<gui::testing::Harness>([] { return gui::testing::Harness{[](auto&, auto&) { return gui::div(); }}; });
  });
  ASSERT_TRUE(other);
  listener(gui::ClickEvent{}, *other->window(app), app);
  EXPECT_TRUE(h.read().settings.recording.mic == h.desktop->stored.recording.mic);
  EXPECT_EQ(h.desktop->saves, 0);
}

// ---------------------------------------------------------------- poll task and fitting

TEST(CaptureBarPollTest, HandsOverOncePerRecording) {
  BarHarness h;
  h.open();
  auto hand_overs = [&] { return std::count(h.ops->calls.begin(), h.ops->calls.end(), "switch to record bar"); };
  for (int take = 1; take <= 2; ++take) {
    h.set([](state::AppState& s) { s.phase = state::RecordingPhase::Countdown; });
    h.settle(200ms);
    EXPECT_EQ(hand_overs(), take);
    h.set([](state::AppState& s) { s.phase = state::RecordingPhase::Recording; });
    h.settle(100ms);
    EXPECT_EQ(hand_overs(), take);
    h.set([](state::AppState& s) { s.phase = state::RecordingPhase::Idle; });
    h.settle(100ms);
  }
}

TEST(CaptureBarPollTest, AStartedRecordingClosesTheDropdownAndHandsOver) {
  BarHarness h;
  h.open();
  h.set([](state::AppState& s) { s.bar_dropdown = BarDropdownKind::Camera; });
  ASSERT_TRUE(h.record());
  EXPECT_EQ(h.read().bar_dropdown, BarDropdownKind::None);
  h.settle(120ms);
  EXPECT_TRUE(h.ops->saw("switch to record bar"));
}

TEST(CaptureBarPollTest, SpeakerNotesFollowTheSettingInRecordingModeOnly) {
  struct Case {
    bool records;
    // The bar opens in recording mode with the notes on, goes to `records`,
    // then the notes are turned off: screenshot mode leaves them alone.
    std::vector<std::string> calls;
  };
  const Case cases[] = {{true, {"open speaker notes", "close speaker notes"}}, {false, {"open speaker notes"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("records={}", c.records));
    BarHarness h;
    h.desktop->stored.recording.show_speaker_notes = true;
    h.open();
    h.set([&](state::AppState& s) { s.capture_bar_records = c.records; });
    h.set([](state::AppState& s) { s.settings.recording.show_speaker_notes = false; });
    h.set([](state::AppState& s) { s.settings.recording.show_speaker_notes = false; });  // no change: no call
    std::vector<std::string> notes;
    std::copy_if(h.ops->calls.begin(), h.ops->calls.end(), std::back_inserter(notes),
                 [](const std::string& call) { return call.find("speaker notes") != std::string::npos; });
    EXPECT_EQ(notes, c.calls);
  }
}

// While idle the bar does not wake on a timer: with every permission
// granted nothing is polled (it used to wake 20 times a second).
TEST(CaptureBarPollTest, AnIdleBarSleeps) {
  BarHarness h;
  h.open();
  h.settle(200ms);
  const long before = pivra::testing::wakeups_of_this_thread();
  h.app.run_until([] { return false; }, 1s);
  EXPECT_LE(pivra::testing::wakeups_of_this_thread() - before, 4);
}

TEST(CaptureBarFitTest, ASizeIsAskedAgainAtMostTwelveTimes) {
  StateHandle none;
  CaptureControlBarView v{none, std::nullopt, 0};
  const std::pair<std::uint16_t, std::uint16_t> want{600, 64}, other{500, 64};
  EXPECT_TRUE(needs_fit(v, want, other, other));  // a new size
  int again = 0;
  while (needs_fit(v, want, other, other)) ++again;
  EXPECT_EQ(again, 11);  // 12 attempts in all
  EXPECT_TRUE(needs_fit(v, {600, 90}, other, other));  // a new size starts a new series
  EXPECT_FALSE(needs_fit(v, {600, 90}, {600, 90}, {600, 90}));  // taken
  EXPECT_TRUE(needs_fit(v, want, want, want));   // new, though already taken
  EXPECT_EQ(v.fit_repeats, 0);
  EXPECT_FALSE(needs_fit(v, want, want, want));
}

TEST(CaptureBarFitTest, TheBarKeepsItsCentreButStaysOnScreen) {
  const gui::Bounds screen{{0, 0}, {1920, 1080}};
  struct Case {
    const char* name;
    gui::Bounds frame;
    gui::Size size;
    gui::Point want;
  };
  const Case cases[] = {
      {"centre kept", {{600, 400}, {600, 64}}, {700, 90}, {550, 387}},
      // At the bottom, 28 px up: growing by the 116 px banner would pass the edge.
      {"grows at the bottom edge", {{660, 988}, {600, 64}}, {600, 180}, {660, 900}},
      {"past the right edge", {{1500, 500}, {400, 64}}, {600, 64}, {1320, 500}},
      {"wider than the screen", {{0, 500}, {1900, 64}}, {2000, 64}, {0, 500}},
  };
  for (const Case& c : cases) EXPECT_EQ(x11_win::fitted_origin(c.frame, c.size, screen), c.want) << c.name;
}

TEST(CaptureBarWindowTest, OptionsPlaceThePopUpAtTheBottomCentre) {
  manager::init("en-US", {});
  gui::DisplayInfo display{1, "second", {{1920, 0}, {2560, 1440}}, 1, false};
  const gui::WindowOptions o = CaptureControlBarView::window_options({true, false, true}, display);
  EXPECT_EQ(o.kind, gui::WindowKind::PopUp);
  EXPECT_EQ(o.size, (gui::Size{782, 80}));
  EXPECT_EQ(o.display, 1u);
  EXPECT_FALSE(o.centered);
  EXPECT_EQ(o.origin, (gui::Point{(2560 - 782) / 2.f, 1440 - 80 - 28.f}));
  EXPECT_FALSE(o.decorated);
  EXPECT_FALSE(o.resizable);
  EXPECT_EQ(o.min_size, (gui::Size{180, 48}));
  EXPECT_TRUE(CaptureControlBarView::window_options({}, std::nullopt).centered);
}

TEST(BarPaletteTest, TheThemeAndTheAppearanceChooseTheSet) {
  struct Case {
    settings::Theme theme;
    gui::Appearance appearance;
    bool dark;
  };
  const Case cases[] = {{settings::Theme::dark, gui::Appearance::Light, true},
                        {settings::Theme::light, gui::Appearance::Dark, false},
                        {settings::Theme::system, gui::Appearance::Dark, true},
                        {settings::Theme::system, gui::Appearance::Light, false}};
  for (const Case& c : cases) {
    const BarPalette p = BarPalette::for_theme(c.theme, c.appearance);
    EXPECT_EQ(p.dark, c.dark);
    EXPECT_TRUE(same(p.text, gui::rgb(c.dark ? 0xF4F4F6 : 0x1D1D1F)));
  }
}

}  // namespace
}  // namespace pivra::capture_bar
