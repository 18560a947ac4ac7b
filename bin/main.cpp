// The cobrune executable.

#include <fmt/core.h>

#include <cstdio>
#include <string_view>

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
  (void)put(stderr, "usage: cobrune --version\n");
  return 2;
}
