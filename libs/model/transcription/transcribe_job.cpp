#include "model/transcription/transcribe_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/byte_size.h"
#include "base/child_process.h"
#include "base/thread_name.h"
#include "base/unique_fd.h"
#include "i18n/manager.h"
#include "model/project/project.h"
#include "model/transcript/captions.h"
#include "net/http.h"
#include "store/timeline.h"

namespace pivra::transcribe_job {

namespace fs = std::filesystem;
using settings::TranscriptAudioTrack;
using store::TrackKind;

namespace {

// A whisper model file begins with the ggml mark (0x67676d6c, written
// little-endian): an error page or an empty reply does not, whatever the
// server called it.
bool model_file_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char mark[4] = {};
  return in.read(mark, sizeof mark) && std::string_view(mark, sizeof mark) == "lmgg";
}

TranscribeError failure(std::string text) { return {std::move(text), false}; }

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// A positive decimal Content-Length of visible ASCII; none otherwise.
std::optional<std::uint64_t> content_length(const http::Response& head) {
  auto value = head.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, static_cast<std::uint64_t>(c - '0'), &n))
      return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return n;
}

// One writer per ".part" file: a second download of a model waits until the
// first has ended (or its own cancel), then finds the file in place.
class PartFileClaim {
 public:
  // False when `cancel` was set while waiting.
  bool take(const fs::path& part, const std::atomic<bool>* cancel) {
    std::unique_lock lock(mutex());
    while (held().contains(part)) {
      if (cancel && cancel->load()) return false;
      released().wait_for(lock, std::chrono::milliseconds(100));
    }
    held().insert(part);
    part_ = part;
    return true;
  }
  ~PartFileClaim() {
    if (part_.empty()) return;
    {
      std::lock_guard lock(mutex());
      held().erase(part_);
    }
    released().notify_all();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& released() {
    static std::condition_variable cv;
    return cv;
  }
  static std::set<fs::path>& held() {
    static std::set<fs::path> paths;
    return paths;
  }
  fs::path part_;
};

// The local engine: the tool, the model file (fetched when missing), the run.
Result<transcribe::Transcript> run_local(const TranscribeRequest& request, const fs::path& audio,
                                         const std::optional<std::string>& language,
                                         const JobReports& reports) {
  auto tool = transcribe::find_whisper_cli(request.tool_path);
  if (!tool)
    return std::unexpected(failure("whisper-cli not found (install whisper.cpp and put whisper-cli on PATH)"));
  const fs::path model_path = request.models_dir / model_file(request.model).name;
  if (!model_file_whole(model_path)) {
    reports.patch(job::JobState::running(0), "downloading", std::nullopt);
    auto fetched = ensure_model_file(request.model, request.models_dir, request.services, reports.cancel,
                                     [&](std::uint8_t percent) { report_download(reports, percent); });
    if (!fetched) return std::unexpected(fetched.error());
    report_download(reports, 100);
  }
  reports.patch(job::JobState::running(15), "transcribing", std::nullopt);
  return transcribe::run_whisper(*tool, model_path, audio, language, request.offset_ms, reports.cancel);
}

Result<transcribe::Transcript> run_cloud(const TranscribeRequest& request, const fs::path& audio,
                                         const std::optional<std::string>& language,
                                         const JobReports& reports) {
  const std::string key(base::trim_space(request.api_key));
  if (key.empty()) return std::unexpected(failure("ElevenLabs API key is not configured"));
  reports.patch(job::JobState::running(15), "transcribing", std::nullopt);
  return run_elevenlabs(key, audio, language, request.offset_ms, reports.cancel, request.services);
}

// Everything up to the saved captions; the number of cues.
Result<std::size_t> transcribe_and_save(const TranscribeRequest& request, const JobReports& reports) {
  const std::string ffmpeg = base::find_bin("ffmpeg");
  reports.patch(job::JobState::running(5), "transcribing", std::nullopt);
  auto audio = prepare_transcribe_audio(ffmpeg, request.project_dir, request.audio_track);
  if (!audio) return std::unexpected(audio.error());
  std::optional<std::string> language = request.language;
  if (language && *language == "auto") language.reset();

  auto transcript = request.provider == settings::TranscriptionProvider::whisper
                        ? run_local(request, *audio, language, reports)
                        : run_cloud(request, *audio, language, reports);
  std::error_code ec;
  fs::remove(*audio, ec);
  if (!transcript) return std::unexpected(transcript.error());

  if (auto saved = transcribe::save_transcript(request.project_dir, *transcript); !saved)
    return std::unexpected(failure(saved.error()));
  reports.patch(job::JobState::running(95), "transcribing", std::nullopt);
  const auto cues = captions::words_to_cues(transcript->words);
  if (cues.empty()) return std::unexpected(failure(manager::t("editor-captions-no-speech")));
  if (auto saved = captions::save_srt(request.project_dir, cues); !saved)
    return std::unexpected(failure(saved.error()));
  return cues.size();
}

}  // namespace

Result<std::string> service_url(const ServiceAddresses& services, std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  const bool loopback = base == "http://127.0.0.1" || base.starts_with("http://127.0.0.1:") ||
                        base.starts_with("http://127.0.0.1/");
  if (!base.starts_with("https://") && !(loopback && services.allow_loopback_http_for_tests))
    return std::unexpected(failure(fmt::format("refusing a service address that is not https: {}", base)));
  return fmt::format("{}/{}", base, path);
}

ModelFile model_file(settings::WhisperModel model) {
  // In the order of WhisperModel: tiny, base, small.
  static constexpr ModelFile kFiles[] = {
      {"ggml-tiny.bin", 75'000'000}, {"ggml-base.bin", 148'000'000}, {"ggml-small.bin", 488'000'000}};
  const auto index = static_cast<std::size_t>(model);
  return index < std::size(kFiles) ? kFiles[index] : kFiles[1];
}

fs::path models_dir() { return settings::config_dir() / "models"; }

bool model_ready(settings::WhisperModel model) { return model_file_whole(models_dir() / model_file(model).name); }

fs::path part_path(const fs::path& model_path) {
  fs::path part = model_path;
  part.replace_extension("part");
  return part;
}

ServiceAddresses ServiceAddresses::from_environment() {
  ServiceAddresses services;
  for (auto [name, address] : {std::pair{"PIVRA_SPEECH_TO_TEXT_URL", &services.speech_to_text},
                               std::pair{"PIVRA_MODELS_URL", &services.models}}) {
    const char* value = std::getenv(name);
    if (!value || base::trim_space(value).empty()) continue;
    *address = std::string(base::trim_space(value));
    services.allow_loopback_http_for_tests = true;
  }
  return services;
}

Result<fs::path> ensure_model_file(settings::WhisperModel model, const fs::path& models_dir,
                                   const ServiceAddresses& services, const std::atomic<bool>* cancel,
                                   const std::function<void(std::uint8_t)>& progress) {
  const ModelFile file = model_file(model);
  const fs::path model_path = models_dir / file.name;
  std::error_code ec;
  fs::create_directories(models_dir, ec);
  if (ec) return std::unexpected(failure(ec.message()));
  const fs::path part = part_path(model_path);
  PartFileClaim claim;
  if (!claim.take(part, cancel)) return std::unexpected(TranscribeError::cancellation());
  // A file that is no model (an earlier download that kept an error page)
  // is fetched again over it.
  if (model_file_whole(model_path)) return model_path;
  auto url = service_url(services, services.models, file.name);
  if (!url) return std::unexpected(url.error());
  TranscribeError last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto done = download_model_file(*url, part, cancel, file.assumed_size, progress);
    if (done && !model_file_whole(part)) {
      std::error_code size_ec;
      const auto got = fs::file_size(part, size_ec);
      done = std::unexpected(failure(manager::translate(
          "transcribe-model-not-a-model", {{"got", base::format_bytes(size_ec ? 0 : got)}})));
    }
    if (done) {
      fs::rename(part, model_path, ec);
      if (!ec) return model_path;
      last = failure(ec.message());
      break;
    }
    last = done.error();
    if (last.cancelled) break;
  }
  // A part that holds the beginning of the model stays for the next download
  // to go on from; anything else in its place goes.
  if (!model_file_whole(part)) fs::remove(part, ec);
  return std::unexpected(last);
}

TranscribeRequest TranscribeRequest::from_settings(const settings::TranscriptionSettings& s, fs::path project_dir,
                                                   std::uint64_t offset_ms) {
  TranscribeRequest r;
  r.project_dir = std::move(project_dir);
  r.provider = s.provider;
  r.tool_path = s.whisper_bin;
  r.model = s.whisper_model;
  r.language = s.language;
  r.audio_track = s.audio_track;
  r.api_key = s.elevenlabs_api_key;
  r.offset_ms = offset_ms;
  return r;
}

JobReports JobReports::of(const job::JobHandle& handle) {
  return {[handle](const job::JobState& state, const std::string& message, std::optional<json::Value> result) {
            handle.patch(state, message, std::move(result));
          },
          &handle.cancel_flag()};
}

void worker(const TranscribeRequest& request, const JobReports& reports) {
  auto cues = transcribe_and_save(request, reports);
  if (cues) {
    json::Object result;
    result.insert_or_assign("cues", json::Value::unsigned_int(*cues));
    reports.patch(job::JobState::done(), "", json::Value(std::move(result)));
  } else if (cues.error().cancelled) {
    reports.patch(job::JobState::cancelled(), "", std::nullopt);
  } else {
    reports.patch(job::JobState::failed(cues.error().text), cues.error().text, std::nullopt);
  }
}

std::expected<std::uint64_t, std::string> start(const job::JobManager& jobs, TranscribeRequest request) {
  auto handle = jobs.start(std::string(kJobKind));
  if (!handle) return std::unexpected(handle.error());
  if (auto run = run_on_thread(*handle, std::move(request)); !run) return std::unexpected(run.error());
  return handle->id();
}

std::expected<void, std::string> run_on_thread(const job::JobHandle& handle, TranscribeRequest request,
                                               const ThreadStarter& start_thread) {
  // The handle keeps the table and the cancel flag alive for the thread.
  auto body = [handle, request = std::move(request)] {
    base::set_current_thread_name(kThreadName);
    worker(request, JobReports::of(handle));
  };
  try {
    if (start_thread) start_thread(std::move(body));
    else std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    // No thread will ever end the row: it ends here, failed, with the reason.
    const std::string why = fmt::format("could not start the transcription thread: {}", e.what());
    handle.patch(job::JobState::failed(why), why);
    return std::unexpected(why);
  }
  return {};
}

std::optional<fs::path> track_path(const fs::path& project_dir, TrackKind kind) {
  auto project = project::Project::open(project_dir);
  if (!project) return std::nullopt;
  const auto& tracks = project->manifest.tracks;
  if (std::none_of(tracks.begin(), tracks.end(), [&](const store::Track& t) { return t.kind == kind; }))
    return std::nullopt;
  return store::session::resolve_track_path(project_dir, tracks, kind);
}

Result<fs::path> prepare_transcribe_audio(const std::string& ffmpeg, const fs::path& project_dir,
                                          TranscriptAudioTrack track) {
  const auto mic = track_path(project_dir, TrackKind::mic_audio);
  const auto system = track_path(project_dir, TrackKind::system_audio);
  switch (track) {
    case TranscriptAudioTrack::mic:
      if (!mic) return std::unexpected(failure("no mic track in this recording"));
      return transcribe::prepare_audio_16k(ffmpeg, *mic, project_dir);
    case TranscriptAudioTrack::system:
      if (!system) return std::unexpected(failure("no system audio in this recording"));
      return transcribe::prepare_audio_16k(ffmpeg, *system, project_dir);
    case TranscriptAudioTrack::mix:
      break;
  }
  if (!mic && !system) return std::unexpected(failure("no audio track in this recording"));
  if (!mic || !system) return transcribe::prepare_audio_16k(ffmpeg, mic ? *mic : *system, project_dir);
  const fs::path output = project_dir / kMixedAudioFile;
  return transcribe::run_media_converter(
      ffmpeg,
      {"-hide_banner", "-nostdin", "-y", "-i", mic->string(), "-i", system->string(), "-filter_complex",
       "[0:a][1:a]amix=inputs=2:duration=longest:dropout_transition=0,aresample=16000,"
       "aformat=sample_fmts=s16:channel_layouts=mono",
       "-c:a", "pcm_s16le", output.string()},
      output, "audio mix");
}

Result<void> download_model_file(const std::string& url, const fs::path& destination,
                                 const std::atomic<bool>* cancel, std::uint64_t assumed_size,
                                 const std::function<void(std::uint8_t)>& progress) {
  const auto cancelled = [&] { return cancel && cancel->load(); };
  std::optional<TranscribeError> stopped;  // why the sink stopped the transfer
  base::UniqueFd file;
  std::uint64_t total = 1, received = 0;
  // What an earlier attempt kept of the model goes on from where it broke off;
  // a server that sends the whole file again (200, not 206) writes it anew.
  std::error_code size_ec;
  const std::uint64_t kept = model_file_whole(destination) ? fs::file_size(destination, size_ec) : 0;
  const std::uint64_t resume_from = size_ec ? 0 : kept;
  http::Request request{"GET", url, {}, {}};
  if (resume_from != 0) request.headers.push_back({"Range", fmt::format("bytes={}-", resume_from)});
  std::uint8_t last_reported = 0;
  const auto stop = [&](TranscribeError why) {
    stopped = std::move(why);
    return false;
  };
  http::BodySink sink{
      [&](const http::Response& head) {
        const bool resumed = resume_from != 0 && head.status == 206;
        received = resumed ? resume_from : 0;
        total = std::max<std::uint64_t>(received + content_length(head).value_or(assumed_size - std::min(assumed_size, received)), 1);
        file.reset(::open(destination.c_str(), O_WRONLY | O_CREAT | (resumed ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0666));
        if (!file) return stop(failure(system_text(errno)));
        if (cancelled()) return stop(TranscribeError::cancellation());
        return true;
      },
      [&](std::string_view piece) {
        while (!piece.empty()) {
          const ssize_t n = ::write(file.get(), piece.data(), piece.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return stop(failure(system_text(n < 0 ? errno : EIO)));
          piece.remove_prefix(static_cast<std::size_t>(n));
          received += static_cast<std::uint64_t>(n);
        }
        const auto percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(received * 99 / total, 99));
        if (percent != last_reported) {
          last_reported = percent;
          if (progress) progress(percent);
        }
        if (cancelled()) return stop(TranscribeError::cancellation());
        return true;
      },
      // Also while the server sends nothing.
      [&] { return cancelled(); }};
  auto reply = http::agent(std::chrono::seconds(600), true).stream(request, sink);
  if (stopped) return std::unexpected(*stopped);
  if (!reply) {
    if (cancelled()) return std::unexpected(TranscribeError::cancellation());
    // The part kept is no beginning the server knows (the model changed, or
    // the part is whole): started over.
    if (resume_from != 0 && reply.error().kind == http::HttpError::Kind::status && reply.error().status == 416) {
      std::error_code ec;
      fs::remove(destination, ec);
      if (!ec) return download_model_file(url, destination, cancel, assumed_size, progress);
    }
    return std::unexpected(failure(reply.error().message()));
  }
  if (!file) {  // an empty body never opened the file
    file.reset(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) return std::unexpected(failure(system_text(errno)));
  }
  if (::close(file.release()) != 0) return std::unexpected(failure(system_text(errno)));
  return {};
}

void report_download(const JobReports& reports, std::uint8_t percent) {
  reports.patch(job::JobState::running(static_cast<float>(std::min<std::uint8_t>(percent, 100))), "downloading",
                std::nullopt);
}

void report_download(const job::JobHandle& handle, std::uint8_t percent) {
  report_download(JobReports::of(handle), percent);
}

bool validate_elevenlabs_key(const std::string& api_key, const ServiceAddresses& services) {
  auto url = service_url(services, services.speech_to_text, "/v1/user");
  if (!url) return false;
  http::Request request{"GET", *url, {{"xi-api-key", api_key}}, {}};
  return http::agent(std::chrono::seconds(10), true).send(request).has_value();
}

}  // namespace pivra::transcribe_job
