// The reading side of `ocr_bench`: one process that recognises a screen as
// the application does (the text recognition module loaded at the first
// call), linking nothing but the recognition library's face, so that its
// whole process stands beside the command line's lean one. The bench's own
// program draws the screens with Qt, whose loading and start the
// application's call never pays for: a call runs in its running process.
//   ocr_reader <screen.raw>   (width and height as two 32-bit words, then BGRA)
// Prints, on its first line, the process's CPU before its first call (its own
// start), through the first call (the models' load included), and the wall
// and CPU time of a second call a second later; then that call's text.
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "recognize/vision_ocr.h"

namespace {

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pivra::recognize;
  if (argc != 2) {
    fmt::print(stderr, "usage: ocr_reader <screen.raw>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::uint32_t size[2] = {0, 0};
  in.read(reinterpret_cast<char*>(size), sizeof size);
  std::vector<std::uint8_t> bgra(std::size_t{size[0]} * size[1] * 4);
  in.read(reinterpret_cast<char*>(bgra.data()), std::streamsize(bgra.size()));
  if (!in) {
    fmt::print(stderr, "{}: not a whole screen\n", argv[1]);
    return 2;
  }
  const double start_cpu_ms = cpu_ms();
  (void)vision_ocr::recognize_layout(bgra, size[0], size[1]);
  const double cold_cpu_ms = cpu_ms();
  // The next call comes as a user's would, a while after the first: the
  // engines loaded for later calls once the first was read are ready by then
  // (their CPU is the process's, not the warm call's).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double before = cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  const auto layout = vision_ocr::recognize_layout(bgra, size[0], size[1]);
  const auto t1 = std::chrono::steady_clock::now();
  const double after = cpu_ms();
  if (!layout) {
    fmt::print(stderr, "{}\n", layout.error().message());
    return 1;
  }
  fmt::print("{} {} {} {}\n{}\n", start_cpu_ms, cold_cpu_ms,
             std::chrono::duration<double, std::milli>(t1 - t0).count(), after - before, layout->text());
  return 0;
}
