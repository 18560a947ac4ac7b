#include "model/transcript/ass.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "base/saturating.h"
#include "model/project/font_stand_ins.h"
#include "model/project/text.h"

namespace pivra::captions {

namespace {

constexpr float kStyleFrameHeight = 540;
constexpr std::string_view kHighlightColour = "#FFCC00";

constexpr std::string_view kHeader =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 384\n"  // kScriptWidth
    "PlayResY: 288\n"  // kScriptHeight
    "WrapStyle: 2\n"
    "ScaledBorderAndShadow: yes\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";

constexpr std::string_view kEvents =
    "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";


// Commas separate ASS fields; a family this desktop lacks is named by its
// stand-in, none by the style's default.
std::string font_name(std::string_view font, std::string_view fallback) {
  std::string name(project::drawn_font(project::trim_white_space(font)));
  std::replace(name.begin(), name.end(), ',', ' ');
  return name.empty() ? std::string(fallback) : name;
}

std::string ass_time(std::uint64_t ms) {
  return fmt::format("{}:{:02}:{:02}.{:02}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000 / 10);
}

// "BBGGRR" of "#RRGGBB"; none when not six hex digits.
std::optional<std::string> bgr_hex(std::string_view colour) {
  std::string_view s = project::trim_white_space(colour);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6 || !std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  std::string out = fmt::format("{}{}{}", s.substr(4, 2), s.substr(2, 2), s.substr(0, 2));
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return out;
}

int keystroke_alignment(project::KeystrokePosition position) {
  using P = project::KeystrokePosition;
  switch (position) {
    case P::top_left: return 7;
    case P::top_center: return 8;
    case P::top_right: return 9;
    case P::bottom_left: return 1;
    case P::bottom_center: return 2;
    case P::bottom_right: return 3;
  }
  return 2;
}

constexpr std::string_view kOutlineColour = "&H00000000";

// The box or outline behind the text. libass draws the opaque box of border
// style 3 in the outline colour (the back colour only tints a shadow), so a
// box carries its colour in both.
struct Box {
  std::string back;
  int border_style;
  double outline;

  static Box opaque(std::string colour) { return {std::move(colour), 3, kCaptionBoxPadding}; }
  static Box outlined() { return {std::string(kOutlineColour), 1, kCaptionOutline}; }
  std::string_view outline_colour() const { return border_style == 3 ? std::string_view(back) : kOutlineColour; }
};

}  // namespace

int script_font_size(float size_at_540) {
  // Within what stays readable.
  float v = size_at_540 * kScriptHeight / kStyleFrameHeight;
  if (std::isnan(v)) return 8;
  return static_cast<int>(std::clamp(std::round(v), 8.0f, 48.0f));
}

bool caption_boxed(const project::CaptionsStyle& style, const CueStyle& cue) {
  return cue.highlight.has_value() || style.bg_opacity > 0.05f;
}

std::string ass_colour(std::string_view colour) {
  auto bgr = bgr_hex(colour);
  return "&H00" + bgr.value_or("FFFFFF");
}

std::string ass_colour_alpha(std::string_view colour, float opacity) {
  float transparency = std::round((1.0f - std::clamp(opacity, 0.0f, 1.0f)) * 255.0f);
  auto alpha = std::isnan(transparency) ? 0u : static_cast<unsigned>(transparency);
  return fmt::format("&H{:02X}{}", alpha, bgr_hex(colour).value_or("000000"));
}

std::string ass_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "\\N";
    else out.push_back(c);
  }
  return out;
}

std::string format_ass_with_words(std::span<const CaptionCue> cues, std::span<const CueStyle> cue_styles,
                                  const project::CaptionsStyle& style,
                                  std::span<const transcribe::TranscriptWord> words) {
  const std::string font = font_name(style.font, project::CaptionsStyle{}.font);
  const int size = script_font_size(style.size);
  const std::string primary = ass_colour(style.color);
  const std::string secondary = style.word_highlight ? ass_colour(kHighlightColour) : primary;
  const Box box = caption_boxed(style, CueStyle{})
                      ? Box::opaque(ass_colour_alpha(style.bg, std::min(style.bg_opacity, 1.0f)))
                      : Box::outlined();
  const int alignment = 8 - 3 * static_cast<int>(style.position);
  auto overrides = [&](std::size_t i) { return i < cue_styles.size() && cue_styles[i].is_override(); };

  std::string out(kHeader);
  out += fmt::format("Style: Default,{},{},{},{},{},{},0,0,0,0,100,100,0,0,{},{},0,{},{},{},{},1\n", font,
                     size, primary, secondary, box.outline_colour(), box.back, box.border_style, box.outline,
                     alignment, kCaptionMarginH, kCaptionMarginH, kCaptionMarginV);
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (!overrides(i)) continue;
    const CueStyle& cs = cue_styles[i];
    Box cue_box = cs.highlight ? Box::opaque(ass_colour(*cs.highlight)) : box;
    out += fmt::format("Style: Cue{},{},{},{},{},{},{},{},0,0,0,100,100,0,0,{},{},0,{},{},{},{},1\n", i, font,
                       cs.size ? script_font_size(*cs.size) : size, cs.color ? ass_colour(*cs.color) : primary,
                       secondary, cue_box.outline_colour(), cue_box.back, cs.bold ? -1 : 0,
                       cue_box.border_style, cue_box.outline, alignment, kCaptionMarginH, kCaptionMarginH,
                       kCaptionMarginV);
  }
  out += kEvents;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const CaptionCue& cue = cues[i];
    std::string text;
    if (style.word_highlight) {
      for (const auto& w : words) {
        if (!(w.start_ms < cue.end_ms && cue.start_ms < w.end_ms)) continue;
        if (!text.empty()) text.push_back(' ');
        text += fmt::format("{{\\k{}}}{}", std::max<std::uint64_t>(base::sub_sat(w.end_ms, w.start_ms) / 10, 1),
                            ass_escape(w.text));
      }
    }
    if (text.empty()) text = ass_escape(cue.text);
    out += fmt::format("Dialogue: 0,{},{},{},,0,0,0,,{}\n", ass_time(cue.start_ms), ass_time(cue.end_ms),
                       overrides(i) ? fmt::format("Cue{}", i) : std::string("Default"), text);
  }
  return out;
}

std::string format_keystroke_ass(std::span<const project::KeystrokeOverlay> labels,
                                 const project::KeystrokeStyle& style) {
  constexpr float kKeystrokeOpacity = 0.82f;
  constexpr float kKeystrokeBaseSize = 16;
  float scale = std::clamp(style.size, 0.8f, 2.5f);
  const std::string primary = ass_colour(style.color);
  std::string out(kHeader);
  const Box box = Box::opaque(ass_colour_alpha(style.bg, kKeystrokeOpacity));
  out += fmt::format("Style: Default,{},{},{},{},{},{},-1,0,0,0,100,100,0,0,{},{},0,2,24,24,18,1\n",
                     font_name(style.font, project::KeystrokeStyle{}.font), script_font_size(scale * kKeystrokeBaseSize), primary, primary,
                     box.outline_colour(), box.back, box.border_style, box.outline);
  out += kEvents;
  for (const auto& label : labels) {
    if (label.start_ms >= label.end_ms || project::trim_white_space(label.text).empty()) continue;
    out += fmt::format("Dialogue: 1,{},{},Default,,0,0,0,,{{\\an{}}}{}\n", ass_time(label.start_ms),
                       ass_time(label.end_ms), keystroke_alignment(label.position), ass_escape(label.text));
  }
  return out;
}

}  // namespace pivra::captions
