// Text recognition on generated screens beside the Tesseract command line
// (`tesseract image.png stdout -l chi_sim+eng`, the same models): character
// error rate against the drawn text, wall time and CPU, and peak memory of the
// whole process (read as it exits). Ours runs in a reader process of its own
// (`ocr_reader`, beside this program), which links only the recognition
// library: this program links Qt to draw the screens, some 20 ms of a
// process's start that the application's call never pays (it recognises in
// its running process) and the command line's lean process does not have
// either. The reader reports its first (cold) call and a second (warm) one a
// second after it, as a user's next call would come.
// The cold figure is the reader's CPU from its exec through the first call
// (the models' load included), the measure held beside the command line's
// whole process; beside it, the same counted from just before the call (what
// the call costs a running application); the process's own figure holds both
// calls.
// Median and range of three runs. The command line runs twice: at its default
// threads and held to one (OMP_THREAD_LIMIT=1).
//   build/bench/ocr_bench [screen name ...]   (PIVRA_OCR_BENCH_CLI=0: ours only)
// PIVRA_OCR_BENCH_KEEP=<folder> also leaves each screen there as <name>.raw
// and <name>.png, for profiling one call by hand:
//   heaptrack build/bench/ocr_reader <folder>/dense-4k-screen.raw
#include <QGuiApplication>
#include <QImage>

#include <fmt/format.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "recognize/tests/check_box_fixture.h"
#include "recognize/text_raster.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pivra::recognize;

constexpr int kRuns = 3;

struct Screen {
  std::string name;
  std::uint32_t width, height;
  std::vector<std::uint8_t> bgra;
  std::string truth;  // the drawn text, line by line in reading order

  Screen(std::string n, std::uint32_t w, std::uint32_t h, std::uint32_t background)
      : name(std::move(n)), width(w), height(h), bgra(std::size_t{w} * h * 4) {
    fill(0, 0, w, h, background);
  }
  // `colour`: 0xRRGGBB.
  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
            std::uint32_t colour) {
    for (std::uint32_t y = y0; y < std::min(y1, height); ++y)
      for (std::uint32_t x = x0; x < std::min(x1, width); ++x) {
        std::uint8_t* p = &bgra[(std::size_t{y} * width + x) * 4];
        p[0] = colour & 0xff, p[1] = (colour >> 8) & 0xff, p[2] = colour >> 16, p[3] = 255;
      }
  }
  // A screen grabbed from the display, with the text it shows.
  Screen(std::string n, const QImage& grabbed, std::string text)
      : name(std::move(n)), width(std::uint32_t(grabbed.width())), height(std::uint32_t(grabbed.height())),
        truth(std::move(text)) {
    const QImage argb = grabbed.convertToFormat(QImage::Format_ARGB32);
    bgra.assign(argb.constBits(), argb.constBits() + argb.sizeInBytes());
  }
  // Draws one line of text and adds it to the truth; `colour` 0xRRGGBB.
  void text(const std::string& line, float size, int x, int y, std::uint32_t colour,
            const char* font = nullptr) {
    const std::uint32_t rgba = 0xff000000u | (colour >> 16) | (colour & 0xff00) |
                               ((colour & 0xff) << 16);
    const auto b = text_raster::rasterize_text_font(
        line, rgba, false, font ? std::optional<std::string_view>(font) : std::nullopt, size);
    if (!b) return;
    for (std::uint32_t by = 0; by < b->height; ++by)
      for (std::uint32_t bx = 0; bx < b->width; ++bx) {
        const int tx = x + int(bx), ty = y + int(by);
        if (tx < 0 || ty < 0 || tx >= int(width) || ty >= int(height)) continue;
        const std::uint8_t* s = &b->pixels[(std::size_t{by} * b->width + bx) * 4];
        std::uint8_t* d = &bgra[(std::size_t(ty) * width + tx) * 4];
        for (int c = 0; c < 3; ++c) d[c] = std::uint8_t(s[c] + d[c] * (255 - s[3]) / 255);
      }
    truth += (truth.empty() ? "" : "\n") + line;
  }
};

const char* kMono = "DejaVu Sans Mono";

std::vector<Screen> screens() {
  std::vector<Screen> out;
  {
    Screen s("terminal listing", 1100, 420, 0x1e1e1e);
    const char* names[] = {"build", "notes.txt", "src", "run.sh", "README.md", "tests",
                           "CMakeLists.txt", "scripts", "bench", "docs", "LICENSE", "main.cpp"};
    for (int i = 0; i < 12; ++i)
      s.text(fmt::format("{} {} pivra pivra {:>6} Dec {} 1{}:0{} {}", i % 3 == 2 ? "drwxr-xr-x"
                         : i % 2 ? "-rw-r--r--" : "-rwxr-xr-x", 1 + i % 3, 912 + i * 1733,
                         10 + i, i % 10, i % 6, names[i]),
             16, 8, 8 + 32 * i, 0xd0d0d0, kMono);
    out.push_back(std::move(s));
  }
  {
    Screen s("mixed Chinese/English window", 900, 360, 0xf4f4f4);
    s.fill(0, 0, 900, 40, 0xdddddd);
    s.text("文件 编辑 视图 Settings Help", 18, 10, 6, 0x202020);
    s.text("项目名称: Cobrune 录屏演示", 20, 20, 60, 0x202020);
    s.text("Recording saved to the library", 20, 20, 110, 0x202020);
    s.text("导出视频 1920x1080 60 fps", 20, 20, 160, 0x202020);
    s.text("文字识别已完成，共找到十二行", 20, 20, 210, 0x202020);
    s.text("Press Ctrl+Shift+5 to record", 20, 20, 260, 0x202020);
    out.push_back(std::move(s));
  }
  {
    // Our own windows in Chinese: short headings and labels among English
    // names, in a UI font's sizes.
    Screen s("Chinese settings window", 760, 330, 0xf4f4f4);
    const char* lines[] = {"语言 简体中文", "Encoder H.264 (libx264) 帧率 60", "错误：无法写入 /home/user/Videos",
                           "Save recordings to the library", "确定 取消 Apply", "Shortcut Ctrl+Alt+R 开始录制"};
    s.text("项目设置", 16, 16, 12, 0x202020);  // the heading
    int y = 56;
    for (const char* line : lines) s.text(line, 14, 24, std::exchange(y, y + 40), 0x202020);
    out.push_back(std::move(s));
  }
  {
    // What the text-recognition flow reads after a drag over a window with
    // two 24-px lines (the crop the picker hands over).
    Screen s("two-line crop", 380, 130, 0xffffff);
    s.text("Hello World", 24, 20, 20, 0x000000);
    s.text("第二行", 24, 20, 70, 0x000000);
    out.push_back(std::move(s));
  }
  {
    Screen s("10-px dialog", 420, 200, 0xececec);
    s.text("Save changes to the project before closing?", 10, 10, 10, 0x101010);
    s.text("Your changes will be lost if you do not save them.", 10, 10, 40, 0x101010);
    s.text("Cancel", 10, 200, 120, 0x101010);
    s.text("Save", 10, 320, 120, 0x101010);
    out.push_back(std::move(s));
  }
  {
    // Enough Chinese lines that the mixed models read several batches.
    Screen s("Chinese page", 1000, 620, 0xffffff);
    const char* lines[] = {"录屏完成后会自动打开编辑器", "可以裁剪片段并调整播放速度", "摄像头画面显示在屏幕一角",
                           "字幕会根据语音自动生成", "导出时可以选择分辨率和帧率", "截图可以添加箭头和文字标注",
                           "文字识别支持中文和英文", "项目保存在本地的资料库中", "快捷键可以在设置中修改",
                           "麦克风和系统声音分别录制", "鼠标点击会显示动画效果", "缩放会跟随鼠标的位置"};
    for (int i = 0; i < 12; ++i) s.text(lines[i], 22, 30, 20 + i * 48, 0x202020);
    out.push_back(std::move(s));
  }
  {
    // Check boxes beside their labels: a tick must not be read as letters.
    Screen s("dialog with check boxes", 460, 230, 0xececec);
    s.text("Export settings", 13, 14, 10, 0x101010);
    const char* options[] = {"Include the camera", "Burn in the captions", "Keep the system sound",
                             "Open the file when done"};
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t y = 48 + std::uint32_t(i) * 38, x = 16;
      s.fill(x, y, x + 16, y + 1, 0x606060), s.fill(x, y + 15, x + 16, y + 16, 0x606060);
      s.fill(x, y, x + 1, y + 16, 0x606060), s.fill(x + 15, y, x + 16, y + 16, 0x606060);
      if (i % 2 == 0)
        for (std::uint32_t k = 0; k < 9; ++k) {  // the tick: a short stroke down, a long one up
          const std::uint32_t tx = x + 3 + k, ty = k < 3 ? y + 7 + k : y + 12 - (k - 3);
          s.fill(tx, ty, tx + 2, ty + 2, 0x1a5fd0);
        }
      s.text(options[i], 12, 42, int(y), 0x101010);
    }
    out.push_back(std::move(s));
  }
  {
    // A recording dialog's check boxes as desktop toolkits draw them: a
    // filled box with a light tick when on, an outline when off, the label
    // close beside.
    Screen s("recording options with ticked boxes", 420, 200, 0xf6f5f4);
    const char* options[] = {"Include microphone audio", "Include system audio", "Show the pointer",
                             "Highlight clicks"};
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t y = 14 + std::uint32_t(i) * 44, x = 14, side = 18;
      if (i < 2) {
        s.fill(x, y, x + side, y + side, 0x3584e4);
        for (std::uint32_t k = 0; k < 10; ++k) {  // the tick, light on the fill
          const std::uint32_t tx = x + 4 + k, ty = k < 4 ? y + 8 + k : y + 12 - (k - 3);
          s.fill(tx, ty, tx + 2, ty + 2, 0xffffff);
        }
      } else {
        s.fill(x, y, x + side, y + 1, 0x8a8a8a), s.fill(x, y + side - 1, x + side, y + side, 0x8a8a8a);
        s.fill(x, y, x + 1, y + side, 0x8a8a8a), s.fill(x + side - 1, y, x + side, y + side, 0x8a8a8a);
      }
      s.text(options[i], 14, int(x + side + 6), int(y) - 2, 0x202020);
    }
    out.push_back(std::move(s));
  }
  {
    // Outlined boxes with a tick inside or breaking out of the box, the
    // label a few pixels beside: read as "回", "区", "四" or glued "1Include".
    Screen s("outlined check boxes", 420, 300, 0xefefef);
    test_images::draw_check_boxes(
        [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t grey) {
          s.fill(x0, y0, x1, y1, grey * 0x010101u);
        },
        [&](const char* label, float size, int x, int y) { s.text(label, size, x, y, 0x202020); });
    out.push_back(std::move(s));
  }
  // A real dialog at a 10-px font as Qt's own style draws it, grabbed from
  // the test display: ticked and empty boxes with light grey outlines, in a
  // group box and beside it, on the style's window grey and on a darker one;
  // buttons with icons.
  for (const auto& [name, file] : {std::pair{"10-px themed dialog", "themed_dialog_10px.png"},
                                   std::pair{"10-px themed dialog, darker window", "themed_dialog_10px_grey.png"}}) {
    const QImage grabbed(QString::fromUtf8(PIVRA_RECOGNIZE_TEST_DATA "/") + QString::fromUtf8(file));
    if (grabbed.isNull()) continue;
    out.emplace_back(name, grabbed,
                     "Choose what the recording takes in:\nSound\nInclude microphone audio\nInclude system audio\n"
                     "Show the pointer\nHighlight clicks\nOK Cancel");
  }
  {
    Screen s("dark terminal, ANSI colours", 900, 330, 0x1e1e1e);
    const std::uint32_t colours[] = {0xd0d0d0, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee,
                                     0xcd00cd, 0x00cdcd, 0xd0d0d0};
    const char* lines[] = {"$ make all", "error: undefined reference to main",
                           "ok: 42 tests passed", "warning: unused variable count",
                           "note: see the declaration above", "linking the executable",
                           "copying files to the output folder", "$ echo done"};
    for (int i = 0; i < 8; ++i) s.text(lines[i], 18, 8, 8 + 38 * i, colours[i], kMono);
    out.push_back(std::move(s));
  }
  {
    Screen s("text on coloured bands", 900, 400, 0xffffff);
    const std::uint32_t bands[] = {0x0050c8, 0xffdc00, 0x2e7d32, 0xb71c1c, 0xeeeeee};
    const std::uint32_t inks[] = {0xffffff, 0x000000, 0xffffff, 0xffffff, 0x333333};
    const char* lines[] = {"Start recording the whole screen", "Choose an area to capture",
                           "Upload finished successfully", "Microphone is not connected",
                           "Camera bubble shown in the corner"};
    for (int i = 0; i < 5; ++i) {
      s.fill(0, 80 * i, 900, 80 * i + 80, bands[i]);
      s.text(lines[i], 22, 30, 80 * i + 20, inks[i]);
    }
    out.push_back(std::move(s));
  }
  {
    Screen s("two-column page", 1200, 560, 0xffffff);
    const char* left[] = {"The recorder keeps every take of a", "session in one project, with the",
                          "screen, the camera and the sound", "on their own tracks, so that each",
                          "can be cut and moved on its own.", "Zooms follow the cursor and the",
                          "clicks made while recording."};
    const char* right[] = {"Exports run in the background and", "write a movie file or an animated",
                           "picture of the chosen size. The", "progress shows in the window and",
                           "a finished export opens in the", "file manager when it is done,",
                           "ready to be shared."};
    for (int i = 0; i < 7; ++i) s.text(left[i], 18, 20, 20 + 36 * i, 0x202020);
    for (int i = 0; i < 7; ++i) s.text(right[i], 18, 620, 20 + 36 * i, 0x202020);
    out.push_back(std::move(s));
  }
  {
    // Small Latin text full of shapes the Chinese model takes for characters
    // ("fit", "fil", "ffi", "rn", "lll") and a listing's permission columns.
    Screen s("dense Latin page", 1280, 640, 0xffffff);
    const char* prose[] = {
        "Resize the window to fit the screen, then fill the list with the files you",
        "picked: fit, fix, fill, lift, tiff and office files all fit in the first field.",
        "If the profile will not fit, split it in two and file the rest in a fifth folder.",
        "The filter lifts the limit; still, little fields of fifty lines fit at a time.",
    };
    for (int i = 0; i < 4; ++i) s.text(prose[i], 16, 12, 10 + 26 * i, 0x202020);
    const char* names[] = {"fit.txt", "profile.ini", "filter.sh", "fifth-file.log", "office.tiff", "lift.c"};
    for (int i = 0; i < 6; ++i)
      s.text(fmt::format("{} {} pivra pivra {:>6} Dec {:>2} 1{}:{:02} {}", i % 3 == 2 ? "drwxr-xr-x"
                         : i % 2 ? "-rw-r--r--" : "-rwxr-xr-x", 1 + i % 2, 311 + i * 977,
                         11 + i, i % 10, 7 * i, names[i]),
             13, 12, 130 + 22 * i, 0x202020, kMono);
    for (int i = 0; i < 4; ++i) s.text(prose[i], 12, 12, 270 + 20 * i, 0x202020);
    for (int i = 0; i < 4; ++i) s.text(prose[i], 14, 12, 360 + 22 * i, 0x202020);
    for (int i = 0; i < 6; ++i)
      s.text(fmt::format("{} {} pivra pivra {:>6} Dec {:>2} 1{}:{:02} {}", i % 3 == 2 ? "drwxr-xr-x"
                         : i % 2 ? "-rw-r--r--" : "-rwxr-xr-x", 1 + i % 2, 311 + i * 977,
                         11 + i, i % 10, 7 * i, names[i]),
             16, 12, 460 + 26 * i, 0x202020);
    out.push_back(std::move(s));
  }
  {
    Screen s("dense 4K screen", 3840, 2160, 0xfafafa);
    std::uint32_t seed = 7;
    auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const char* words[] = {"record", "screen", "project", "export", "camera", "zoom", "cursor",
                           "timeline", "audio", "frame", "window", "area", "click", "track"};
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 80; ++row) {
        std::string line;
        for (int w = 0; w < 9; ++w) line += fmt::format("{}{}", w ? " " : "", words[rnd() % 14]);
        s.text(line, 16, 40 + 1270 * column, 20 + 26 * row, 0x202020);
      }
    out.push_back(std::move(s));
  }
  return out;
}

// Levenshtein distance over Unicode scalar values, with runs of white space as one space.
std::vector<std::u32string> normalise(const std::string& text) {
  std::vector<std::u32string> lines(1);
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7f >> n);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += n;
    if (c == '\n') {
      if (!lines.back().empty()) lines.emplace_back();
      space = false;
    } else if (c == ' ' || c == '\t' || c == 0x3000) {
      space = !lines.back().empty();
    } else {
      if (space) lines.back() += U' ';
      space = false;
      lines.back() += c;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

double error_rate(const std::string& read, const std::string& truth) {
  std::u32string a, b;
  for (const auto& l : normalise(read)) a += l + U"\n";
  for (const auto& l : normalise(truth)) b += l + U"\n";
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(row, next);
  }
  return b.empty() ? 0 : 100.0 * double(row[b.size()]) / double(b.size());
}

double ms(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

struct Run {
  double wall_ms = 0, cpu_ms = 0, peak_mb = 0, cold_cpu_ms = 0, call_cpu_ms = 0, warm_wall_ms = 0, warm_cpu_ms = 0,
         cer = 0;
};

// The peak resident memory of the traced child `pid`, read at its exit stop.
// The rusage figure would not do: a child started from this process counts
// this process's own peak as its own until it runs its program (the kernel
// keeps the larger of the two), so every screen would read at least what the
// benchmark holds, some 76 MB.
std::optional<double> peak_at_exit(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return std::nullopt;
}

// Runs the command with its standard output into `out`; wall, CPU and peak memory of the process.
std::optional<Run> run_child(std::vector<std::string> argv, const fs::path& out) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (out_fd < 0 || null_fd < 0) return std::nullopt;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {  // only calls safe between fork and exec
    dup2(out_fd, 1);
    dup2(null_fd, 2);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out_fd);
  close(null_fd);
  if (pid < 0) return std::nullopt;
  // Stopped at its exec; from there on it stops once more as it exits.
  int status = 0;
  rusage usage{};
  std::optional<double> peak;
  while (wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
    int signal = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = peak_at_exit(pid);
      signal = 0;
    } else if (signal == SIGTRAP) {  // the exec
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(signal)));
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !peak) return std::nullopt;
  Run r;
  r.wall_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  r.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  r.peak_mb = *peak;
  return r;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string summary(const std::vector<Run>& runs, double Run::*field, const char* unit,
                    int digits = 0) {
  std::vector<double> v;
  for (const auto& r : runs) v.push_back(r.*field);
  std::sort(v.begin(), v.end());
  return fmt::format("{:.{}f}{} ({:.{}f}..{:.{}f})", v[v.size() / 2], digits, unit, v.front(),
                     digits, v.back(), digits);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-ocr-bench-{}", getpid());
  fs::create_directories(dir);
  const std::string reader = (fs::canonical("/proc/self/exe").parent_path() / "ocr_reader").string();
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  fmt::print("text recognition, {} runs: median (range); load average {:.1f} {:.1f} {:.1f}\n",
             kRuns, load[0], load[1], load[2]);
  // PIVRA_OCR_BENCH_CLI=0 leaves the command line out, for quick runs of ours.
  const char* cli_env = std::getenv("PIVRA_OCR_BENCH_CLI");
  const bool with_cli = !cli_env || std::string_view(cli_env) != "0";
  const char* keep = std::getenv("PIVRA_OCR_BENCH_KEEP");
  for (const Screen& s : screens()) {
    bool wanted = argc == 1;
    for (int i = 1; i < argc; ++i) wanted |= s.name == argv[i];
    if (!wanted) continue;
    const fs::path raw = dir / "screen.raw", png = dir / "screen.png", out = dir / "out.txt";
    {
      std::ofstream f(raw, std::ios::binary);
      const std::uint32_t size[2] = {s.width, s.height};
      f.write(reinterpret_cast<const char*>(size), sizeof size);
      f.write(reinterpret_cast<const char*>(s.bgra.data()), std::streamsize(s.bgra.size()));
      QImage(s.bgra.data(), int(s.width), int(s.height), QImage::Format_RGB32).save(png.c_str());
    }
    if (keep && *keep) {
      std::string file;
      for (const char c : s.name) file += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '-';
      fs::create_directories(keep);
      fs::copy_file(raw, fs::path(keep) / (file + ".raw"), fs::copy_options::overwrite_existing);
      fs::copy_file(png, fs::path(keep) / (file + ".png"), fs::copy_options::overwrite_existing);
    }
    std::vector<Run> mine, cli, cli_one;
    for (int i = 0; i < kRuns; ++i) {
      if (auto r = run_child({reader, raw.string()}, out)) {
        std::string text = read_file(out);
        const auto eol = text.find('\n');
        double start_cpu_ms = 0;
        std::sscanf(text.c_str(), "%lf %lf %lf %lf", &start_cpu_ms, &r->cold_cpu_ms, &r->warm_wall_ms,
                    &r->warm_cpu_ms);
        r->call_cpu_ms = r->cold_cpu_ms - start_cpu_ms;
        r->cer = error_rate(text.substr(eol + 1), s.truth);
        mine.push_back(*r);
      }
      if (!with_cli) continue;
      if (auto r = run_child({"tesseract", png.string(), "stdout", "-l", "chi_sim+eng"}, out)) {
        r->cer = error_rate(read_file(out), s.truth);
        cli.push_back(*r);
      }
      // The command line held to one thread (its OpenMP teams spin on a loaded machine).
      setenv("OMP_THREAD_LIMIT", "1", 1);
      if (auto r = run_child({"tesseract", png.string(), "stdout", "-l", "chi_sim+eng"}, out)) {
        r->cer = error_rate(read_file(out), s.truth);
        cli_one.push_back(*r);
      }
      unsetenv("OMP_THREAD_LIMIT");
    }
    fmt::print("\n{} ({}x{})\n", s.name, s.width, s.height);
    if (!mine.empty())
      fmt::print("  cobrune    CER {}  process {} wall, {} CPU; cold call {} CPU ({} from the call); "
                 "warm call {} wall, {} CPU; peak {}\n",
                 summary(mine, &Run::cer, " %", 1), summary(mine, &Run::wall_ms, " ms"),
                 summary(mine, &Run::cpu_ms, " ms"), summary(mine, &Run::cold_cpu_ms, " ms"),
                 summary(mine, &Run::call_cpu_ms, " ms"),
                 summary(mine, &Run::warm_wall_ms, " ms"),
                 summary(mine, &Run::warm_cpu_ms, " ms"), summary(mine, &Run::peak_mb, " MB"));
    for (const auto& [name, runs] : {std::pair{"tesseract ", &cli}, std::pair{"tesseract1", &cli_one}})
      if (!runs->empty())
        fmt::print("  {} CER {}  process {} wall, {} CPU; peak {}\n", name, summary(*runs, &Run::cer, " %", 1),
                   summary(*runs, &Run::wall_ms, " ms"), summary(*runs, &Run::cpu_ms, " ms"),
                   summary(*runs, &Run::peak_mb, " MB"));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
