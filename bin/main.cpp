// The cobrune executable: its own options, then the application.

#include <fmt/core.h>

#include <string_view>

#include "ui/entry/run.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    fmt::print("cobrune {}\n", PIVRA_VERSION);
    return 0;
  }
  // URLs are the only arguments the application takes; an unknown option is
  // a mistake worth saying, not something to start the application with.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--")) {
      fmt::print(stderr, "usage: cobrune [cobrune:URL | file:URL ...]\n       cobrune --version\n");
      return 2;
    }
  }
  return pivra::ui::start(argc, argv);
}
