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

struct Hit {
  std::size_t clip = 0;
  double out = 0;
};

// The clip holding t and t's output time, or none (cut out, or past the end).
std::optional<Hit> locate(const std::vector<project::TimelineClip>& clips, std::uint64_t t) {
  double before = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const auto& c = clips[i];
    if (c.start_ms > t) return std::nullopt;
    if (t < c.end_ms) {
      return Hit{i, before + static_cast<double>(t - c.start_ms) / scene::effective_speed(c.speed)};
    }
    before += clip_len(c);
  }
  return std::nullopt;
}

std::uint64_t round_ms(double v) { return static_cast<std::uint64_t>(std::llround(std::max(v, 0.0))); }

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> remap_range(const std::vector<project::TimelineClip>& clips,
                                                                   std::uint64_t a, std::uint64_t b) {
  if (clips.empty()) {
    if (a < b) return std::pair{a, b};
    return std::nullopt;
  }
  const auto start = locate(clips, a);
  if (!start || clips[start->clip].gap) return std::nullopt;
  const std::uint64_t out_a = round_ms(start->out);
  std::uint64_t out_b = 0;
  if (const auto end = locate(clips, b); end && !clips[end->clip].gap) {
    out_b = round_ms(end->out);
  } else {
    double upto = 0;
    for (std::size_t i = 0; i <= start->clip; ++i) upto += clip_len(clips[i]);
    out_b = round_ms(upto);
  }
  if (out_a >= out_b) return std::nullopt;
  return std::pair{out_a, out_b};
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

void write_srt_sidecar(const fs::path& output, const std::vector<CaptionCue>& cues) {
  if (cues.empty()) return;
  fs::path path = output;
  path.replace_extension("srt");
  if (auto written = base::replace_file(path, captions::format_srt(cues)); !written) {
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
