// Settings switches, permissions, the disk warning with its texts, and the
// interrupted recording offered at start-up.

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "base/child_process.h"
#include "i18n/manager.h"
#include "ui/state/tests/fakes.h"

namespace pivra::state {
namespace {

using namespace fakes;
using capture::PermissionState;
using settings::SysAudioMode;
namespace fs = std::filesystem;

// The rates are the recorder's for a screen whose size the fake recorder
// does not know (the encoder's highest, 4.5 MB a second), the camera's
// movie (1.25 MB) and 192 KB a second for each sound track, with the rows
// each adds to the events database.
TEST(PreflightTest, DiskWarningFromFreeSpaceAndTheTracksThatRecord) {
  struct Case {
    std::optional<std::uint64_t> free;  // none: the query fails
    bool mic, sys_audio, camera;
    std::uint64_t minutes;
    std::optional<DiskWarning> warning;
  };
  const std::vector<Case> cases{
      // 55 s fit: critical through the time although the size limit is passed.
      {340'000'000, true, true, true, 0, DiskWarning{"340.0 MB", 0, true}},
      {314'572'799, false, false, false, 1, DiskWarning{"314.6 MB", 1, true}},
      {450'000'000, false, false, false, 1, DiskWarning{"450.0 MB", 1, false}},
      // 288 s fit: low through the time although past a gigabyte.
      {1'300'000'000, false, false, false, 4, DiskWarning{"1.3 GB", 4, false}},
      {1'400'000'000, false, false, false, 5, std::nullopt},
      {1'073'741'824, true, true, false, 3, DiskWarning{"1.1 GB", 3, false}},
      {10'000'000'000, true, true, false, 33, std::nullopt},
      {std::nullopt, false, false, false, 0, DiskWarning{"0 B", 0, true}},
  };
  auto set_tracks = [](settings::RecordingSettings& rec, bool mic, bool sys_audio, bool camera) {
    rec.mic = mic;
    rec.sys_audio_mode = sys_audio ? SysAudioMode::all_apps : SysAudioMode::off;
    rec.camera = camera;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free.value_or(0));
    Harness h;
    h.desktop->free = c.free;
    set_tracks(h.desktop->stored.recording, c.mic, c.sys_audio, c.camera);
    h.build();
    EXPECT_EQ(h.read().disk_warning, c.warning);
    EXPECT_EQ(h.update([](AppState& s, gui::Context<AppState>&) { return s.estimated_minutes(); }), c.minutes);

    // While recording, the tracks that record count, not the settings.
    Harness running;
    set_tracks(running.desktop->stored.recording, c.mic, c.sys_audio, c.camera);
    ASSERT_TRUE(running.record());
    running.desktop->free = c.free;
    running.update([&](AppState& s, gui::Context<AppState>& cx) {
      set_tracks(s.settings.recording, !c.mic, !c.sys_audio, !c.camera);
      s.tick_recording(cx);
    });
    EXPECT_EQ(running.read().disk_warning, c.warning);
  }
}

TEST(PreflightTest, DiskWarningTexts) {
  EXPECT_EQ(DiskWarning({"300.0 MB", 0, true}).message(),
            "Storage is critically low (about 300.0 MB left · ~0 min of recording). Recording may fail or stop.");
  EXPECT_EQ(DiskWarning({"1.0 GB", 2, false}).message(),
            "Storage is running low (about 1.0 GB left · ~2 min of recording). Finish soon or free up disk space.");
  // Decimal units, as the file manager counts them; a size just under a unit reads as the unit.
  const std::vector<std::pair<std::uint64_t, const char*>> sizes{
      {0, "0 B"},           {999, "999 B"},           {1000, "1.0 KB"},           {1536, "1.5 KB"},
      {999'949, "999.9 KB"}, {999'950, "1.0 MB"},     {314'572'800, "314.6 MB"},  {999'950'000, "1.0 GB"},
      {1'073'741'824, "1.1 GB"}, {UINT64_MAX, "18446744073.7 GB"}};
  for (const auto& [n, text] : sizes) EXPECT_EQ(format_bytes(n), text) << n;
}

TEST(PreflightTest, FreshStateStartsIdleAt60FpsWithoutWarnings) {
  Harness h;
  h.build();
  const AppState& s = h.read();
  EXPECT_EQ(s.phase, RecordingPhase::Idle);
  EXPECT_FALSE(s.live_fps);  // no rate measured yet
  EXPECT_FALSE(s.disk_warning);
  EXPECT_FALSE(s.incomplete);
  EXPECT_FALSE(s.bluetooth_mic);
  EXPECT_EQ(s.format_elapsed(), "00:00");
}

TEST(PreflightTest, SwitchesOutsideARecordingFollowPermissionsAndPersist) {
  Harness h;
  h.desktop->fast.camera = PermissionState::NotDetermined;
  h.desktop->fast.microphone = PermissionState::Granted;
  h.desktop->bluetooth = true;
  h.build();
  EXPECT_FALSE(h.read().bluetooth_mic);  // the microphone is off: not asked
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.toggle_camera(cx);
    s.toggle_mic(cx);
  });
  EXPECT_FALSE(h.read().settings.recording.camera);
  EXPECT_TRUE(h.read().settings.recording.mic);
  EXPECT_TRUE(h.desktop->stored.recording.mic);
  EXPECT_TRUE(h.read().bluetooth_mic);

  struct Case {
    std::function<void(AppState&, gui::Context<AppState>&)> change;
    SysAudioMode mode;
    bool sys_audio;
    std::optional<std::string> app;
  };
  const std::vector<Case> cases{
      {[](AppState& s, gui::Context<AppState>& cx) { s.set_sys_audio_mode(SysAudioMode::all_apps, cx); }, SysAudioMode::all_apps, true, {}},
      {[](AppState& s, gui::Context<AppState>& cx) { s.set_sys_audio_app("firefox", cx); }, SysAudioMode::app, true, "firefox"},
      {[](AppState& s, gui::Context<AppState>& cx) { s.set_sys_audio_app("", cx); }, SysAudioMode::app, true, {}},
      {[](AppState& s, gui::Context<AppState>& cx) { s.set_sys_audio_mode(SysAudioMode::off, cx); }, SysAudioMode::off, false, {}},
      {[](AppState& s, gui::Context<AppState>& cx) { s.set_sys_audio_app(std::nullopt, cx); }, SysAudioMode::off, false, {}},
  };
  for (const auto& c : cases) {
    const int saves = h.desktop->saves;
    h.update([&](AppState& s, gui::Context<AppState>& cx) { c.change(s, cx); });
    const auto& rec = h.desktop->stored.recording;
    EXPECT_EQ(rec.sys_audio_mode, c.mode);
    EXPECT_EQ(rec.sys_audio, c.sys_audio);
    EXPECT_EQ(rec.sys_audio_app, c.app);
    EXPECT_EQ(h.desktop->saves, saves + 1);
  }
}

TEST(PreflightTest, FullPermissionProbeRunsOnceAndOnlyWithoutScreenCapture) {
  for (auto screen : {PermissionState::Granted, PermissionState::Denied}) {
    Harness h;
    h.desktop->fast.screen_recording = screen;
    h.desktop->full.screen_recording = PermissionState::Granted;
    h.build();
    h.update([](AppState& s, gui::Context<AppState>& cx) {
      s.refresh_permissions(cx);
      s.refresh_permissions(cx);  // one probe at a time
    });
    h.wait([](const AppState& s) { return !s.probe_running; });
    h.app.run_until([] { return false; }, 30ms);
    EXPECT_EQ(h.desktop->full_probes, screen == PermissionState::Granted ? 0 : 1);
    EXPECT_EQ(h.read().permissions.screen_recording, PermissionState::Granted);
  }
}

// Before a take: where the capture shows every window (a portal stream),
// the settings' wish to leave ours out cannot be met, and the state says so.
TEST(PreflightTest, ATakeThatWillShowOurWindowsIsSaidBeforehand) {
  struct Case {
    bool shows_own_windows, hide_pivra, screen;
    bool warned;
  };
  const Case cases[] = {
      {true, true, true, true},
      {true, false, true, false},   // the user wants them in the take
      {true, true, false, false},   // no picture recorded
      {false, true, true, false},   // the capture leaves them out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("shows={} hide={} screen={}", c.shows_own_windows, c.hide_pivra, c.screen));
    Harness h;
    h.desktop->shows_own_windows = c.shows_own_windows;
    h.desktop->stored.recording.hide_pivra = c.hide_pivra;
    h.desktop->stored.recording.screen = c.screen;
    h.desktop->stored.recording.mic = true;
    h.build();
    EXPECT_EQ(own_windows_recorded(h.read()), c.warned);
    EXPECT_EQ(own_windows_left_out(h.read()), !c.shows_own_windows);
  }
}

TEST(PreflightTest, InterruptedRecordingIsOfferedAndDiscarded) {
  Harness h;
  const fs::path bundle = h.dir.path() / "Cobrune-crashed.cobrune";
  fs::create_directories(bundle);
  std::ofstream(bundle / "screen.mov") << std::string(64, '\0');
  std::ofstream(bundle / std::string(recovery::kLockFile)) << "";
  h.build();
  ASSERT_TRUE(h.read().incomplete);
  EXPECT_EQ(h.read().incomplete->path, bundle);

  h.update([](AppState& s, gui::Context<AppState>&) { s.discard_incomplete(); });
  EXPECT_FALSE(h.read().incomplete);
  EXPECT_FALSE(fs::exists(bundle));
  // Nothing pending: nothing changes.
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.recover_incomplete(cx);
    s.discard_incomplete();
  });
  EXPECT_FALSE(h.read().notice);
  EXPECT_FALSE(h.read().last_bundle);
  EXPECT_TRUE(h.windows->steps.empty());
}

// A card of an interrupted take in Home restores it as the bar's Restore
// does, and the bar's offer follows what is on disk: a take deleted in Home
// gives way to the next one, and one gone by the time Restore is pressed is
// no error.
TEST(PreflightTest, AnInterruptedTakeIsRestoredFromItsCardAndTheOfferFollowsTheDisk) {
  Harness h;
  std::vector<fs::path> takes;
  for (const char* name : {"Cobrune-a.cobrune", "Cobrune-b.cobrune", "Cobrune-c.cobrune"}) {
    const fs::path bundle = h.dir.path() / name;
    fs::create_directories(bundle);
    const auto made = base::run_to_end({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-preset",
                                        "ultrafast", "-pix_fmt", "yuv420p", (bundle / "screen.mov").string()},
                                       {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
    ASSERT_TRUE(made && made->status.success());
    std::ofstream(bundle / std::string(recovery::kLockFile)) << "";
    takes.push_back(bundle);
  }
  h.build();
  ASSERT_TRUE(h.read().incomplete);
  const fs::path offered = h.read().incomplete->path;
  // Deleted as Home deletes a card: the bar offers another take.
  fs::remove_all(offered);
  h.update([&](AppState& s, gui::Context<AppState>&) { s.forget_bundle(offered); });
  ASSERT_TRUE(h.read().incomplete);
  EXPECT_NE(h.read().incomplete->path, offered);

  // A card that is no interrupted take is left to the other ways of opening.
  bool took = true;
  h.update([&](AppState& s, gui::Context<AppState>& cx) { took = s.recover_incomplete_at(h.dir.path() / "none", cx); });
  EXPECT_FALSE(took);
  // The card of the take not offered: restored and opened.
  const fs::path chosen = *std::find_if(takes.begin(), takes.end(), [&](const fs::path& t) {
    return t != offered && t != h.read().incomplete->path;
  });
  h.update([&](AppState& s, gui::Context<AppState>& cx) { took = s.recover_incomplete_at(chosen, cx); });
  EXPECT_TRUE(took);
  EXPECT_FALSE(h.read().notice) << h.read().notice.value_or("");
  EXPECT_EQ(h.read().last_bundle, chosen);
  EXPECT_TRUE(fs::exists(chosen / "session.json"));
  EXPECT_FALSE(h.windows->steps.empty()) << "the editor opens on it";

  // The last one gone behind the app's back: Restore says nothing and the offer goes.
  h.update([](AppState& s, gui::Context<AppState>&) { s.scan_incomplete_recordings(); });
  ASSERT_TRUE(h.read().incomplete);
  fs::remove_all(h.read().incomplete->path);
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.recover_incomplete(cx); });
  EXPECT_FALSE(h.read().notice) << h.read().notice.value_or("");
  EXPECT_FALSE(h.read().incomplete);
}

// A sound source the take asks for that the sound server cannot give is
// said when its switch is turned on, and a start is refused before the
// countdown with the take without it offered.
TEST(PreflightTest, MissingSoundSourcesAreSaidAtTheSwitchAndRefuseTheStartBeforeTheCountdown) {
  using capture::audio::SoundSources;
  const SoundSources down{std::string("Connection refused"), false, false, false};
  struct Case {
    const char* name;
    SoundSources sources;
    bool mic, sys_audio;
    std::optional<MissingAudio> missing;
  };
  const auto unreachable = manager::translate("error-sound-server-unreachable", {{"error", "Connection refused"}});
  const std::vector<Case> cases{
      {"no server, microphone", down, true, false, MissingAudio{true, false, unreachable}},
      {"no server, system audio", down, false, true, MissingAudio{false, true, unreachable}},
      {"no server, both", down, true, true, MissingAudio{true, true, unreachable}},
      {"no input", {std::nullopt, false, true, false}, true, true, MissingAudio{true, false, manager::t("error-no-default-input")}},
      {"no output", {std::nullopt, true, false, false}, true, true, MissingAudio{false, true, manager::t("error-no-default-output")}},
      {"no output, system audio off", {std::nullopt, true, false, false}, true, false, std::nullopt},
      {"all there", {std::nullopt, true, true, false}, true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.desktop->fast.microphone = PermissionState::Granted;
    h.desktop->sources = c.sources;
    h.desktop->stored.recording.countdown_secs = 3;
    h.build();
    ASSERT_FALSE(h.read().missing_audio);  // both switches start off: the server is not asked
    EXPECT_EQ(h.desktop->sound_queries, 0);
    // Said when the switches are turned on, not after a countdown.
    h.update([&](AppState& s, gui::Context<AppState>& cx) {
      if (c.mic) s.toggle_mic(cx);
      if (c.sys_audio) s.set_sys_audio_mode(SysAudioMode::all_apps, cx);
    });
    EXPECT_EQ(h.read().missing_audio, c.missing);
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
    if (!c.missing) {
      EXPECT_EQ(h.read().phase, RecordingPhase::Countdown);
      continue;
    }
    EXPECT_EQ(h.read().phase, RecordingPhase::Idle);
    EXPECT_FALSE(h.windows->saw(WindowStep::SwitchToRecordBar));
    EXPECT_TRUE(h.backend->requests().empty());
    EXPECT_NE(h.read().missing_audio->message().find(c.missing->reason), std::string::npos);

    // The way on: the take without the missing sources, which are switched off.
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.record_without_missing_audio(cx); });
    EXPECT_EQ(h.read().phase, RecordingPhase::Countdown);
    EXPECT_FALSE(h.read().missing_audio);
    EXPECT_EQ(h.read().settings.recording.mic, c.mic && !c.missing->microphone);
    EXPECT_EQ(h.read().settings.recording.sys_audio_mode != SysAudioMode::off, c.sys_audio && !c.missing->system_audio);
    EXPECT_EQ(h.desktop->stored.recording.mic, h.read().settings.recording.mic);
  }
}

TEST(PreflightTest, TheMissingSourceMessageNamesWhatIsMissing) {
  const std::vector<std::pair<MissingAudio, std::pair<const char*, const char*>>> cases{
      {{true, false, "why"}, {"The microphone can’t be recorded: why.", "Record Without Microphone"}},
      {{false, true, "why"}, {"System audio can’t be recorded: why.", "Record Without System Audio"}},
      {{true, true, "why"}, {"The microphone and system audio can’t be recorded: why.", "Record Without Sound"}},
  };
  for (const auto& [missing, texts] : cases) {
    EXPECT_EQ(missing.message(), texts.first);
    EXPECT_EQ(missing.record_without_label(), texts.second);
  }
}

}  // namespace
}  // namespace pivra::state
