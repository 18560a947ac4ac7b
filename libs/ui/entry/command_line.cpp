#include "ui/entry/command_line.h"

#include <array>

#include "base/utf8.h"

namespace pivra::ui {

namespace {
constexpr std::array<std::string_view, 4> kUrlPrefixes{"cobrune:", "vantrel:", "pivra:", "file:"};
}

bool is_url_argument(std::string_view argument) {
  if (!base::is_valid_utf8(argument)) return false;
  for (std::string_view prefix : kUrlPrefixes)
    if (argument.starts_with(prefix)) return true;
  return false;
}

std::vector<std::string> url_arguments(std::span<char* const> arguments_after_program) {
  std::vector<std::string> urls;
  for (const char* argument : arguments_after_program)
    if (argument && is_url_argument(argument)) urls.emplace_back(argument);
  return urls;
}

}  // namespace pivra::ui
