#include "model/transcript/ass.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "model/transcript/tests/words.h"
#include "media/testing/media_probe.h"

namespace pivra::captions {
namespace {

using project::CaptionPosition;
using project::CaptionsStyle;
using project::KeystrokeOverlay;
using project::KeystrokePosition;
using project::KeystrokeStyle;
using transcribe::TranscriptWord;

constexpr std::string_view kEventsFormat =
    "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The lines of `ass` that begin with `prefix`.
std::vector<std::string> lines_with(const std::string& ass, std::string_view prefix) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < ass.size()) {
    std::size_t nl = ass.find('\n', pos);
    std::string line = ass.substr(pos, nl - pos);
    if (line.starts_with(prefix)) out.push_back(line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return out;
}

std::string default_style(const CaptionsStyle& style) {
  auto lines = lines_with(format_ass_with_words({}, {}, style, {}), "Style: Default,");
  return lines.empty() ? "" : lines[0];
}

using pivra::testing::word;

// ------------------------------------------------------------ values

TEST(AssValues, Colours) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // text, opaque, at opacity 0.6
      {"#FFCC00", "&H0000CCFF", "&H6600CCFF"},
      {"ffcc00", "&H0000CCFF", "&H6600CCFF"},
      {" ##a1b2c3 ", "&H00C3B2A1", "&H66C3B2A1"},
      {"#000000", "&H00000000", "&H66000000"},
      {"#FFF", "&H00FFFFFF", "&H66000000"},
      {"#GG0000", "&H00FFFFFF", "&H66000000"},
      {"", "&H00FFFFFF", "&H66000000"},
  };
  for (const auto& [text, opaque, alpha] : cases) {
    EXPECT_EQ(ass_colour(text), opaque) << text;
    EXPECT_EQ(ass_colour_alpha(text, 0.6f), alpha) << text;
  }
  const std::pair<float, const char*> opacities[] = {
      {0.5f, "&H80000000"}, {0.82f, "&H2E000000"}, {1.0f, "&H00000000"}, {0.0f, "&HFF000000"},
      {2.0f, "&H00000000"}, {-1.0f, "&HFF000000"}};
  for (const auto& [opacity, colour] : opacities) EXPECT_EQ(ass_colour_alpha("#000000", opacity), colour) << opacity;
  EXPECT_EQ(ass_escape("a\nb\\c{d}"), "a\\Nb\\c{d}");
}

TEST(AssCaptions, HeaderAndDefaultStyle) {
  CaptionsStyle style;
  style.size = 36;
  style.font = " Open, Sans ";
  style.color = "#FFCC00";
  style.bg = "#000000";
  style.bg_opacity = 0.5f;
  std::string ass = format_ass_with_words({}, {}, style, {});
  EXPECT_TRUE(ass.starts_with(
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\nWrapStyle: 2\nScaledBorderAndShadow: yes\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
      "Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,Open  Sans,19,&H0000CCFF,&H0000CCFF,&H80000000,&H80000000,0,0,0,0,100,100,0,0,3,6,0,2,20,20,16,1\n"));
  EXPECT_TRUE(ass.ends_with(kEventsFormat));
  EXPECT_EQ(kEventsFormat.size(), 90u);

  // A thin background gives an outline instead of a box.
  style.bg_opacity = 0.05f;
  style.font = "";
  EXPECT_EQ(default_style(style),
            "Style: Default,Helvetica,19,&H0000CCFF,&H0000CCFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1.5,0,2,20,20,16,1");
}

TEST(AssCaptions, SizesAlignmentsAndHighlight) {
  const std::pair<float, std::string> sizes[] = {{36, ",19,"}, {200, ",48,"}, {5, ",8,"}, {-3, ",8,"}, {15.9375f, ",9,"}};
  for (const auto& [size, field] : sizes) {
    CaptionsStyle style;
    style.size = size;
    EXPECT_NE(default_style(style).find("Helvetica" + field), std::string::npos) << size;
  }
  const std::pair<CaptionPosition, std::string> positions[] = {
      {CaptionPosition::top, ",8,20,20,16,1"}, {CaptionPosition::center, ",5,20,20,16,1"},
      {CaptionPosition::bottom, ",2,20,20,16,1"}};
  for (const auto& [position, tail] : positions) {
    CaptionsStyle style;
    style.position = position;
    EXPECT_TRUE(default_style(style).ends_with(tail));
  }
  CaptionsStyle style;
  style.word_highlight = true;
  style.color = "#112233";
  EXPECT_NE(default_style(style).find(",&H00332211,&H0000CCFF,"), std::string::npos);
}

TEST(AssCaptions, CueOverrides) {
  CaptionsStyle style;
  style.bg_opacity = 0;
  std::vector<CaptionCue> cues = {{0, 1000, "a"}, {1000, 2000, "b\nc"}, {2000, 3000, "d"}, {3000, 3723'456, "e"}, {4'000'000, 4'000'001, ""}};
  std::vector<CueStyle> styles(4);
  styles[1] = {std::nullopt, "#00FF00", false, std::nullopt};
  styles[2] = {"#FF0000", std::nullopt, false, 72.0f};
  styles[3].bold = true;
  std::string ass = format_ass_with_words(cues, styles, style, {});
  EXPECT_EQ(lines_with(ass, "Style: "),
            (std::vector<std::string>{
                "Style: Default,Helvetica,9,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1.5,0,2,20,20,16,1",
                "Style: Cue1,Helvetica,9,&H00FFFFFF,&H00FFFFFF,&H0000FF00,&H0000FF00,0,0,0,0,100,100,0,0,3,6,0,2,20,20,16,1",
                "Style: Cue2,Helvetica,38,&H000000FF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1.5,0,2,20,20,16,1",
                "Style: Cue3,Helvetica,9,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,1.5,0,2,20,20,16,1"}));
  EXPECT_EQ(lines_with(ass, "Dialogue: "),
            (std::vector<std::string>{
                "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,a",
                "Dialogue: 0,0:00:01.00,0:00:02.00,Cue1,,0,0,0,,b\\Nc",
                "Dialogue: 0,0:00:02.00,0:00:03.00,Cue2,,0,0,0,,d",
                "Dialogue: 0,0:00:03.00,1:02:03.45,Cue3,,0,0,0,,e",
                "Dialogue: 0,1:06:40.00,1:06:40.00,Default,,0,0,0,,"}));
}

TEST(AssCaptions, KaraokeWords) {
  CaptionsStyle style;
  style.word_highlight = true;
  std::vector<CaptionCue> cues = {{1000, 2000, "fallback"}, {5000, 6000, "no words here"}};
  std::vector<TranscriptWord> words = {word(0, 1000, "before"), word(900, 1300, "Hello"), word(1400, 1905, "a\nb"),
                                       word(1995, 2000, "x"), word(2000, 2100, "after")};
  auto dialogue = lines_with(format_ass_with_words(cues, {}, style, words), "Dialogue: ");
  ASSERT_EQ(dialogue.size(), 2u);
  EXPECT_EQ(dialogue[0], "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\k40}Hello {\\k50}a\\Nb {\\k1}x");
  EXPECT_EQ(dialogue[1], "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,no words here");
  style.word_highlight = false;
  EXPECT_TRUE(lines_with(format_ass_with_words(cues, {}, style, words), "Dialogue: ")[0].ends_with(",,fallback"));
}

TEST(AssKeystrokes, StyleAndLines) {
  KeystrokeStyle style;
  style.font = "Mono, Bold";
  style.color = "#FFFFFF";
  style.bg = "#000000";
  std::vector<KeystrokeOverlay> labels = {
      {1, 0, 500, "Ctrl+C", KeystrokePosition::top_left},
      {2, 500, 500, "empty span", KeystrokePosition::top_left},
      {3, 600, 700, "  \n ", KeystrokePosition::top_left},
      {4, 700, 900, " Alt\nTab ", KeystrokePosition::bottom_right},
  };
  std::string ass = format_keystroke_ass(labels, style);
  EXPECT_EQ(lines_with(ass, "Style: "),
            std::vector<std::string>{
                "Style: Default,Mono  Bold,9,&H00FFFFFF,&H00FFFFFF,&H2E000000,&H2E000000,-1,0,0,0,100,100,0,0,3,6,0,2,24,24,18,1"});
  EXPECT_EQ(lines_with(ass, "Dialogue: "),
            (std::vector<std::string>{"Dialogue: 1,0:00:00.00,0:00:00.50,Default,,0,0,0,,{\\an7}Ctrl+C",
                                      "Dialogue: 1,0:00:00.70,0:00:00.90,Default,,0,0,0,,{\\an3} Alt\\NTab "}));
  const std::pair<float, std::string> sizes[] = {{1, ",9,"}, {3, ",21,"}, {0.1f, ",8,"}, {2.5f, ",21,"}};
  for (const auto& [size, field] : sizes) {
    style.size = size;
    auto line = lines_with(format_keystroke_ass({}, style), "Style: ")[0];
    EXPECT_NE(line.find(field), std::string::npos) << size << ": " << line;
  }
  const std::pair<KeystrokePosition, std::string> positions[] = {
      {KeystrokePosition::top_left, "{\\an7}"},    {KeystrokePosition::top_center, "{\\an8}"},
      {KeystrokePosition::top_right, "{\\an9}"},   {KeystrokePosition::bottom_left, "{\\an1}"},
      {KeystrokePosition::bottom_center, "{\\an2}"}, {KeystrokePosition::bottom_right, "{\\an3}"}};
  for (const auto& [position, tag] : positions) {
    std::vector<KeystrokeOverlay> one = {{1, 0, 10, "k", position}};
    EXPECT_NE(format_keystroke_ass(one, style).find(tag + "k\n"), std::string::npos) << tag;
  }
}

// The family named in the script is one this desktop has: the default, and
// the stand-in of a family a project saved under another desktop's name.
TEST(AssKeystrokes, NamesAnInstalledFamilyForFontsThisDesktopLacks) {
  const struct {
    std::string_view saved;
    std::string_view named;
  } cases[] = {{"SF Pro", "Noto Sans"},         {" SF Pro Text ", "Noto Sans"}, {"PingFang SC", "Noto Sans CJK SC"},
               {"DejaVu Serif", "DejaVu Serif"}, {"sf pro", "sf pro"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    KeystrokeStyle keys;
    keys.font = c.saved;
    CaptionsStyle captions;
    captions.font = c.saved;
    const std::string field = fmt::format("Style: Default,{},", c.named);
    EXPECT_TRUE(lines_with(format_keystroke_ass({}, keys), "Style: ")[0].starts_with(field));
    EXPECT_TRUE(default_style(captions).starts_with(field)) << default_style(captions);
  }
  // None named: each style's default.
  KeystrokeStyle keys;
  keys.font.clear();
  EXPECT_TRUE(lines_with(format_keystroke_ass({}, keys), "Style: ")[0].starts_with("Style: Default,Noto Sans,"));
  CaptionsStyle captions;
  captions.font.clear();
  EXPECT_TRUE(default_style(captions).starts_with("Style: Default,Helvetica,"));
}

// ------------------------------------------------------------ burnt in by libass

// One frame at `at_s` of a black 384 × 288 clip with the file burnt in, as RGB.
std::vector<std::uint8_t> burn_frame(const std::filesystem::path& ass, double at_s) {
  auto out = media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=black:s=384x288:r=10:d=3", "-vf",
       "ass=filename=" + ass.string(), "-ss", std::to_string(at_s), "-frames:v", "1", "-f", "rawvideo",
       "-pix_fmt", "rgb24", "pipe:1"});
  if (!out) return {};
  return {out->begin(), out->end()};
}

struct Region {
  int x0, y0, x1, y1;
};

// Pixels of a region that match `pred(r, g, b)`.
template <class Pred>
int count(const std::vector<std::uint8_t>& rgb, Region r, Pred pred) {
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const std::uint8_t* p = &rgb[static_cast<std::size_t>(y * 384 + x) * 3];
      n += pred(p[0], p[1], p[2]) ? 1 : 0;
    }
  return n;
}

bool bright(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
bool yellow(int r, int g, int b) { return r > 200 && g > 150 && g < 230 && b < 90; }

constexpr Region kTop{0, 0, 384, 96}, kBottom{0, 192, 384, 288};

TEST(AssBurnIn, LibassPlacesCaptionsBoxesAndKaraoke) {
  testing::TempDir dir;
  CaptionsStyle style;
  style.size = 40;
  style.color = "#FFFFFF";
  style.bg_opacity = 0;
  style.word_highlight = true;
  std::vector<CaptionCue> cues = {{0, 2000, "HELLO WORLD"}, {2000, 3000, "BOX"}};
  std::vector<CueStyle> cue_styles(2);
  cue_styles[1].highlight = "#0000FF";  // an opaque blue box
  std::vector<TranscriptWord> words = {word(0, 1000, "HELLO"), word(1000, 2000, "WORLD")};
  auto file = dir.path() / "captions.ass";
  testing::write_text(file, format_ass_with_words(cues, cue_styles, style, words));

  auto early = burn_frame(file, 0.5);
  ASSERT_EQ(early.size(), 384u * 288 * 3);
  EXPECT_GT(count(early, kBottom, bright), 50) << "the spoken word in the text colour, at the bottom";
  EXPECT_GT(count(early, kBottom, yellow), 50) << "the next word in the highlight colour";
  EXPECT_EQ(count(early, kTop, bright), 0);
  auto late = burn_frame(file, 1.5);
  EXPECT_EQ(count(late, kBottom, yellow), 0) << "every word spoken";
  auto boxed = burn_frame(file, 2.5);
  EXPECT_GT(count(boxed, kBottom, [](int r, int g, int b) { return r < 30 && g < 30 && b > 220; }), 500);

  style.position = CaptionPosition::top;
  style.word_highlight = false;
  testing::write_text(file, format_ass_with_words(cues, {}, style, words));
  auto top = burn_frame(file, 0.5);
  EXPECT_GT(count(top, kTop, bright), 50);
  EXPECT_EQ(count(top, kBottom, bright), 0);
}

TEST(AssBurnIn, LibassPlacesKeystrokeLabels) {
  testing::TempDir dir;
  KeystrokeStyle style;
  style.size = 2.5f;
  style.bg = "#FF0000";
  std::vector<KeystrokeOverlay> labels = {{1, 0, 1000, "Ctrl+C", KeystrokePosition::top_left},
                                          {2, 1000, 2000, "Ctrl+V", KeystrokePosition::bottom_right}};
  auto file = dir.path() / "keys.ass";
  testing::write_text(file, format_keystroke_ass(labels, style));
  auto red = [](int r, int g, int b) { return r > 150 && g < 60 && b < 60; };  // the box, 82 % opaque
  constexpr Region kTopLeft{0, 0, 192, 144}, kBottomRight{192, 144, 384, 288};
  auto first = burn_frame(file, 0.5);
  ASSERT_EQ(first.size(), 384u * 288 * 3);
  EXPECT_GT(count(first, kTopLeft, red), 200);
  EXPECT_EQ(count(first, kBottomRight, red), 0);
  auto second = burn_frame(file, 1.5);
  EXPECT_EQ(count(second, kTopLeft, red), 0);
  EXPECT_GT(count(second, kBottomRight, red), 200);
}

}  // namespace
}  // namespace pivra::captions
