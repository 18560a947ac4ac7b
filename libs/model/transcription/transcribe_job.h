#pragma once
// The transcription job: turns a recording's speech into transcript.json and
// captions.srt. It prepares a 16 kHz mono WAV of the chosen audio track with
// ffmpeg, runs the local tool (downloading its model file first when it is
// missing) or the cloud speech-to-text service, saves the transcript and the
// caption cues, and reports progress and the outcome through the job table.
// Also the model download and the cloud key check that the transcription
// set-up uses, and the cloud request itself.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.h"
#include "json/value.h"
#include "model/jobs/job.h"
#include "model/settings/settings.h"
#include "model/transcript/speech_tool.h"
#include "store/manifest.h"

namespace pivra::transcribe_job {

using transcribe::Result;
using transcribe::TranscribeError;

// The job's thread: "pivra-transcribe" cut to what Linux keeps.
inline constexpr std::string_view kThreadName = "pivra-transcrib";
static_assert(kThreadName.size() <= 15);

inline constexpr std::string_view kJobKind = "transcribe";
inline constexpr std::string_view kMixedAudioFile = ".pivra-transcribe-mix-16k.wav";

// Where the requests go. Real requests are https only; the switch lets tests
// reach a local server at http://127.0.0.1.
struct ServiceAddresses {
  std::string speech_to_text = "https://api.elevenlabs.io";
  std::string models = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
  bool allow_loopback_http_for_tests = false;

  // The built-in addresses, each replaced by $PIVRA_SPEECH_TO_TEXT_URL or
  // $PIVRA_MODELS_URL where that is set: a local server for trying the
  // application out, reached over plain http only at 127.0.0.1.
  static ServiceAddresses from_environment();
};

// The base address and the path, or an error for a base that is not https.
Result<std::string> service_url(const ServiceAddresses& services, std::string_view base,
                                std::string_view path);

// A model's file name and the size assumed when the server gives none.
struct ModelFile {
  std::string_view name;
  std::uint64_t assumed_size;
};
ModelFile model_file(settings::WhisperModel model);

// The folder of the model files: "models" in the configuration folder.
std::filesystem::path models_dir();
// Whether the model's file is in models_dir and is a model (begins with the
// ggml mark: an error page kept under its name is not, and is fetched
// again). It touches the disk: off the UI thread.
bool model_ready(settings::WhisperModel model);

// The download's temporary file: the model path with the extension "part".
std::filesystem::path part_path(const std::filesystem::path& model_path);

// The model's file in `models_dir` (made with its parents when missing),
// downloaded when it is not there yet: at most three attempts into its
// ".part" file, `progress` as download_model_file calls it, then moved in
// place. A cancel ends the attempts at once; a failure keeps the ".part"
// file only when it holds the model's beginning (the next attempt or
// download goes on from it), nothing else. A download of the same file already under way in this
// process is waited for instead of started again.
Result<std::filesystem::path> ensure_model_file(settings::WhisperModel model, const std::filesystem::path& models_dir,
                                                const ServiceAddresses& services, const std::atomic<bool>* cancel,
                                                const std::function<void(std::uint8_t)>& progress);

// What the editor hands the job when it starts it.
struct TranscribeRequest {
  std::filesystem::path project_dir;
  settings::TranscriptionProvider provider = settings::TranscriptionProvider::whisper;
  std::optional<std::string> tool_path;  // a custom whisper-cli
  settings::WhisperModel model = settings::WhisperModel::base;
  std::optional<std::string> language;  // none or "auto": the engine detects it
  settings::TranscriptAudioTrack audio_track = settings::TranscriptAudioTrack::mic;
  std::string api_key;  // of the cloud service; never logged
  // Start of the chosen audio on the recording's timeline.
  std::uint64_t offset_ms = 0;
  std::filesystem::path models_dir = transcribe_job::models_dir();
  ServiceAddresses services;

  static TranscribeRequest from_settings(const settings::TranscriptionSettings& settings,
                                         std::filesystem::path project_dir, std::uint64_t offset_ms);
};

// Where the job body reports: the job table's row (JobReports::of), or a
// recorder in tests.
struct JobReports {
  std::function<void(const job::JobState& state, const std::string& message,
                     std::optional<json::Value> result)>
      patch;
  const std::atomic<bool>* cancel = nullptr;

  static JobReports of(const job::JobHandle& handle);
  bool cancelled() const { return cancel && cancel->load(); }
};

// The job body: 5 % "transcribing", the download's "downloading" reports
// when the model is missing, 15 % before the engine runs, 95 % once the
// transcript is saved, then done with {"cues": n}; or failed with the error
// text, or cancelled.
void worker(const TranscribeRequest& request, const JobReports& reports);

// Registers a "transcribe" job and runs its body on a thread of its own;
// the result is the job's id in the table.
std::expected<std::uint64_t, std::string> start(const job::JobManager& jobs, TranscribeRequest request);

// Runs the job body for a row already in the table on a thread of its own.
// When the thread cannot be started the row ends failed and the reason
// comes back, so the caller never waits on a job nobody runs. Tests hand in
// `start_thread` to stand in for the system's thread start.
using ThreadStarter = std::function<void(std::function<void()> body)>;
std::expected<void, std::string> run_on_thread(const job::JobHandle& handle, TranscribeRequest request,
                                               const ThreadStarter& start_thread = {});

// The media file of a track kind, when the project's manifest lists one.
std::optional<std::filesystem::path> track_path(const std::filesystem::path& project_dir,
                                                store::TrackKind kind);

// The 16 kHz WAV of the chosen track (both tracks mixed for mix when the
// recording has both).
Result<std::filesystem::path> prepare_transcribe_audio(const std::string& ffmpeg,
                                                       const std::filesystem::path& project_dir,
                                                       settings::TranscriptAudioTrack track);

// Downloads `url` into `destination`, calling
// `progress` with 1 to 99 as the percentage grows: against the
// Content-Length, or `assumed_size` without one. "cancelled" once the flag
// is set, checked after each piece. A `destination` that holds the model's
// beginning is gone on from (a range request); a server that answers with
// the whole file, or knows no such range, has it written anew.
Result<void> download_model_file(const std::string& url, const std::filesystem::path& destination,
                                 const std::atomic<bool>* cancel, std::uint64_t assumed_size,
                                 const std::function<void(std::uint8_t)>& progress);

// The job's download progress: running at the percentage (at most 100),
// "downloading".
void report_download(const JobReports& reports, std::uint8_t percent);
void report_download(const job::JobHandle& handle, std::uint8_t percent);

// Whether the cloud service accepts the key (at most about 10 s).
bool validate_elevenlabs_key(const std::string& api_key, const ServiceAddresses& services = {});

// The cloud request on a worker thread of its own, waited for in poll
// intervals so that a cancel returns at once (the upload then goes on and
// its answer is dropped).
Result<transcribe::Transcript> run_elevenlabs(const std::string& api_key, const std::filesystem::path& audio,
                                              const std::optional<std::string>& language,
                                              std::uint64_t offset_ms, const std::atomic<bool>* cancel,
                                              const ServiceAddresses& services = {});

// The worker's body: sends exactly one message, the reply body or an error text.
void elevenlabs_worker(std::string api_key, std::filesystem::path audio, std::optional<std::string> language,
                       ServiceAddresses services, base::Sender<std::expected<std::string, std::string>> reply);

}  // namespace pivra::transcribe_job
