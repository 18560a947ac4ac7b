#pragma once
// Captions and keystroke labels burned into a media-converter export: moved
// from the recording's time onto the output timeline, written as hidden ASS
// files in the output folder for the "subtitles" filter, and the captions
// written again as an .srt file beside the finished export. Every failure
// here drops the burn-in or the side file, never the export.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/project/edit_decision.h"
#include "model/transcript/captions.h"

namespace pivra::render_export {

using captions::CaptionCue;
using captions::CueStyle;

// A name for one export's hidden file: "<prefix><pid>-<n>.<ext>", n counted
// per process, so two exports at once never share a file.
std::string scratch_name(std::string_view prefix, std::string_view extension);

// A recording range on the output timeline, or none when it starts in
// cut-out footage or a gap; one that ends in cut-out footage or a gap ends
// where its start clip ends.
std::optional<std::pair<std::uint64_t, std::uint64_t>> remap_range(
    const std::vector<project::TimelineClip>& clips, std::uint64_t a, std::uint64_t b);

std::pair<std::vector<CaptionCue>, std::vector<CueStyle>> remap_cues_with_styles(
    const std::vector<project::TimelineClip>& clips, const std::vector<CaptionCue>& cues,
    const std::vector<CueStyle>& styles);
std::vector<project::KeystrokeOverlay> remap_keystrokes(const std::vector<project::TimelineClip>& clips,
                                                        const std::vector<project::KeystrokeOverlay>& labels);

std::optional<std::filesystem::path> prepare_burn_ass(const std::filesystem::path& folder,
                                                      const std::vector<CaptionCue>& cues,
                                                      const std::vector<CueStyle>& styles,
                                                      const project::CaptionsStyle& style);
std::optional<std::filesystem::path> prepare_burn_keystrokes(
    const std::filesystem::path& folder, const std::vector<project::KeystrokeOverlay>& labels,
    const project::KeystrokeStyle& style);

// Whether the converter has the libass "subtitles" filter; asked once per
// converter path and remembered.
bool has_subtitles_filter(const std::string& ffmpeg);

// "subtitles=<file>" for each file given, joined with ","; none when neither
// is given or the converter lacks the filter.
std::optional<std::string> join_subtitle_filters(const std::optional<std::filesystem::path>& captions,
                                                 const std::optional<std::filesystem::path>& keystrokes,
                                                 const std::string& ffmpeg);

// The recording's cues on the output timeline (see remap_range): every
// caption file written for a produced video holds these.
std::vector<CaptionCue> output_cues(const std::vector<project::TimelineClip>& clips,
                                    const std::vector<CaptionCue>& cues);

enum class CaptionFile { srt, vtt };
// The text of a caption file of the produced video; empty when no cue is kept.
std::string output_caption_text(const std::vector<project::TimelineClip>& clips, const std::vector<CaptionCue>& cues,
                                CaptionFile kind);

// <output stem>.srt beside the output, when a cue is kept; the cues are the
// recording's, moved here.
void write_srt_sidecar(const std::filesystem::path& output, const std::vector<project::TimelineClip>& clips,
                       const std::vector<CaptionCue>& cues);

// Removes the files it holds when it goes.
struct ScratchFiles {
  std::vector<std::filesystem::path> paths;
  ScratchFiles() = default;
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;
  ~ScratchFiles();
  void add(const std::optional<std::filesystem::path>& p) {
    if (p) paths.push_back(*p);
  }
};

}  // namespace pivra::render_export
