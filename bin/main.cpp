// The cobrune executable: its own options, then the application.

#include <fmt/core.h>

#include <cstdio>
#include <string_view>

#include "ui/entry/run.h"

namespace {

// Writes all of `text`; false when the stream takes it not (closed, or a full
// disk behind it). Never throws, unlike fmt::print, so a closed standard error
// cannot abort the program.
bool put(std::FILE* out, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version")
    return put(stdout, fmt::format("cobrune {}\n", PIVRA_VERSION)) ? 0 : 1;
  // URLs are the only arguments the application takes; an unknown option is
  // a mistake worth saying, not something to start the application with.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--")) {
      (void)put(stderr, "usage: cobrune [cobrune:URL | file:URL ...]\n       cobrune --version\n");
      return 2;
    }
  }
  return pivra::ui::start(argc, argv);
}
