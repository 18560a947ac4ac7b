// A tall page in a small window for the scrolling-capture tests: 400 × 300
// points showing rows of the smooth synthetic page, 40 rows further per wheel
// click, each row of the page a point high (on a 200 % desktop, two pixels
// each way, as an application shows its pages there). Prints
// "ready <window id> <scale>" once shown, the scale in device pixels a point.
//   scroll_page_window <page height>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "model/screenshot/tests/synthetic_page.h"

namespace {

constexpr int kWidth = 400, kHeight = 300, kRowsPerClick = 40;

class PageWindow final : public QWidget {
 public:
  explicit PageWindow(int page_height) : page_(kWidth, page_height, QImage::Format_RGB32) {
    for (int y = 0; y < page_height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(page_.scanLine(y));
      for (int x = 0; x < kWidth; ++x) row[x] = pivra::screenshot::testing::smooth_page_pixel(x, y);
    }
    setWindowTitle("Cobrune Scroll Page");
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, page_, 0, offset_, kWidth, kHeight);
  }
  void wheelEvent(QWheelEvent* event) override {
    const int clicks = event->angleDelta().y() / 120;
    offset_ = std::clamp(offset_ - clicks * kRowsPerClick, 0, page_.height() - kHeight);
    update();
  }

 private:
  QImage page_;
  int offset_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int page_height = argc > 1 ? std::max(std::atoi(argv[1]), kHeight) : 1500;
  QApplication app(argc, argv);
  PageWindow window(page_height);
  // No frame: the page starts where the window is put, on a whole point
  // (an even pixel at 200 %), so that an area in points covers it exactly.
  // Far enough from the screen's corner that on a scaled desktop its middle
  // in points, taken for pixels, lies outside it (on a 1366 × 768 screen too).
  window.setWindowFlag(Qt::FramelessWindowHint);
  window.move(600, 300);
  window.show();
  std::printf("ready %llu %g\n", static_cast<unsigned long long>(window.winId()), window.devicePixelRatioF());
  std::fflush(stdout);
  return app.exec();
}
