#include "export/burn_in.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "base/replace_file.h"
#include "base/utf8.h"
#include "export/ffmpeg_graph.h"
#include "model/transcript/ass.h"
#include "render/output_timeline.h"

namespace pivra::render_export {
namespace fs = std::filesystem;

std::string scratch_name(std::string_view prefix, std::string_view extension) {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("{}{}-{}.{}", prefix, ::getpid(), counter.fetch_add(1) + 1, extension);
}

namespace {

double clip_len(const project::TimelineClip& c) {
  return static_cast<double>(c.end_ms > c.start_ms ? c.end_ms - c.start_ms : 0) / scene::effective_speed(c.speed);
}

std::uint64_t round_ms(double v) { return static_cast<std::uint64_t>(std::llround(std::max(v, 0.0))); }

}  // namespace

// Clips may stand in any order (a sentence moved ahead of another), so the
// start is looked up in every clip, and the end only in the run of clips
// after it whose footage goes on forward: a range never reaches into a clip
// moved there from elsewhere.
std::optional<std::pair<std::uint64_t, std::uint64_t>> remap_range(const std::vector<project::TimelineClip>& clips,
                                                                   std::uint64_t a, std::uint64_t b) {
  if (clips.empty()) {
    if (a < b) return std::pair{a, b};
    return std::nullopt;
  }
  std::vector<double> starts(clips.size(), 0.0);
  for (std::size_t i = 1; i < clips.size(); ++i) starts[i] = starts[i - 1] + clip_len(clips[i - 1]);
  auto out_time = [&](std::size_t i, std::uint64_t t) {
    return starts[i] + static_cast<double>(t - clips[i].start_ms) / scene::effective_speed(clips[i].speed);
  };
  std::size_t s = 0;
  while (s < clips.size() && (clips[s].gap || a < clips[s].start_ms || a >= clips[s].end_ms)) ++s;
  if (s == clips.size()) return std::nullopt;
  const std::uint64_t out_a = round_ms(out_time(s, a));
  std::optional<std::uint64_t> out_b;
  for (std::size_t j = s; j < clips.size(); ++j) {
    const auto& c = clips[j];
    if (j > s && (c.start_ms < clips[j - 1].end_ms || b <= c.start_ms)) break;
    if (b <= c.end_ms) {
      if (!c.gap) out_b = round_ms(out_time(j, b));
      break;
    }
  }
  // An end in cut-out footage or a gap: the range ends with its start clip.
  if (!out_b) out_b = round_ms(starts[s] + clip_len(clips[s]));
  if (out_a >= *out_b) return std::nullopt;
  return std::pair{out_a, *out_b};
}

std::pair<std::vector<CaptionCue>, std::vector<CueStyle>> remap_cues_with_styles(
    const std::vector<project::TimelineClip>& clips, const std::vector<CaptionCue>& cues,
    const std::vector<CueStyle>& styles) {
  std::pair<std::vector<CaptionCue>, std::vector<CueStyle>> out;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const auto r = remap_range(clips, cues[i].start_ms, cues[i].end_ms);
    if (!r) continue;
    CaptionCue cue = cues[i];
    cue.start_ms = r->first;
    cue.end_ms = r->second;
    out.first.push_back(std::move(cue));
    out.second.push_back(i < styles.size() ? styles[i] : CueStyle{});
  }
  return out;
}

std::vector<project::KeystrokeOverlay> remap_keystrokes(const std::vector<project::TimelineClip>& clips,
                                                        const std::vector<project::KeystrokeOverlay>& labels) {
  std::vector<project::KeystrokeOverlay> out;
  for (const auto& label : labels) {
    const auto r = remap_range(clips, label.start_ms, label.end_ms);
    if (!r) continue;
    auto moved = label;
    moved.start_ms = r->first;
    moved.end_ms = r->second;
    out.push_back(std::move(moved));
  }
  return out;
}

namespace {

std::optional<fs::path> write_scratch(const fs::path& folder, std::string_view prefix, const std::string& text,
                                      std::string_view what) {
  const fs::path path = folder / scratch_name(prefix, "ass");
  if (auto written = base::replace_file(path, text); !written) {
    diag::log(fmt::format("{}: {}", what, written.error().message()));
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::optional<fs::path> prepare_burn_ass(const fs::path& folder, const std::vector<CaptionCue>& cues,
                                         const std::vector<CueStyle>& styles, const project::CaptionsStyle& style) {
  if (cues.empty()) return std::nullopt;
  return write_scratch(folder, ".pivra-captions-", captions::format_ass_with_words(cues, styles, style, {}),
                       "captions burn ass");
}

std::optional<fs::path> prepare_burn_keystrokes(const fs::path& folder,
                                                const std::vector<project::KeystrokeOverlay>& labels,
                                                const project::KeystrokeStyle& style) {
  if (labels.empty()) return std::nullopt;
  return write_scratch(folder, ".pivra-keys-", captions::format_keystroke_ass(labels, style), "keystroke burn ass");
}

bool has_subtitles_filter(const std::string& ffmpeg) {
  static std::mutex mutex;
  static std::map<std::string, bool> known;
  {
    std::lock_guard lock(mutex);
    if (auto it = known.find(ffmpeg); it != known.end()) return it->second;
  }
  bool found = false;
  if (auto run = base::run_to_end({ffmpeg, "-hide_banner", "-filters"},
                                  {base::Stdio::null, base::Stdio::pipe, base::Stdio::null})) {
    const std::string text = base::to_valid_utf8(run->out);
    std::size_t pos = 0;
    while (!found && pos < text.size()) {
      const auto end = std::min(text.find('\n', pos), text.size());
      std::string_view line(text.data() + pos, end - pos);
      pos = end + 1;
      const auto a = line.find_first_not_of(" \t");
      if (a == std::string_view::npos) continue;
      const auto b = line.find_first_of(" \t", a);
      if (b == std::string_view::npos) continue;
      const auto c = line.find_first_not_of(" \t", b);
      if (c == std::string_view::npos) continue;
      const auto d = line.find_first_of(" \t\r", c);
      found = line.substr(c, d == std::string_view::npos ? std::string_view::npos : d - c) == "subtitles";
    }
  }
  std::lock_guard lock(mutex);
  known[ffmpeg] = found;
  return found;
}

std::optional<std::string> join_subtitle_filters(const std::optional<fs::path>& captions,
                                                 const std::optional<fs::path>& keystrokes,
                                                 const std::string& ffmpeg) {
  if (!captions && !keystrokes) return std::nullopt;
  if (!has_subtitles_filter(ffmpeg)) {
    diag::log("export: ffmpeg lacks subtitles filter (libass); skip burn-in, sidecar only");
    return std::nullopt;
  }
  std::vector<std::string> parts;
  for (const auto* file : {&captions, &keystrokes}) {
    if (*file) parts.push_back(fmt::format("subtitles={}", escape_filter_value((*file)->string())));
  }
  return fmt::format("{}", fmt::join(parts, ","));
}

std::vector<CaptionCue> output_cues(const std::vector<project::TimelineClip>& clips,
                                    const std::vector<CaptionCue>& cues) {
  return remap_cues_with_styles(clips, cues, {}).first;
}

std::string output_caption_text(const std::vector<project::TimelineClip>& clips, const std::vector<CaptionCue>& cues,
                                CaptionFile kind) {
  const auto moved = output_cues(clips, cues);
  return kind == CaptionFile::vtt ? captions::format_vtt(moved) : captions::format_srt(moved);
}

void write_srt_sidecar(const fs::path& output, const std::vector<project::TimelineClip>& clips,
                       const std::vector<CaptionCue>& cues) {
  const std::string text = output_caption_text(clips, cues, CaptionFile::srt);
  if (text.empty()) return;
  fs::path path = output;
  path.replace_extension("srt");
  if (auto written = base::replace_file(path, text); !written) {
    diag::log(fmt::format("captions sidecar: {}", written.error().message()));
  }
}

ScratchFiles::~ScratchFiles() {
  for (const auto& p : paths) {
    std::error_code ignored;
    fs::remove(p, ignored);
  }
}

}  // namespace pivra::render_export
