// The system-audio application list against the sound server that
// scripts/test starts: a sound played by paplay shows as a row of the
// one-application flyout.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "ui/bar_dropdown/loading.h"
#include "ui/bar_dropdown/tests/dropdown_harness.h"

extern char** environ;

namespace pivra::bar_dropdown {
namespace {

using namespace std::chrono_literals;

// Ten seconds of a 440 Hz tone as a 16-bit mono WAV file.
void write_tone(const std::filesystem::path& path) {
  const std::uint32_t rate = 16000, samples = rate * 10;
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f << "RIFF";
  u32(36 + samples * 2);
  f << "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  f << "data";
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i)
    u16(static_cast<std::uint16_t>(std::int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * i / rate))));
}

struct Player {
  pid_t pid = 0;
  ~Player() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(SysAudioAppsTest, ASoundPlayedByPaplayIsListedAndShownInTheFlyout) {
  if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "needs the sound server of scripts/test";
  pivra::testing::TempDir dir;
  const auto wav = dir.path() / "tone.wav";
  write_tone(wav);
  Player player;
  std::string file = wav.string();
  char* argv[] = {const_cast<char*>("paplay"), file.data(), nullptr};
  ASSERT_EQ(posix_spawnp(&player.pid, "paplay", nullptr, nullptr, argv, environ), 0);

  // The stream shows once the server has it.
  std::vector<capture::sources::AppInfo> apps;
  for (int i = 0; i < 50; ++i) {
    apps = list_playing_apps();
    if (std::ranges::any_of(apps, [](const auto& a) { return a.name == "paplay"; })) break;
    std::this_thread::sleep_for(100ms);
  }
  // paplay is pacat under another name: its stream names the binary pacat and the application paplay.
  const auto played = std::ranges::find_if(apps, [](const auto& a) { return a.name == "paplay"; });
  ASSERT_NE(played, apps.end());
  EXPECT_EQ(played->bundle_id, "pacat");

  testing::Harness h;
  h.update([](state::AppState& s, auto&) { s.settings.recording.sys_audio_mode = settings::SysAudioMode::app; });
  ASSERT_NE(h.open(BarDropdownKind::SysAudio), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->apps.has_value(); }));
  EXPECT_EQ(h.texts("app-pacat"), "paplay");
  h.click("app-pacat");
  EXPECT_EQ(h.read().settings.recording.sys_audio_app, "pacat");
  EXPECT_EQ(h.read().bar_dropdown, BarDropdownKind::None);
}

TEST(SysAudioAppsTest, NoSoundServerGivesAnEmptyList) {
  if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "needs the sound server of scripts/test";
  const std::string saved = std::getenv("PULSE_SERVER");
  ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
  EXPECT_TRUE(list_playing_apps().empty());
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
}  // namespace pivra::bar_dropdown
