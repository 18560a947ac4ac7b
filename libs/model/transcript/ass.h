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

// The script's frame: sizes, margins and borders are in its pixels, scaled
// to the video's width across and to its height up and down (a 16:9 video
// has its borders a third wider than high).
inline constexpr float kScriptWidth = 384, kScriptHeight = 288;
// A style size (given for a 540-line frame) in whole script pixels, 8 to 48.
// The renderer gives a font of that size that height from its OS/2 window
// ascent to its descent, not from its em.
int script_font_size(float size_at_540);
// A caption's distance from the frame's top or bottom edge (to its text)
// and from its sides.
inline constexpr int kCaptionMarginV = 16, kCaptionMarginH = 20;
// The padding of a caption's opaque box around its text, and the outline of
// a caption drawn without a box.
inline constexpr double kCaptionBoxPadding = 6, kCaptionOutline = 1.5;
// Whether a caption is drawn on an opaque box: its own highlight, or a
// background opaque enough to see.
bool caption_boxed(const project::CaptionsStyle& style, const CueStyle& cue);

// "#RRGGBB" as an opaque ASS colour "&H00BBGGRR"; white when not six hex digits.
std::string ass_colour(std::string_view colour);
// With the transparency of `opacity` (0 to 1) in the alpha byte; black when
// not six hex digits.
std::string ass_colour_alpha(std::string_view colour, float opacity);
// Line feeds become ASS line breaks ("\N").
std::string ass_escape(std::string_view text);

}  // namespace pivra::captions
