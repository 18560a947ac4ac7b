// Recovery on a disk with no room left, on a small tmpfs that fills up.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "base/testing/small_disk.h"
#include "base/unique_fd.h"
#include "model/library/recovery.h"
#include "model/library/finish_room.h"
#include "model/project/project.h"

namespace pivra::recovery {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A take whose sound filled the disk before it died still recovers: its
// lock kept the room for the manifest and gives it back first. A disk that
// was full before the lock was written leaves no room to keep, and says so.
TEST(RecoveryOnAFullDisk, ATakeThatFilledTheDiskRecovers) {
  struct Case {
    const char* name;
    bool lock_first;  // the lock written while the disk had room
    bool recovers;
  };
  const Case cases[] = {
      {"the lock written first", true, true},
      {"the disk full before the lock", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pivra::testing::SmallDisk disk(kFinishRoomBytes * 2);
    ASSERT_TRUE(disk.folder()) << "no small disk: unshare cannot mount a tmpfs here";
    const fs::path bundle = *disk.folder() / "take.cobrune";
    fs::create_directories(bundle);
    if (c.lock_first) {
      ASSERT_TRUE(write_recording_lock(bundle));
    }
    {
      base::UniqueFd wav(::open((bundle / "audio_sys.wav").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      ASSERT_GE(wav.get(), 0);
      std::string block = "RIFF" + std::string(4, '\0') + "WAVE" + std::string(64 * 1024 - 12, '\0');
      for (;;) {
        if (::write(wav.get(), block.data(), block.size()) < 0) {
          ASSERT_EQ(errno, ENOSPC);
          break;
        }
        block.assign(block.size(), '\0');
      }
    }
    if (!c.lock_first) (void)write_recording_lock(bundle);
    auto recovered = recover_recording(bundle, project::BundleRecordingStore());
    EXPECT_EQ(bool(recovered), c.recovers) << (recovered ? "recovered" : recovered.error());
    if (!c.recovers) continue;
    auto manifest = project::SessionManifest::deserialize_from_str(read(bundle / "session.json"));
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->tracks.size(), 1u);
    EXPECT_EQ(manifest->tracks[0], (project::Track{project::TrackKind::system_audio, "audio_sys.wav"}));
    EXPECT_FALSE(fs::exists(bundle / ".recording"));
  }
}

}  // namespace
}  // namespace pivra::recovery
