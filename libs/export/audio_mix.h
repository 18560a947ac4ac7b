#pragma once
// The produced video's one stereo audio track, built by the media converter
// from the recording's audio files, the music, the clip structure and the
// project's fades: written alone (audio-only export, AAC or WAV) or into a
// finished silent movie. Both block the calling worker until the converter
// ends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export_request.h"
#include "model/jobs/job.h"
#include "model/project/edit_decision.h"

namespace pivra::render_export {

struct AudioComposition {
  std::vector<project::TimelineClip> clips;
  std::vector<AudioSource> sources;
  std::vector<project::ClipTransition> transitions;
  std::uint64_t recording_ms = 0;
  std::uint64_t fade_in_ms = 0;
  std::uint64_t fade_out_ms = 0;
};

// The sources the composition takes: existing files larger than 64 bytes.
std::vector<AudioSource> accepted_sources(const std::vector<AudioSource>& sources);

// The graph over inputs first_input.. and the label to map.
std::pair<std::string, std::string> composed_audio_graph(const AudioComposition& mix,
                                                         const std::vector<AudioSource>& accepted,
                                                         std::uint32_t first_input);

std::expected<void, std::string> export_composed_audio(const std::filesystem::path& output,
                                                       const AudioComposition& mix, bool wav);

enum class AudioCodec : std::uint8_t { aac, pcm };

// The composed track's AAC rate, kbit/s.
inline constexpr std::uint32_t kAacKbps = 192;

// Copies the movie's picture and adds the composed track (AAC at 192 kbit/s,
// or 16-bit PCM). The picture is never cut where the audio ends.
std::expected<void, std::string> mux_audio(const std::filesystem::path& movie,
                                           const std::filesystem::path& output, const AudioComposition& mix,
                                           AudioCodec codec = AudioCodec::aac);

// The "pivra-audio-export" thread's body: done with {"path": ...} or failed.
void run_audio_export_job(const std::filesystem::path& output, const AudioComposition& mix, bool wav,
                          const job::JobHandle& job);

}  // namespace pivra::render_export
