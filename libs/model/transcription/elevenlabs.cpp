// The cloud speech-to-text request: the converted WAV uploaded as a
// multipart form with the user's key, the reply read into a transcript.

#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/replace_file.h"
#include "base/utf8.h"
#include "model/transcription/transcribe_job.h"
#include "net/http.h"

namespace pivra::transcribe_job {

namespace fs = std::filesystem;

namespace {

inline constexpr std::size_t kMaxReplyBytes = 10 * 1024 * 1024;

TranscribeError failure(std::string text) { return {std::move(text), false}; }

std::string mime_type(const fs::path& file) {
  const std::string ext = base::ascii_lower(file.extension().string());
  if (ext == ".wav") return "audio/wav";
  if (ext == ".mp3") return "audio/mpeg";
  if (ext == ".m4a" || ext == ".mp4") return "audio/mp4";
  if (ext == ".flac") return "audio/flac";
  if (ext == ".ogg" || ext == ".oga") return "audio/ogg";
  if (ext == ".webm") return "audio/webm";
  return "application/octet-stream";
}

// The reply body, or the error text the job shows.
std::expected<std::string, std::string> upload(const std::string& api_key, const fs::path& audio,
                                               const std::optional<std::string>& language,
                                               const ServiceAddresses& services) {
  std::vector<http::FormPart> parts = {{"model_id", "scribe_v1", std::nullopt, ""},
                                       {"timestamps_granularity", "word", std::nullopt, ""}};
  if (language) parts.push_back({"language_code", *language, std::nullopt, ""});
  auto bytes = base::read_file(audio);
  if (!bytes) return std::unexpected(fmt::format("read audio: {}", bytes.error().code.message()));
  parts.push_back({"file", std::move(*bytes), audio.filename().string(), mime_type(audio)});
  const http::Form form = http::multipart_form(parts);

  auto url = service_url(services, services.speech_to_text, "/v1/speech-to-text");
  if (!url) return std::unexpected(fmt::format("ElevenLabs request failed: {}", url.error().text));
  http::Request request{"POST", *url, {{"xi-api-key", api_key}, {"Content-Type", form.content_type}}, form.body};
  http::CappedBody reply_body;
  auto reply = http::agent(std::nullopt, true).stream(request, reply_body.capped(kMaxReplyBytes));
  if (reply_body.too_large)
    return std::unexpected(fmt::format("ElevenLabs read body: the reply is larger than {} bytes", kMaxReplyBytes));
  if (!reply) return std::unexpected(fmt::format("ElevenLabs request failed: {}", reply.error().message()));
  if (!base::is_valid_utf8(reply_body.body)) return std::unexpected("ElevenLabs read body: the reply is not valid UTF-8");
  return std::move(reply_body.body);
}

}  // namespace

void elevenlabs_worker(std::string api_key, fs::path audio, std::optional<std::string> language,
                       ServiceAddresses services, base::Sender<std::expected<std::string, std::string>> reply) {
  reply.send(upload(api_key, audio, language, services));
}

Result<transcribe::Transcript> run_elevenlabs(const std::string& api_key, const fs::path& audio,
                                              const std::optional<std::string>& language, std::uint64_t offset_ms,
                                              const std::atomic<bool>* cancel, const ServiceAddresses& services) {
  auto [sender, receiver] = base::channel<std::expected<std::string, std::string>>();
  // Detached: a cancelled upload finishes or fails on its own, and its
  // answer is dropped with the receiver.
  std::thread(elevenlabs_worker, api_key, audio, language, services, std::move(sender)).detach();
  std::optional<std::expected<std::string, std::string>> message;
  for (;;) {
    message = receiver.recv_for(transcribe::kPollInterval);
    if (message) break;
    if (cancel && cancel->load()) return std::unexpected(TranscribeError::cancellation());
    if (receiver.disconnected()) return std::unexpected(failure("ElevenLabs worker exited unexpectedly"));
  }
  if (!*message) return std::unexpected(failure(message->error()));
  auto document = json::parse_str(**message);
  if (!document) return std::unexpected(failure(fmt::format("ElevenLabs response parse: {}", document.error().message())));
  if (const json::Value* detail = document->get("detail")) {
    if (const std::string* text = detail->as_string()) return std::unexpected(failure(*text));
    if (const json::Value* m = detail->get("message"); m && m->as_string())
      return std::unexpected(failure(*m->as_string()));
    return std::unexpected(failure("ElevenLabs error"));
  }
  return transcribe::parse_elevenlabs(*document, offset_ms);
}

}  // namespace pivra::transcribe_job
