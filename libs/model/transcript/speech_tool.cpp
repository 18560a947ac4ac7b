#include "model/transcript/speech_tool.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/child_process.h"
#include "base/replace_file.h"
#include "base/saturating.h"

namespace pivra::transcribe {

namespace fs = std::filesystem;

namespace {

TranscribeError failure(std::string text) { return {std::move(text), false}; }

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// An unsigned decimal number (digits only) that fits 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Milliseconds from seconds, truncated; negative and non-numeric give 0.
std::uint64_t seconds_to_ms(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

std::optional<double> number_of(const json::Value* v) {
  const json::Number* n = v ? v->as_number() : nullptr;
  if (!n) return std::nullopt;
  return n->as_f64();
}

std::optional<std::uint32_t> u32_decimal(std::string_view text) {
  auto v = decimal(text);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// A speaker as the service names it: 3, "3", "speaker_3", "SPEAKER_03".
std::optional<std::uint32_t> speaker_of(const json::Value& v) {
  if (const json::Number* n = v.as_number()) {
    if (n->kind != json::Number::Kind::unsigned_int || n->u > std::numeric_limits<std::uint32_t>::max())
      return std::nullopt;
    return static_cast<std::uint32_t>(n->u);
  }
  const std::string* s = v.as_string();
  if (!s) return std::nullopt;
  std::string_view text = base::trim_space(*s);
  if (auto n = u32_decimal(text)) return n;
  while (text.starts_with("speaker_")) text.remove_prefix(8);
  while (text.starts_with("SPEAKER_")) text.remove_prefix(8);
  return u32_decimal(text);
}

}  // namespace

std::optional<std::string> find_whisper_cli_in(const std::optional<std::string>& custom,
                                               std::span<const std::string_view> well_known,
                                               std::string_view path_list) {
  std::error_code ec;
  if (custom && !custom->empty() && fs::exists(*custom, ec)) return *custom;
  for (std::string_view p : well_known)
    if (fs::exists(p, ec)) return std::string(p);
  return base::search_path("whisper-cli", path_list);
}

std::optional<std::string> find_whisper_cli(const std::optional<std::string>& custom) {
  const char* path = std::getenv("PATH");
  return find_whisper_cli_in(custom, kWellKnownToolPaths, path ? path : "");
}

Result<fs::path> run_media_converter(const std::string& ffmpeg, std::vector<std::string> args,
                                     const fs::path& output, std::string_view what) {
  args.insert(args.begin(), ffmpeg);
  auto run = base::run_to_end(args, {base::Stdio::null, base::Stdio::null, base::Stdio::pipe});
  if (!run) return std::unexpected(failure(fmt::format("failed to run ffmpeg: {}", run.error().message())));
  std::error_code ec;
  if (run->status.success() && fs::exists(output, ec)) return output;
  std::string line = base::last_line(run->err);
  return std::unexpected(failure(fmt::format("{} failed: {}", what, line.empty() ? "ffmpeg error" : line)));
}

Result<fs::path> prepare_audio_16k(const std::string& ffmpeg, const fs::path& input,
                                   const fs::path& project_dir) {
  const fs::path output = project_dir / kConvertedAudioFile;
  return run_media_converter(ffmpeg,
                             {"-hide_banner", "-nostdin", "-y", "-i", input.string(), "-ac", "1", "-ar",
                              "16000", "-c:a", "pcm_s16le", output.string()},
                             output, "audio convert");
}

fs::path whisper_output_base(const fs::path& audio) {
  fs::path base = audio;
  base.replace_extension("transcript");
  return base;
}

Result<Transcript> run_whisper(const std::string& tool, const fs::path& model, const fs::path& audio,
                               const std::optional<std::string>& language, std::uint64_t offset_ms,
                               const std::atomic<bool>* cancel) {
  const fs::path base = whisper_output_base(audio);
  const fs::path json_path = fs::path(base.string() + ".json");
  std::vector<std::string> args = {tool, "-m", model.string(), "-oj", "-ml", "1", "-of", base.string()};
  if (language) {
    args.push_back("-l");
    args.push_back(*language);
  }
  args.push_back("-f");
  args.push_back(audio.string());

  auto child = base::ChildProcess::spawn(args, {base::Stdio::inherit, base::Stdio::null, base::Stdio::null});
  if (!child)
    return std::unexpected(failure(fmt::format("failed to start whisper-cli: {}", child.error().message())));
  base::ExitStatus status;
  for (;;) {
    auto polled = child->try_wait();
    if (!polled)
      return std::unexpected(failure(fmt::format("whisper-cli wait failed: {}", polled.error().message())));
    if (*polled) {
      status = **polled;
      break;
    }
    if (cancel && cancel->load()) {
      child->kill();
      (void)child->wait();
      remove_quietly(json_path);
      return std::unexpected(TranscribeError::cancellation());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (!status.success()) {
    remove_quietly(json_path);
    return std::unexpected(failure(fmt::format("whisper-cli exited with {}", status.text())));
  }
  auto text = base::read_file(json_path);
  if (!text) return std::unexpected(failure(fmt::format("whisper output missing: {}", text.error().code.message())));
  remove_quietly(json_path);
  auto document = json::parse_str(*text);
  if (!document) return std::unexpected(failure(fmt::format("whisper output parse: {}", document.error().message())));
  return parse_whisper_json(*document, offset_ms);
}

std::optional<std::uint64_t> parse_whisper_time(const WTime0& time) {
  if (const auto* ms = std::get_if<std::uint64_t>(&time.value)) return *ms;
  std::string text(base::trim_space(std::get<std::string>(time.value)));
  for (char& c : text)
    if (c == ',') c = '.';
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (auto ms = decimal(digits)) return ms;

  std::vector<std::string_view> parts;
  for (std::string_view rest = text;;) {
    const auto colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  std::uint64_t hours = 0, minutes = 0;
  std::string_view seconds_part;
  if (parts.size() == 3) {
    auto h = decimal(parts[0]);
    auto m = decimal(parts[1]);
    if (!h || !m) return std::nullopt;
    hours = *h, minutes = *m, seconds_part = parts[2];
  } else if (parts.size() == 2) {
    auto m = decimal(parts[0]);
    if (!m) return std::nullopt;
    minutes = *m, seconds_part = parts[1];
  } else {
    return std::nullopt;
  }
  const auto point = seconds_part.find('.');
  auto seconds = decimal(seconds_part.substr(0, point));
  if (!seconds) return std::nullopt;
  std::uint64_t fraction_ms = 0;
  if (point != std::string_view::npos) {
    // The first three digits, as a decimal fraction; other characters skipped.
    int taken = 0;
    for (char c : seconds_part.substr(point + 1)) {
      if (c < '0' || c > '9') continue;
      if (taken == 3) break;
      fraction_ms = fraction_ms * 10 + static_cast<std::uint64_t>(c - '0');
      ++taken;
    }
    for (; taken < 3; ++taken) fraction_ms *= 10;
  }
  // Huge hours or minutes stop at the end of the range rather than wrap.
  return base::add_sat(base::add_sat(mul_sat(hours, 3'600'000), mul_sat(minutes, 60'000)),
                       base::add_sat(mul_sat(*seconds, 1000), fraction_ms));
}

Result<Transcript> parse_whisper_json(const json::Value& document, std::uint64_t offset_ms) {
  auto output = json::from_value<WOutput>(document);
  if (!output) return std::unexpected(failure(fmt::format("whisper output: {}", output.error().message())));
  Transcript t;
  t.engine = "whisper";
  for (const WTranscription& segment : output->transcription) {
    if (segment.tokens) {
      for (const WToken& token : *segment.tokens) {
        if (!token.offsets) continue;
        std::string_view text = base::trim_space(token.text);
        if (text.empty() || text.starts_with('[')) continue;
        t.words.push_back({base::add_sat(token.offsets->from, offset_ms),
                           base::add_sat(token.offsets->to, offset_ms), std::string(text), std::nullopt,
                           std::nullopt});
      }
      continue;
    }
    if (!segment.timestamps || !segment.text) continue;
    auto from = parse_whisper_time(segment.timestamps->from);
    auto to = parse_whisper_time(segment.timestamps->to);
    std::string_view text = base::trim_space(*segment.text);
    if (!from || !to || text.empty()) continue;
    t.words.push_back({base::add_sat(*from, offset_ms), base::add_sat(*to, offset_ms), std::string(text),
                       std::nullopt, std::nullopt});
  }
  t.segments = group_segments(t.words);
  return t;
}

Result<Transcript> parse_elevenlabs(const json::Value& reply, std::uint64_t offset_ms) {
  const json::Value* words = reply.get("words");
  if (!words || !words->as_array()) return std::unexpected(failure("ElevenLabs response has no words[]"));
  Transcript t;
  t.engine = "elevenlabs";
  for (const json::Value& item : *words->as_array()) {
    if (!item.as_object()) continue;
    if (const json::Value* type = item.get("type"); type && type->as_string() && *type->as_string() != "word")
      continue;
    const double start = number_of(item.get("start")).value_or(0);
    const double end = number_of(item.get("end")).value_or(start);
    const json::Value* text_value = item.get("text");
    if (!text_value) continue;
    const std::string* text = text_value->as_string();
    if (!text || base::trim_space(*text).empty()) continue;
    const json::Value* speaker = item.get("speaker_id");
    if (!speaker) speaker = item.get("speaker");
    std::optional<float> confidence;
    if (auto c = number_of(item.get("confidence"))) confidence = static_cast<float>(*c);
    t.words.push_back({base::add_sat(offset_ms, seconds_to_ms(start)), base::add_sat(offset_ms, seconds_to_ms(end)),
                       *text, speaker ? speaker_of(*speaker) : std::nullopt, confidence});
  }
  if (const json::Value* language = reply.get("language_code"); language && language->as_string())
    t.language = *language->as_string();
  t.segments = group_segments(t.words);
  return t;
}

}  // namespace pivra::transcribe
