// The cobrune executable.

#include <fmt/core.h>

#include <string_view>

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    fmt::print("cobrune {}\n", PIVRA_VERSION);
    return 0;
  }
  fmt::print(stderr, "usage: cobrune --version\n");
  return 2;
}
