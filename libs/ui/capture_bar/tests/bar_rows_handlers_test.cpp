// The capture control bar's rows under the tray (warnings, the crash banner)
// and its handlers: the microphone chip, the mode switch, the buttons.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/capture_bar/tests/bar_harness.h"

namespace pivra::capture_bar {
namespace {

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

  // A recording that cannot be restored: the reason shows under the banner,
  // which stays so that the offer is not lost.
  const fs::path broken = h.dir.path() / "take-3.cobrune";
  fs::create_directories(broken);
  h.set([&](state::AppState& s) { s.incomplete = recovery::IncompleteRecording{broken, "take-3", {}, 1, 1000}; });
  h.click(ids::kRecoveryRestore);
  ASSERT_TRUE(h.read().notice);
  EXPECT_TRUE(h.read().notice->starts_with("Recovery failed: ")) << *h.read().notice;
  EXPECT_NE(h.find(ids::kLastError), nullptr);
  EXPECT_NE(h.find(ids::kCrashRecovery), nullptr);

  // One gone from the disk meanwhile (deleted in Home) is no error: the
  // offer follows the disk, and goes.
  h.set([&](state::AppState& s) {
    s.notice.reset();
    s.incomplete = recovery::IncompleteRecording{h.dir.path() / "take-4.cobrune", "take-4", {}, 1, 1000};
  });
  fs::remove_all(broken);
  h.click(ids::kRecoveryRestore);
  EXPECT_FALSE(h.read().incomplete);
  EXPECT_FALSE(h.read().notice);
  EXPECT_EQ(h.find(ids::kCrashRecovery), nullptr);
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


}  // namespace
}  // namespace pivra::capture_bar
