#include "recognize/vision_ocr.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <span>

#include <QImage>

#include <omp.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "recognize/tests/check_box_fixture.h"
#include "recognize/tests/test_image.h"
#include "base/command_runner.h"
#include "recognize/text_raster.h"
#include "recognize/unicode_space.h"

namespace pivra::capture {
inline void PrintTo(const CaptureError& e, std::ostream* os) { *os << e.debug(); }
}  // namespace pivra::capture

namespace {

using namespace pivra::recognize;
using pivra::capture::CaptureError;

// A picture with text and codes drawn into it.
struct Image : pivra::recognize::test_images::TestImage {
  using TestImage::TestImage;
  auto text_layout() const { return vision_ocr::recognize_layout(bgra, width, height); }
  auto qr_layout() const { return vision_ocr::recognize_qr_layout(bgra, width, height); }
};

void expect_inside(const OcrLine& line, const Image& image) {
  EXPECT_GE(line.x, 0);
  EXPECT_GE(line.y, 0);
  EXPECT_GE(line.width, 1);
  EXPECT_GE(line.height, 1);
  EXPECT_LE(line.x + line.width, image.width + 0.01f);
  EXPECT_LE(line.y + line.height, image.height + 0.01f);
}

// Lets every engine go idle and be released, so that what a call loads can be counted.
void release_all_engines() {
  vision_ocr::set_engine_idle_period(std::chrono::milliseconds(50));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (vision_ocr::loaded_engines() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  vision_ocr::set_engine_idle_period(std::chrono::seconds(60));
}

TEST(PrepareImageTest, BorderAndEnlargementFollowTheSmallerSide) {
  struct Case {
    std::uint32_t width, height;
    std::uint32_t canvas_width, canvas_height, scale;
  };
  for (const Case c : {Case{100, 40, 396, 216, 3}, Case{2, 2, 340, 340, 10},
                       Case{287, 10, 638, 84, 2}, Case{400, 300, 432, 332, 1}}) {
    const Image image(c.width, c.height, 200);
    const auto prepared = vision_ocr::prepare_image(image.bgra, c.width, c.height, "too small");
    ASSERT_TRUE(prepared) << c.width << "x" << c.height;
    EXPECT_EQ(prepared->width, c.canvas_width);
    EXPECT_EQ(prepared->height, c.canvas_height);
    EXPECT_EQ(prepared->scale, c.scale);
    EXPECT_EQ(prepared->bgra.size(), std::size_t{c.canvas_width} * c.canvas_height * 4);
  }
}

TEST(PrepareImageTest, TheBorderTakesTheMeanColourAndAlphaIsOpaque) {
  Image image(400, 300, 0);
  for (std::size_t i = 0; i < image.bgra.size() / 2; ++i) {
    image.bgra[i] = 100;  // the top half BGRA = 100, alpha included
  }
  const auto prepared = vision_ocr::prepare_image(image.bgra, 400, 300, "too small");
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->bgra[0], 50);
  EXPECT_EQ(prepared->bgra[3], 255);
  const std::size_t inside = (std::size_t{16} * prepared->width + 16) * 4;
  EXPECT_EQ(prepared->bgra[inside], 100);
  EXPECT_EQ(prepared->bgra[inside + 3], 255);
}

TEST(RecognizeTest, TooSmallImagesAndShortBuffersAreRejected) {
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
  };
  for (const Case c : {Case{1, 100, 400}, Case{100, 1, 400}, Case{10, 10, 399}, Case{0, 0, 0},
                       Case{0xffffffff, 0xffffffff, 16}}) {
    const std::vector<std::uint8_t> pixels(c.bytes, 255);
    const auto text = vision_ocr::recognize_layout(pixels, c.width, c.height);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), CaptureError::target_unavailable("ocr image buffer is empty or too small"));
    const auto qr = vision_ocr::recognize_qr_layout(pixels, c.width, c.height);
    ASSERT_FALSE(qr);
    EXPECT_EQ(qr.error().message(), "capture target unavailable: qr image buffer is empty or too small");
  }
}

TEST(RecognizeTest, TwoRenderedLinesComeBackAsTwoLinesWithBoxesInInputCoordinates) {
  struct Case {
    const char* name;
    std::uint8_t background;
    std::uint32_t ink;
  };
  for (const Case c : {Case{"dark on light", 255, 0xff000000}, Case{"light on dark", 30, 0xffe0e0e0}}) {
    SCOPED_TRACE(c.name);
    Image image(520, 180, c.background);
    image.draw_text("Hello World\nSecond line here", 30, 30, 40, c.ink);
    const auto layout = image.text_layout();
    ASSERT_TRUE(layout) << layout.error().message();
    ASSERT_EQ(layout->lines.size(), 2u) << layout->text();
    EXPECT_EQ(layout->lines[0].text, "Hello World");
    EXPECT_EQ(layout->lines[1].text, "Second line here");
    EXPECT_EQ(layout->text(), "Hello World\nSecond line here");
    for (const auto& line : layout->lines) {
      expect_inside(line, image);
      EXPECT_NEAR(line.x, 30 + 12, 6);  // the rasteriser's left margin
    }
    EXPECT_LT(layout->lines[0].y + layout->lines[0].height, layout->lines[1].y + 4);
    EXPECT_GT(layout->lines[1].width, layout->lines[0].width);
  }
}

TEST(RecognizeTest, ManyLinesReadSideBySideComeBackInOrder) {
  const std::vector<std::string> words = {"apple", "banana", "cherry", "damson", "elder",
                                          "fig", "grape", "hazel", "iris", "juniper"};
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += fmt::format("{}Line {} {}", i == 0 ? "" : "\n", i + 1, words[i]);
  }
  Image image(420, 520);
  image.draw_text(text.c_str(), 26, 10, 10);
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  // The mixed Chinese and English model now and then drops a space between
  // Latin words, so spaces are left out of the comparison.
  auto squeeze = [](std::string s) {
    std::erase(s, ' ');
    return s;
  };
  EXPECT_EQ(squeeze(layout->text()), squeeze(text));
  for (std::size_t i = 1; i < layout->lines.size(); ++i) {
    EXPECT_GT(layout->lines[i].y, layout->lines[i - 1].y);
  }
}

TEST(RecognizeTest, ASmallImageIsEnlargedAndItsBoxesMappedBack) {
  Image image(100, 40);
  image.draw_text("OCR 42", 20, -8, -8);
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->lines.size(), 1u) << layout->text();
  EXPECT_EQ(layout->lines[0].text, "OCR 42");
  expect_inside(layout->lines[0], image);
  EXPECT_NEAR(layout->lines[0].x, 4, 4);
}

TEST(RecognizeTest, ChineseTextIsRead) {
  Image image(360, 100);
  image.draw_text("文字识别", 40, 10, 10);
  const auto text = recognize_text(image.bgra, image.width, image.height);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "文字识别");
}

// A real terminal's crop (xterm, DejaVu Sans Mono and Noto Sans CJK at 24 px)
// whose bottom edge cuts into the cursor's box: the layout found the Chinese
// line in a top and a bottom part and missed the left sweep of "第".
TEST(RecognizeTest, ATerminalCropCuttingIntoTheCursorReadsItsChineseLine) {
  QImage crop(QStringLiteral(PIVRA_RECOGNIZE_TEST_DATA "/terminal_two_lines.png"));
  ASSERT_FALSE(crop.isNull());
  crop = crop.convertToFormat(QImage::Format_ARGB32);
  std::vector<std::uint8_t> bgra(crop.constBits(), crop.constBits() + crop.sizeInBytes());
  const auto text = recognize_text(bgra, crop.width(), crop.height());
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Hello World\n第二行");
}

TEST(RecognizeTest, AnImageWithoutTextOrCodesGivesAnEmptyLayout) {
  const Image image(300, 200, 230);
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->lines.empty());
  EXPECT_EQ(recognize_text(image.bgra, image.width, image.height).value(), "");
  const auto qr = image.qr_layout();
  ASSERT_TRUE(qr);
  EXPECT_TRUE(qr->lines.empty());
}

// Spaces left out: the models now and then drop or add one between words.
std::string squeeze(std::string s) {
  std::erase(s, ' ');
  return s;
}

TEST(RecognizeTest, ColouredTextIsReadOnDarkAndLightThemes) {
  struct Case {
    const char* name;
    std::uint8_t background;
    std::uint32_t ink;  // red in the low byte
  };
  const Case cases[] = {
      {"red on dark", 0x1e, 0xff0000cd},   {"blue on dark", 0x1e, 0xffee0000},
      {"green on dark", 0x1e, 0xff00cd00}, {"red on light", 255, 0xff0000cd},
      {"blue on light", 255, 0xffcd0000},  {"green on light", 255, 0xff00a000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(560, 150, c.background);
    const std::uint32_t text_colour = c.background < 128 ? 0xffd0d0d0 : 0xff202020;  // the theme's own text
    image.draw_text("make: building the project", 20, 10, 8, text_colour, "DejaVu Sans Mono");
    image.draw_text("error: missing header file", 20, 10, 48, c.ink, "DejaVu Sans Mono");
    image.draw_text("finished in 12 seconds", 20, 10, 88, text_colour, "DejaVu Sans Mono");
    const auto layout = image.text_layout();
    ASSERT_TRUE(layout) << layout.error().message();
    ASSERT_EQ(layout->lines.size(), 3u) << layout->text();
    EXPECT_EQ(squeeze(layout->lines[1].text), "error:missingheaderfile");
  }
}

TEST(RecognizeTest, EveryBandOfAColouredScreenIsRead) {
  // Full-width bands of strong colours, as status pages and banners have:
  // one conversion for the whole screen leaves some of them without contrast.
  struct Band {
    std::uint32_t paper;  // 0xRRGGBB
    std::uint32_t ink;    // red in the low byte
    const char* text;
  };
  const Band bands[] = {
      {0x1f4fbf, 0xffffffff, "Deploying release candidate seven"},
      {0xc62828, 0xffffffff, "Three checks failed on the build"},
      {0xf6d629, 0xff202020, "Warning: disk space is running low"},
      {0x2e7d32, 0xffffffff, "All services are healthy again"},
      {0xf6d629, 0xff303030, "Maintenance window starts at noon"},
      {0x1f4fbf, 0xffe0e0e0, "Queue length back under a hundred"},
      {0xc62828, 0xfff0f0f0, "Rollback finished without errors"},
  };
  constexpr std::uint32_t kBand = 64;
  Image image(900, kBand * std::size(bands));
  for (std::size_t i = 0; i < std::size(bands); ++i) {
    for (std::uint32_t y = 0; y < kBand; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        std::uint8_t* d = &image.bgra[((i * kBand + y) * image.width + x) * 4];
        d[0] = bands[i].paper & 0xff, d[1] = (bands[i].paper >> 8) & 0xff, d[2] = bands[i].paper >> 16;
      }
    }
    image.draw_text(bands[i].text, 22, 24, static_cast<int>(i * kBand + 16), bands[i].ink);
  }
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  std::vector<std::string> expected, read;
  for (const Band& b : bands) expected.push_back(squeeze(b.text));
  for (const auto& line : layout->lines) read.push_back(squeeze(line.text));
  EXPECT_EQ(read, expected) << layout->text();
}

TEST(RecognizeTest, ATwoColumnPageIsReadColumnByColumn) {
  const std::vector<std::string> left = {"The first column opens here", "and carries on with its",
                                         "own sentences down to the", "bottom of the page."};
  const std::vector<std::string> right = {"A second column stands", "beside it with different",
                                          "words in every single", "line of its text."};
  Image image(1000, 220);
  for (std::size_t i = 0; i < left.size(); ++i) {
    image.draw_text(left[i].c_str(), 20, 10, 10 + 48 * static_cast<int>(i));
    image.draw_text(right[i].c_str(), 20, 520, 10 + 48 * static_cast<int>(i));
  }
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  std::vector<std::string> expected, read;
  for (const auto& t : left) expected.push_back(squeeze(t));
  for (const auto& t : right) expected.push_back(squeeze(t));
  for (const auto& line : layout->lines) {
    read.push_back(squeeze(line.text));
    // No box reaches across the gutter (the left column ends before x = 500).
    EXPECT_TRUE(line.x + line.width < 510 || line.x > 510) << line.text;
  }
  EXPECT_EQ(read, expected);
}

TEST(RecognizeTest, AFileListingKeepsItsPermissionsColumn) {
  const char* listing =
      "-rwxr-xr-x 1 pivra pivra 18432 Dec 19 10:02 build\n"
      "-rw-r--r-- 1 pivra pivra  2210 Dec 19 09:58 notes.txt\n"
      "drwxr-xr-x 2 pivra pivra  4096 Dec 18 17:40 src\n"
      "-rwxr-xr-x 1 pivra pivra   912 Dec 17 08:15 run.sh";
  Image image(760, 150, 0x1e);
  image.draw_text(listing, 18, 6, 6, 0xffd0d0d0, "DejaVu Sans Mono");
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->lines.size(), 4u) << layout->text();
  const char* permissions[] = {"-rwxr-xr-x", "-rw-r--r--", "drwxr-xr-x", "-rwxr-xr-x"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(layout->lines[i].text.substr(0, 10), permissions[i]) << layout->lines[i].text;
  }
}

// Small Latin text holds shapes the Chinese model takes for characters: at
// 14 px "fit," came back as "全" and "fill," as "介" once one unsure word sent
// the line to it. A listing's columns stay Latin as well.
TEST(RecognizeTest, ADenseLatinPageIsReadWithoutChineseLookalikes) {
  const char* prose[] = {
      "Resize the window to fit the screen, then fill the list with the files you",
      "picked: fit, fix, fill, lift, tiff and office files all fit in the first field.",
      "If the profile will not fit, split it in two and file the rest in a fifth folder.",
      "The filter lifts the limit; still, little fields of fifty lines fit at a time.",
  };
  const char* listing[] = {
      "-rwxr-xr-x 1 pivra pivra    311 Dec 11 10:00 fit.txt",
      "-rw-r--r-- 2 pivra pivra   1288 Dec 12 11:07 profile.ini",
      "drwxr-xr-x 1 pivra pivra   2265 Dec 13 12:14 filter.sh",
      "-rw-r--r-- 2 pivra pivra   3242 Dec 14 13:21 fifth-file.log",
  };
  Image image(1280, 420);
  for (int i = 0; i < 4; ++i) image.draw_text(prose[i], 14, 12, 10 + 22 * i, 0xff202020);
  for (int i = 0; i < 4; ++i) image.draw_text(listing[i], 13, 12, 110 + 22 * i, 0xff202020, "DejaVu Sans Mono");
  for (int i = 0; i < 4; ++i) image.draw_text(listing[i], 16, 12, 210 + 26 * i, 0xff202020);
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->lines.size(), 12u) << layout->text();
  for (const auto& line : layout->lines) EXPECT_FALSE(holds_cjk(line.text)) << line.text;
  EXPECT_EQ(layout->lines[1].text, prose[1]);
  EXPECT_TRUE(layout->lines[4].text.ends_with("fit.txt")) << layout->lines[4].text;
  EXPECT_TRUE(layout->lines[8].text.ends_with("fit.txt")) << layout->lines[8].text;
}

// The word-by-word choice keeps what the Chinese model reads on mixed lines:
// the Chinese words and the Latin ones beside them.
TEST(RecognizeTest, MixedChineseAndEnglishLinesReadBothScripts) {
  const char* lines[] = {"文件 编辑 视图 Settings Help", "项目名称: Cobrune 录屏演示", "导出视频 1920x1080 60 fps",
                         "Recording saved to the library", "文字识别已完成，共找到十二行"};
  Image image(900, 300, 0xf4);
  for (int i = 0; i < 5; ++i) image.draw_text(lines[i], 20, 20, 10 + 56 * i, 0xff202020);
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->lines.size(), 5u) << layout->text();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(layout->lines[std::size_t(i)].text, lines[i]);
}

// A window of ours in Chinese at a UI font's sizes: the Latin model reads its
// short headings and labels as letters, surely ("项目设置" as "Wee", "错误："
// as "SeiR:"), so its confidence alone kept them or never had the Chinese
// model look; the shape of the words sends them to it, while the English
// words beside them stay Latin.
TEST(RecognizeTest, ChineseLabelsInAUiFontAreReadAsChinese) {
  struct Line {
    const char* text;
    float size;
  } const lines[] = {{"项目设置", 13},
                     {"语言 简体中文", 12},
                     {"Encoder H.264 (libx264) 帧率 60", 14},
                     {"错误：无法写入 /home/user/Videos", 14},
                     {"Save recordings to the library", 12},
                     {"确定 取消 Apply", 11}};
  Image image(640, 290, 0xf4);
  for (int i = 0; i < 6; ++i) image.draw_text(lines[i].text, lines[i].size, 20, 12 + 46 * i, 0xff202020);
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->lines.size(), 6u) << layout->text();
  // The colon after "错误" may come back full-width or not: both read right.
  auto plain = [](std::string s) {
    for (std::size_t at; (at = s.find("：")) != std::string::npos;) s.replace(at, std::string_view("：").size(), ":");
    return squeeze(s);
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(plain(layout->lines[std::size_t(i)].text), plain(lines[i].text));
  EXPECT_FALSE(holds_cjk(layout->lines[4].text)) << layout->lines[4].text;
}

// A dialog's check boxes beside their labels, outlined with a tick inside or
// a tick breaking out of the box, as toolkits draw them: the marks came back
// as "回", "区", "四", "[1" or glued to the label ("1Include"). In a dialog's
// small type (10 and 11 px) the box touches the label's capital or stands a
// pixel or two from it, closer than any gap rule can tell: judged by its
// shape (a box's outline) it is left out, and the label read without it
// (not "VIIndude" or "Indude"), a tick breaking out of it as well: by the
// English model alone, whose engine is the only one loaded.
TEST(RecognizeTest, CheckBoxesBesideTheirLabelsAreNotReadAsText) {
  struct Sheet {
    std::span<const test_images::CheckBox> boxes;
    std::uint32_t height;
  } const sheets[] = {{test_images::kCheckBoxes, 300}, {test_images::kSmallCheckBoxes, 160}};
  for (const Sheet& sheet : sheets) {
    Image image(420, sheet.height, 0xef);
    test_images::draw_check_boxes(
        [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t grey) {
          image.fill(x0, y0, x1, y1, grey);
        },
        [&](const char* label, float size, int x, int y) { image.draw_text(label, size, x, y, 0xff202020); },
        sheet.boxes);
    // Memory short of room for further engines of a set: each set loaded is one engine.
    release_all_engines();
    vision_ocr::set_engine_memory_source([] { return std::uint64_t{100} << 20; });
    const auto layout = image.text_layout();
    EXPECT_EQ(vision_ocr::loaded_engines(), 1u) << sheet.height;
    vision_ocr::set_engine_memory_source({});
    ASSERT_TRUE(layout) << layout.error().message();
    ASSERT_EQ(layout->lines.size(), sheet.boxes.size()) << layout->text();
    for (std::size_t i = 0; i < sheet.boxes.size(); ++i)
      EXPECT_EQ(layout->lines[i].text, sheet.boxes[i].label) << sheet.boxes[i].size << " px, row " << i;
  }
}

// A real dialog at a 10-px font, as Qt's own style draws it on the test
// display (grabbed from the screen): light grey outlines of ticked and empty
// boxes a few pixels from their labels, in a group box and beside it, on the
// style's window grey and on a darker one. A ticked box came back as a word
// of its own ("wv) Show the pointer", "Vv) Include microphone audio"): its
// outline, grey 188 on 239, was no ink to the shape rule.
TEST(RecognizeTest, ARealDialogsTickedBoxesAreNotReadAsText) {
  for (const char* file : {"themed_dialog_10px.png", "themed_dialog_10px_grey.png"}) {
    SCOPED_TRACE(file);
    QImage shot(QString::fromUtf8(PIVRA_RECOGNIZE_TEST_DATA "/") + QString::fromUtf8(file));
    ASSERT_FALSE(shot.isNull());
    shot = shot.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint8_t> bgra(shot.constBits(), shot.constBits() + shot.sizeInBytes());
    const auto layout = vision_ocr::recognize_layout(bgra, std::uint32_t(shot.width()), std::uint32_t(shot.height()));
    ASSERT_TRUE(layout) << layout.error().message();
    std::vector<std::string> lines;
    for (const auto& line : layout->lines) lines.push_back(line.text);
    for (const char* label : {"Choose what the recording takes in:", "Include microphone audio", "Include system audio",
                              "Show the pointer", "Highlight clicks"})
      EXPECT_EQ(std::count(lines.begin(), lines.end(), label), 1) << label << " in:\n" << layout->text();
  }
}

TEST(RecognizeTest, TheCallersNestingSettingIsLeftAsItWas) {
  Image image(420, 120);
  image.draw_text("Nesting stays\nas it was set\nby the caller", 22, 10, 6);
  omp_set_max_active_levels(3);
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  EXPECT_EQ(omp_get_max_active_levels(), 3);
}

// Points the engines at another data folder for the test's lifetime.
class DataFolder {
 public:
  explicit DataFolder(std::vector<std::string> languages)
      : path_(std::filesystem::temp_directory_path() /
              fmt::format("pivra-tessdata-{}-{}", getpid(), ++count_)) {
    std::filesystem::create_directories(path_);
    for (const auto& language : languages) {
      std::filesystem::create_symlink(
          std::filesystem::path(pivra::recognize::vision_ocr::data_folder()) /
              (language + ".traineddata"),
          path_ / (language + ".traineddata"));
    }
    const char* old = getenv("TESSDATA_PREFIX");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TESSDATA_PREFIX", path_.c_str(), 1);
  }
  ~DataFolder() {
    if (saved_) {
      setenv("TESSDATA_PREFIX", saved_->c_str(), 1);
    } else {
      unsetenv("TESSDATA_PREFIX");
    }
    std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
  std::optional<std::string> saved_;
};

TEST(RecognizeTest, MissingLanguageDataIsNamedAndLatinAloneStillReads) {
  Image image(420, 80);
  image.draw_text("Hello World", 30, 10, 6);
  {
    const DataFolder empty({});
    const auto layout = image.text_layout();
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().kind(), CaptureError::Kind::Other);
    EXPECT_EQ(layout.error().message(),
              fmt::format("Tesseract OCR failed: the language data \"eng\" and \"chi_sim\" is not "
                          "installed in {} (install it with `sudo apt install tesseract-ocr-eng "
                          "tesseract-ocr-chi-sim`)",
                          empty.path().string()));
  }
  {
    const DataFolder latin_only({"eng"});
    const auto layout = image.text_layout();
    ASSERT_TRUE(layout) << layout.error().message();
    EXPECT_EQ(layout->text(), "Hello World");
  }
}

TEST(RecognizeTest, EnginesAreReleasedAfterTheIdlePeriod) {
  Image image(420, 80);
  image.draw_text("Idle engines go", 30, 10, 6);
  vision_ocr::set_engine_idle_period(std::chrono::milliseconds(200));
  ASSERT_TRUE(image.text_layout());
  EXPECT_GT(vision_ocr::loaded_engines(), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (vision_ocr::loaded_engines() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(vision_ocr::loaded_engines(), 0u);
  vision_ocr::set_engine_idle_period(std::chrono::seconds(60));
  // And loaded again when needed.
  const auto again = image.text_layout();
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->text(), "Idle engines go");
}

// What the exit check's child runs, under a memory checker: a few lines
// read, then the process's normal exit while the engines for the next call
// still load.
TEST(RecognizeTest, DISABLED_ReadsAPageAndExits) {
  const std::string text = "Read and leave\nRead and go\nRead and part\nRead and quit\nRead and run\nRead and exit";
  Image image(420, 280);
  image.draw_text(text.c_str(), 26, 10, 10);
  const auto layout = image.text_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  EXPECT_EQ(layout->text(), text);
}

// A process that has read text ends cleanly: its idle engines are ended
// before the recognition library's own dictionary cache goes (at exit they
// handed their dictionaries back to the freed cache), and engines loading
// for later calls finish first. Only a memory checker sees it, so the child
// runs under valgrind.
TEST(RecognizeTest, AProcessThatHasReadTextExitsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer, whose own checks see the same";
#endif
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto run = pivra::recording_stage::system_command_runner().run(
      {"valgrind", "-q", "--error-exitcode=9", self.string(), "--gtest_also_run_disabled_tests",
       "--gtest_filter=RecognizeTest.DISABLED_ReadsAPageAndExits"});
  ASSERT_TRUE(run.started) << "valgrind is needed (scripts/deps/recognize.list)";
  EXPECT_EQ(run.status, 0) << "9: valgrind saw a memory error; 1: the line was not read\n" << run.out;
}

// A long page's lines are read by several engines side by side; where memory
// is short, one engine per language set reads them all, one after the other.
// A short page's helpers read only with engines loaded already: loading one
// costs more than the few lines it would read. Those it could have used are
// loaded after it, for the next call, where memory has room for them.
TEST(RecognizeTest, EnginesAreLoadedAsThePageAndTheMemoryCallFor) {
  const auto page = [](int rows) {
    std::string text;
    for (int i = 0; i < rows; ++i) text += fmt::format("{}Row number {}", i == 0 ? "" : "\n", 1 + i % 12);
    return text;
  };
  const auto engines_after_reading = [](const std::string& text, std::optional<std::uint64_t> available) {
    const int rows = int(std::count(text.begin(), text.end(), '\n')) + 1;
    Image image(420, std::uint32_t(20 + 40 * rows));
    image.draw_text(text.c_str(), 26, 10, 10);
    release_all_engines();
    // Kept after the call, for the engines loaded once it is read.
    vision_ocr::set_engine_memory_source([available] { return available; });
    const auto layout = image.text_layout();
    EXPECT_TRUE(layout);
    if (layout) {
      EXPECT_EQ(layout->text(), text);
    }
    return vision_ocr::loaded_engines();
  };
  EXPECT_GT(engines_after_reading(page(48), std::uint64_t{8} << 30), 1u);
  EXPECT_EQ(engines_after_reading(page(48), std::uint64_t{100} << 20), 1u);
  EXPECT_EQ(engines_after_reading(page(12), std::uint64_t{100} << 20), 1u);
  engines_after_reading(page(12), std::uint64_t{8} << 30);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (vision_ocr::loaded_engines() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(vision_ocr::loaded_engines(), 1u);
  vision_ocr::set_engine_memory_source({});
}

// A long page of Chinese lines is read by both models side by side; the
// memory budget bounds how many engines of each are loaded, never what is read.
TEST(RecognizeTest, TheMemoryBudgetBoundsTheEnginesOfBothModels) {
  const std::vector<std::string> sentences = {"录屏完成后会自动打开编辑器", "可以裁剪片段并调整播放速度",
                                         "摄像头画面显示在屏幕一角", "字幕会根据语音自动生成",
                                         "导出时可以选择分辨率和帧率", "截图可以添加箭头和文字标注",
                                         "文字识别支持中文和英文", "项目保存在本地的资料库中"};
  std::string text;
  for (int copy = 0; copy < 5; ++copy)
    for (const auto& row : sentences) text += (text.empty() ? "" : "\n") + row;
  Image image(560, 1700);
  image.draw_text(text.c_str(), 22, 10, 10);
  const auto engines_after_reading = [&](std::uint64_t budget) {
    release_all_engines();
    vision_ocr::set_engine_memory_source([] { return std::uint64_t{8} << 30; });
    vision_ocr::set_engine_memory_budget(budget);
    const auto layout = image.text_layout();
    vision_ocr::set_engine_memory_budget(std::uint64_t{64} << 20);
    vision_ocr::set_engine_memory_source({});
    EXPECT_TRUE(layout);
    if (layout) {
      EXPECT_EQ(layout->text(), text);
    }
    return vision_ocr::loaded_engines();
  };
  // Room for all: more than one engine of a model.
  EXPECT_GT(engines_after_reading(std::uint64_t{8} << 30), 2u);
  // No room: one engine of each model, the English ones beyond the first
  // released before the Chinese one loaded.
  EXPECT_EQ(engines_after_reading(1), 2u);
}

TEST(QrTest, AGeneratedCodeComesBackWithItsPayloadLaidOutAtTheCode) {
  const std::string url = "https://example.com/docs/region-recording?id=12345&lang=en_GB#top";
  Image image(300, 300);
  image.draw_qr(url, 10, 60, 4);
  const auto layout = image.qr_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->lines.size(), 3u);
  EXPECT_EQ(layout->lines[0].text, "https://example.com/docs/");
  EXPECT_EQ(layout->lines[1].text, "region-recording?id=");
  EXPECT_EQ(layout->lines[2].text, "12345&lang=en_GB#top");
  EXPECT_NEAR(layout->lines[0].x, 10, 1.5);
  EXPECT_NEAR(layout->lines[0].y, 60, 1.5);
  EXPECT_NEAR(layout->lines[0].width, 278, 1.5);
  EXPECT_FLOAT_EQ(layout->lines[1].y, layout->lines[0].y + 26);
  EXPECT_FLOAT_EQ(layout->lines[2].height, 22);
}

TEST(QrTest, CodesComeBackInReadingOrder) {
  struct Code {
    const char* payload;
    int x, y, module;
  };
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::vector<Code> codes;  // drawn in this order
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one above the other", 400, 400, {{"second", 220, 220, 5}, {"first", 40, 30, 5}}, {"first", "second"}},
      // The right code is smaller and a little higher: its lower edge is far
      // above the left one's, yet it stands beside it.
      {"side by side, the right one smaller", 520, 300, {{"right", 300, 40, 4}, {"left", 30, 50, 7}},
       {"left", "right"}},
      {"two rows of two", 560, 560,
       {{"d", 300, 310, 5}, {"c", 40, 300, 5}, {"b", 300, 30, 5}, {"a", 40, 40, 5}},
       {"a", "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(c.width, c.height);
    for (const auto& code : c.codes) image.draw_qr(code.payload, code.x, code.y, code.module);
    const auto layout = image.qr_layout();
    ASSERT_TRUE(layout) << layout.error().message();
    std::vector<std::string> texts;
    for (const auto& line : layout->lines) texts.push_back(line.text);
    EXPECT_EQ(texts, c.expected);
  }
}

TEST(QrPayloadLayoutTest, PayloadsBreakAtLineFeedsAndNaturalBreaks) {
  struct Case {
    const char* name;
    std::string payload;
    float x, y, code_width, width, height;
    std::vector<std::string> texts;
    std::vector<float> ys;
    float line_width;
  };
  const std::vector<Case> cases = {
      {"line feeds, empty pieces dropped", "WIFI:S:home\n\nT:WPA", 20, 30, 100, 400, 400,
       {"WIFI:S:home", "T:WPA"}, {30, 56}, 368},
      {"no break character cuts at n", std::string(30, 'x'), 0, 0, 50, 200, 200,
       {std::string(17, 'x'), std::string(13, 'x')}, {0, 26}, 188},
      {"break at or before the threshold is ignored", "abcd efghijklmnopqrstuvwxyz", 0, 0, 10,
       140, 100, {"abcd efghijk", "lmnopqrstuvw", "xyz"}, {0, 26, 52}, 128},
      {"lines stop at the bottom edge", "aaaa\nbbbb\ncccc", 0, 50, 10, 100, 100,
       {"aaaa", "bbbb", "cccc"}, {50, 76, 78}, 88},
      {"a piece of blanks is still a line", "\n  \n", 0, 0, 10, 100, 100, {"  "}, {0}, 88},
      {"a blank payload gives nothing", "\n\n", 0, 0, 10, 100, 100, {}, {}, 88},
      {"scalar values, not bytes", "文字文字文字文字文字文字文字", 0, 0, 10, 100, 100,
       {"文字文字文字文字文字文字", "文字"}, {0, 26}, 88},
      {"narrow image keeps 48 px and 12 characters", "0123456789abcdef", 90, 0, 10, 100, 100,
       {"0123456789ab", "cdef"}, {0, 26}, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = vision_ocr::layout_qr_payload(c.payload, c.x, c.y, c.code_width, c.width,
                                                     c.height);
    std::vector<std::string> texts;
    std::vector<float> ys;
    for (const auto& line : lines) {
      texts.push_back(line.text);
      ys.push_back(line.y);
      EXPECT_FLOAT_EQ(line.width, c.line_width);
      EXPECT_FLOAT_EQ(line.height, 22);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(ys, c.ys);
  }
}

}  // namespace

namespace {

TEST(WarmUpTest, RecognitionAfterTheWarmUpReadsWhatItReadsWithoutIt) {
  Image image(380, 130);
  image.draw_text("Hello World", 24, 20, 20);
  image.draw_text("第二行", 24, 20, 70);
  const auto before = image.text_layout();
  ASSERT_TRUE(before);
  vision_ocr::warm_up();
  const auto after = image.text_layout();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text(), "Hello World\n第二行");
  EXPECT_EQ(after->text(), before->text());
}

}  // namespace
