#pragma once
// Advanced SubStation Alpha subtitles that the exporter burns into the
// picture: captions in the project's look with per-cue overrides and an
// optional per-word karaoke highlight, and keystroke labels placed by their
// corner or edge. Script resolution 384 × 288; style sizes are given for a
// 540-pixel-high frame.

#include <span>
#include <string>
#include <string_view>

#include "model/project/edit_decision.h"
#include "model/project/style_records.h"
#include "model/transcript/captions.h"
#include "model/transcript/transcript.h"

namespace pivra::captions {

std::string format_ass_with_words(std::span<const CaptionCue> cues, std::span<const CueStyle> cue_styles,
                                  const project::CaptionsStyle& style,
                                  std::span<const transcribe::TranscriptWord> words);

std::string format_keystroke_ass(std::span<const project::KeystrokeOverlay> labels,
                                 const project::KeystrokeStyle& style);

// "#RRGGBB" as an opaque ASS colour "&H00BBGGRR"; white when not six hex digits.
std::string ass_colour(std::string_view colour);
// With the transparency of `opacity` (0 to 1) in the alpha byte; black when
// not six hex digits.
std::string ass_colour_alpha(std::string_view colour, float opacity);
// Line feeds become ASS line breaks ("\N").
std::string ass_escape(std::string_view text);

}  // namespace pivra::captions
