#pragma once
// The lock of a running recording and the recovery of bundles that a crash
// left with media but without session.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bundle_files.h"
#include "capture/wav/wav_writer.h"
#include "store/events_db.h"
#include "model/library/library.h"

namespace pivra::recovery {

inline constexpr std::string_view kLockFile = base::bundle::kRecordingLock;

struct IncompleteRecording {
  std::filesystem::path path;
  std::string name;
  library::FileTime modified;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> duration_ms;
};

std::expected<void, std::string> write_recording_lock(const std::filesystem::path& bundle);
void clear_recording_lock(const std::filesystem::path& bundle);

// Locked bundles without session.json that hold a screen movie, newest
// first. Never fails. Leftover locks of finished bundles are removed.
std::vector<IncompleteRecording> find_incomplete_recordings();
std::vector<IncompleteRecording> find_incomplete_recordings_in(const std::filesystem::path& dir,
                                                               const project::RecordingStore& store);

// Repairs the WAV headers and writes session.json; gives the bundle path.
std::expected<std::filesystem::path, std::string> recover_recording(const std::filesystem::path& bundle);
std::expected<std::filesystem::path, std::string> recover_recording(const std::filesystem::path& bundle,
                                                                    const project::RecordingStore& store);
std::expected<void, std::string> discard_incomplete(const std::filesystem::path& bundle);

// The sample frames of a 16-bit WAV file, from its length (the header may not know them yet).
std::optional<std::uint64_t> wav_file_frames(const std::filesystem::path& file);
// Trims the rows of the bundle's database to what its movies and WAV files
// hold (store::EventWriter::trim_to_media), a movie cut short cut back to its
// complete fragments first; the picture's end, when a movie gives one.
std::expected<std::optional<std::uint64_t>, std::string> trim_timeline_to_media(const std::filesystem::path& bundle,
                                                                                store::EventWriter& events);

// Width and height of the first track header of 2 x 2 or more in an MP4 or
// QuickTime movie.
std::optional<std::pair<std::uint32_t, std::uint32_t>> movie_dimensions(std::string_view bytes);
// The same read from a file: only box headers and track headers are read.
std::optional<std::pair<std::uint32_t, std::uint32_t>> movie_file_dimensions(const std::filesystem::path& file);

// Sets the RIFF and data sizes of a canonical 44-byte-header WAV from its
// length; sizes beyond 32 bits are written as 0xFFFFFFFF ("to the end of
// the file"). False when the file is no such WAV or cannot be written.
// Files whose data outgrew the plain header (`rf64_above` bytes; tests lower
// it) are rewritten as RF64, as the WAV writer finishes them.
bool repair_wav_header(const std::filesystem::path& file,
                       std::uint64_t rf64_above = wav::kMaxPlainDataBytes);

}  // namespace pivra::recovery
