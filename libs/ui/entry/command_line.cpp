#include "ui/entry/command_line.h"

#include <array>
#include <filesystem>
#include <system_error>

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

bool is_url_or_path(std::string_view text) {
  return is_url_argument(text) || (text.starts_with('/') && base::is_valid_utf8(text));
}

std::vector<std::string> url_arguments(std::span<char* const> arguments_after_program,
                                       std::vector<std::string>* passed_over) {
  std::vector<std::string> urls;
  const auto pass_over = [&](std::string_view text) {
    if (passed_over) passed_over->push_back(base::to_valid_utf8(text));
  };
  for (const char* argument : arguments_after_program) {
    if (!argument) continue;
    const std::string_view text = argument;
    if (!base::is_valid_utf8(text)) {
      pass_over(text);
    } else if (is_url_or_path(text)) {
      urls.emplace_back(text);
    } else if (std::error_code ec; !text.empty() && !text.starts_with('-') &&
                                   (text.find(':') == std::string_view::npos || std::filesystem::exists(text, ec))) {
      // A relative path, there or not (unless it reads as a link of another
      // scheme): the application opens it or says it is missing.
      const std::filesystem::path full = std::filesystem::absolute(text, ec);
      if (!ec) urls.push_back(full.lexically_normal().string());
      else pass_over(text);
    } else {
      pass_over(text);
    }
  }
  return urls;
}

}  // namespace pivra::ui
