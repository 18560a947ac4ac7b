#pragma once
// The engines' side of transcription: finding the local speech-recognition
// tool (whisper-cli), converting a recording's audio to the 16 kHz mono WAV
// that both engines take (ffmpeg), running the tool with cancellation, and
// turning the tool's JSON output or the cloud service's reply into a
// Transcript. Every operation blocks its caller (the transcription job's
// thread) and keeps no state between calls.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellable_error.h"
#include "json/value.h"
#include "model/transcript/speech_tool_output.h"
#include "model/transcript/transcript.h"

namespace pivra::transcribe {

// Failures are texts shown to the user; a cancellation has the text
// "cancelled" and its flag set.
using TranscribeError = base::CancellableError;
template <class T>
using Result = std::expected<T, TranscribeError>;

// How often a running tool is polled and the cancel flag read.
inline constexpr std::chrono::milliseconds kPollInterval{120};

// The converted audio in the project folder.
inline constexpr std::string_view kConvertedAudioFile = ".pivra-transcribe-16k.wav";

// Where a build of the tool that the user installed by hand usually lies,
// looked at after the path from the settings and before PATH.
inline constexpr std::string_view kWellKnownToolPaths[] = {"/usr/local/bin/whisper-cli",
                                                           "/usr/local/bin/whisper-cpp"};

// The tool: the custom path when it exists, else the first well-known path
// that exists, else "whisper-cli" on PATH.
std::optional<std::string> find_whisper_cli(const std::optional<std::string>& custom);
// The same over given well-known paths and PATH list.
std::optional<std::string> find_whisper_cli_in(const std::optional<std::string>& custom,
                                               std::span<const std::string_view> well_known,
                                               std::string_view path_list);

// Runs the media converter with `args` (after the program) to write
// `output`: the output path when the converter succeeds and the file is
// there, else "failed to run ffmpeg: ..." (it did not start) or
// "<what> failed: " with the last line of its standard error ("ffmpeg error"
// without one).
Result<std::filesystem::path> run_media_converter(const std::string& ffmpeg,
                                                  std::vector<std::string> args,
                                                  const std::filesystem::path& output,
                                                  std::string_view what);

// One audio file as 16 kHz mono 16-bit PCM in ".pivra-transcribe-16k.wav" of
// the project folder; the caller removes it after the engine has run.
Result<std::filesystem::path> prepare_audio_16k(const std::string& ffmpeg,
                                                const std::filesystem::path& input,
                                                const std::filesystem::path& project_dir);

// The JSON output of a run on `audio`: beside it, its extension replaced by
// "transcript.json" (the tool is told the base without ".json").
std::filesystem::path whisper_output_base(const std::filesystem::path& audio);

// Runs the tool on the converted audio with the model file; no language
// lets the tool detect it. Times are moved by `offset_ms` onto the
// recording's timeline. A set cancel flag kills the tool within a poll
// interval; no JSON output is left behind on any failure.
Result<Transcript> run_whisper(const std::string& tool, const std::filesystem::path& model,
                               const std::filesystem::path& audio,
                               const std::optional<std::string>& language, std::uint64_t offset_ms,
                               const std::atomic<bool>* cancel);

// The tool's parsed output as a transcript of engine "whisper": one word per
// timed token (special and bracketed tokens left out), or per timed segment
// when the tool gave no tokens.
Result<Transcript> parse_whisper_json(const json::Value& document, std::uint64_t offset_ms);

// A segment stamp in milliseconds: a number as it is; a text as
// milliseconds, "h:mm:ss.mmm" or "mm:ss.mmm" (a comma for the point too).
// None for any other text; sums past the range stop at its end.
std::optional<std::uint64_t> parse_whisper_time(const WTime0& time);

// The cloud service's reply as a transcript of engine "elevenlabs", with its
// speakers and confidences.
Result<Transcript> parse_elevenlabs(const json::Value& reply, std::uint64_t offset_ms);

}  // namespace pivra::transcribe
