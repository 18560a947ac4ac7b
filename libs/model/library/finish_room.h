#pragma once
// The room the recording lock keeps on the disk for the end of a take: the
// last rows of the database, its checkpoint and session.json, which a take
// that filled the disk (or a crash on a full one) would otherwise have no
// room to write. write_recording_lock (recovery.h) allocates it behind the
// lock's text where the file system can; the file's size stays that of its text.

#include <cstdint>
#include <filesystem>

namespace pivra::recovery {

inline constexpr std::uint64_t kFinishRoomBytes = std::uint64_t{8} << 20;

// Gives the lock's room back to the disk; the lock stays.
void release_finish_room(const std::filesystem::path& bundle);

}  // namespace pivra::recovery
