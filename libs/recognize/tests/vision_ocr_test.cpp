#include "recognize/vision_ocr.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <string>
#include <vector>

#include "recognize/text_raster.h"

namespace pivra::capture {
inline void PrintTo(const CaptureError& e, std::ostream* os) { *os << e.debug(); }
}  // namespace pivra::capture

namespace {

using namespace pivra::recognize;
using pivra::capture::CaptureError;

// A BGRA image of one colour.
struct Image {
  std::uint32_t width, height;
  std::vector<std::uint8_t> bgra;
  Image(std::uint32_t w, std::uint32_t h, std::uint8_t grey = 255)
      : width(w), height(h), bgra(std::size_t{w} * h * 4, grey) {}

  // Composites a premultiplied BGRA bitmap at (x, y), clipped to the image.
  void draw(const text_raster::Bitmap& b, int x0, int y0) {
    for (std::uint32_t y = 0; y < b.height; ++y) {
      for (std::uint32_t x = 0; x < b.width; ++x) {
        const int tx = x0 + static_cast<int>(x), ty = y0 + static_cast<int>(y);
        if (tx < 0 || ty < 0 || tx >= static_cast<int>(width) || ty >= static_cast<int>(height)) {
          continue;
        }
        const std::uint8_t* s = &b.pixels[(std::size_t{y} * b.width + x) * 4];
        std::uint8_t* d = &bgra[(std::size_t(ty) * width + tx) * 4];
        for (int c = 0; c < 3; ++c) {
          d[c] = static_cast<std::uint8_t>(s[c] + d[c] * (255 - s[3]) / 255);
        }
      }
    }
  }

  void draw_text(const char* text, float size, int x, int y, std::uint32_t color = 0xff000000) {
    const auto bitmap = text_raster::rasterize_text_font(text, color, false, std::nullopt, size);
    ASSERT_TRUE(bitmap);
    draw(*bitmap, x, y);
  }

  // Draws the code without quiet zone, `module` pixels per module, from (x0, y0).
  void draw_qr(const std::string& payload, int x0, int y0, int module) {
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                   .setMargin(0)
                                   .encode(std::wstring(payload.begin(), payload.end()), 1, 1);
    for (int y = 0; y < m.height() * module; ++y) {
      for (int x = 0; x < m.width() * module; ++x) {
        if (m.get(x / module, y / module)) {
          std::uint8_t* d = &bgra[(std::size_t(y0 + y) * width + x0 + x) * 4];
          d[0] = d[1] = d[2] = 0;
        }
      }
    }
  }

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

TEST(QrTest, TwoCodesComeBackTopFirst) {
  Image image(400, 400);
  image.draw_qr("second", 220, 220, 5);
  image.draw_qr("first", 40, 30, 5);
  const auto layout = image.qr_layout();
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->lines.size(), 2u);
  EXPECT_EQ(layout->lines[0].text, "first");
  EXPECT_EQ(layout->lines[1].text, "second");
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
